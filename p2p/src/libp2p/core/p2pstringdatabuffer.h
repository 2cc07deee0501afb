#pragma once
#include "core/p2pabstractchararray.h"

#include <memory>
#include <string>
#include <utility>

class TXMLDoc;
namespace TSerialXML {
class Leaf;
}

// A text to send; its length leaves out any terminating NUL.
class P2PStringDataBuffer : public P2PAbstractCharArray
{
public:
    // Keeps the document's rendered text.
    explicit P2PStringDataBuffer(TXMLDoc& document);
    explicit P2PStringDataBuffer(std::string text) : _text(std::move(text)) {}

    const char* GetData() const override { return _text.c_str(); }
    size_t GetLength() const override { return _text.size(); }

    // The text of a document whose root is the record's own element, as every
    // peer document is written: UTF-8, the declaration, a line break, the
    // unindented element, a line break. rootName names the document's root
    // until the record replaces it.
    static std::string Render(const std::string& rootName, const TSerialXML::Leaf& record);
    // The same text in a new buffer.
    static std::shared_ptr<P2PAbstractCharArray> FromRecord(const std::string& rootName,
                                                            const TSerialXML::Leaf& record);

private:
    std::string _text;
};
