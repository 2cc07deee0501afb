#pragma once
#include "link/xml/tlockedxmldoc.h"
#include "link/xml/tserialxml.h"

#include <cstdint>
#include <string>

namespace wexmar {

// The add-in's message envelope: "TMsg" (no attributes) whose first child
// element is the one request ("TReq") or response ("TRes") element, element
// 0, carrying "Type", "Method" or "Status" and the body records; then
// "Client" and "Async" when present. The element is found by position, not
// by name, so "Client" and "Async" always go after it.
class TCommandMsgBase : public TLockedXMLDoc
{
public:
    TCommandMsgBase();

    // "/TMsg/<first child element>[n+1]", then "/" and subPath when given.
    std::string getElementPath(int n, const std::string& subPath = std::string());
    std::string getElementType(int n);
    std::string getElementMethod(int n);
    void setElementType(const std::string& type, int n);
    void setElementMethod(const std::string& method, int n);
    std::string getStatusWord(int n);
    // The internal code of the status word.
    int32_t getStatus(int n);
    void setStatus(int32_t status, int n);

    bool isAsync();
    void setAsync();
    std::string getClientInfo();
    // The text is kept as given.
    void setClientInfo(const std::string& text);

    // Writes the record as element n's child of the record's tag, adding that
    // child first when it is missing.
    void setBody(const TSerialXML::Leaf& record, int n = 0);
    // Reads the record from element n's child of its tag; a missing child
    // leaves it as it was. A null record is a broken invariant.
    void getBody(TSerialXML::Leaf* body, int n = 0);
};

}
