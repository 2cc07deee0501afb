#pragma once
#include "base/tmemorycounter.h"
#include "xml/tserialxml.h"

#include <memory>
#include <string>

// A named piece of a peer message: "ELT" with the name "NM" and the bytes as
// Base64 text "CTNT". Shared between a message and its copies, so it is not
// changed once added to a message.
//
// Content comes from other peers: whatever it holds, reading it answers false
// or an empty value, never a broken invariant.
class P2PMessageElement : public TSerialXML::Branch
{
public:
    explicit P2PMessageElement(TSerialXML::Branch* parent = nullptr);
    P2PMessageElement(const char*, TSerialXML::Branch* parent) : P2PMessageElement(parent) {}
    P2PMessageElement(const P2PMessageElement&) = default;

    // The name, and the bytes data[0, length) as content.
    void Set(const std::string& name, const char* data, size_t length);
    // The name, and content already in its Base64 text, as a peer sent it.
    void SetEncoded(const std::string& name, const std::string& encoded);
    void SetEncoded(const std::string& name, std::string&& encoded);
    // The name, and as content the text of record written as a document
    // (rootName names its root until the record replaces it), with the
    // text's terminating zero byte.
    void SetSerialContent(const std::string& name, const std::string& rootName,
                          const TSerialXML::Leaf& record);
    void SetSerialContent(const std::string& name, const std::string& rootName,
                          const std::shared_ptr<TSerialXML::Leaf>& record);

    // The decoded bytes in a new array with a zero byte after them (not
    // counted in length). False, with length 0, when the content is empty or
    // does not decode to any byte.
    bool GetContent(std::shared_ptr<char[]>& data, size_t& length) const;
    // Reads record from the content's document. False when the content does
    // not decode or is not well-formed XML; the record is then unchanged.
    bool GetSerialContent(const std::string& rootName, TSerialXML::Leaf& record) const;

    const std::string& GetName() const { return _name.get(); }
    // The content as its Base64 text.
    const std::string& GetEncodedContent() const { return _content.get(); }
    // True when the content is known to hold plain bytes only (see
    // P2PMessageWireText): written here as Base64, or found so when read
    // straight. False says nothing.
    bool HasPlainContent() const { return _plainContent; }

    // A content read into the record afresh is not known to be plain.
    void copyFrom(const TSerialXML::Leaf& other) override;
    void fromXML(xmlNodePtr node) override;

private:
    // Reads a received element straight, its content checked on the way.
    friend class P2PMessageWireText;

    TMemoryCounter _counter;
    TSerialXML::String _name{"NM", this};
    TSerialXML::String _content{"CTNT", this};
    bool _plainContent = false;
};
