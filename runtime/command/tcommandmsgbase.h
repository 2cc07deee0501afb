#pragma once
#include "xml/txmldoc.h"

#include <memory>
#include <string>

namespace TSerialXML {
class Leaf;
}

// The envelope: a "TMsg" root holding "TReq" (request) or "TRes" (response)
// elements, numbered from 0 in document order, an optional "Client" element
// naming the sender and an optional empty "Async" element. Everything is read
// and written where its XPath would select it, so any document of this layout
// can be used.
class TCommandMsgBase : public TXMLDoc
{
public:
    TCommandMsgBase();
    ~TCommandMsgBase() override = default;

    // A copy of this message; its root is a deep copy of this one's.
    std::unique_ptr<TXMLDoc> clone() override;
    std::unique_ptr<TCommandMsgBase> cloneMessage();
    // A message holding a copy of any document (for example one parsed by a
    // transport).
    static std::unique_ptr<TCommandMsgBase> copyOf(TXMLDoc& document);

    void setVersion();

    // The root's "Type"; when empty, that of the only element. Several
    // elements and no root "Type" is the logged assertion; code that reads
    // messages from outside uses the find forms instead.
    std::string getType();
    std::string getMethod();
    // The root's value, else the only element's, else "" (never asserts).
    std::string findType();
    std::string findMethod();
    void setType(const std::string& type);
    void setMethod(const std::string& method);
    void clearTypeAndMethod();

    // Whether the message is to travel encrypted ("Encrypt" missing counts as
    // "T"); with remove, a present attribute is taken out.
    bool isEncrypted(bool remove);
    void setEncrypted(bool on);

    std::string getClientInfo();
    void setClientInfo(const std::string& text);
    bool isAsync();
    void setAsync();

    std::string getPartName();
    int getNumElements();
    std::string getElementPath(int n, const std::string& subPath = std::string());
    // Element n, the node getElementPath(n) resolves to, found without
    // writing the path; null when there is none.
    xmlNodePtr getElementNode(int n);
    std::string getElementType(int n);
    std::string getElementMethod(int n);
    void setElementType(const std::string& type, int n);
    void setElementMethod(const std::string& method, int n);
    void setStatus(int status, int n);
    std::string getStatusWord(int n);
    int getStatus(int n);
    // Fills the first, still empty request element, else appends one.
    void addElement(const std::string& url, const std::string& method,
                    const TSerialXML::Leaf* body = nullptr);

    // The record as the body of element 0 (see the forms with n).
    virtual void setBody(const TSerialXML::Leaf& record);
    // Writes the record at element n's child named after its tag, making that
    // child first when missing: a second record of the same tag replaces the
    // first, one of another tag is added beside it.
    virtual void setBody(const TSerialXML::Leaf& record, int n);
    virtual void setBodyXML(TXMLDoc* document);
    // Appends a copy of the document's root under element n; without a
    // document, removes element n's first child element.
    virtual void setBodyXML(TXMLDoc* document, int n);
    void getBody(TSerialXML::Leaf* body, int n = 0);
    bool hasBody(const TSerialXML::Leaf& record);
    // A copy of element n's first child, or null.
    std::shared_ptr<TXMLDoc> getElementXML(int n);

protected:
    // Makes the message a copy of document's content.
    void copyDocument(TXMLDoc& document);

private:
    // The "TMsg" root, as the path "/TMsg" selects it, or null.
    xmlNodePtr rootNode();
    // "TRes" when the root holds a response element, else "TReq".
    static const char* partOf(xmlNodePtr root);
};
