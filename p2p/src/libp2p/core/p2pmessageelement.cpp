/*
 * Converts the content of a named message piece between bytes or XML records and Base64 text. Each
 * method here that changes the text also resets the plain flag, because P2PMessageWireText skips
 * its byte check for content flagged plain; a flag left set over unchecked text would let markup
 * into the message.
 */
#include "core/p2pmessageelement.h"

#include "core/p2pstringdatabuffer.h"
#include "log/tassert.h"
#include "security/tbase64.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {
const TLoggerPtr& elementLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.P2P.AbstractLayer.P2PMessageElement");
    return logger;
}
}

P2PMessageElement::P2PMessageElement(TSerialXML::Branch* parent)
    : Branch("ELT", parent), _counter("P2PMessageElement")
{
}

void P2PMessageElement::Set(const std::string& name, const char* data, size_t length)
{
    _name = name;
    // Null data counts as zero bytes, whatever length says. The bytes "abc" become "YWJj".
    _content.take(base64Encode(reinterpret_cast<const unsigned char*>(data), data ? length : 0));
    // Base64's alphabet and its padding are plain bytes.
    _plainContent = true;
}

void P2PMessageElement::SetEncoded(const std::string& name, const std::string& encoded)
{
    _name = name;
    _content = encoded;
    _plainContent = false;
}

void P2PMessageElement::SetEncoded(const std::string& name, std::string&& encoded)
{
    _name = name;
    _content.take(std::move(encoded));
    // The text is not scanned here; the wire reader, which has checked the bytes itself, sets the
    // flag after this call.
    _plainContent = false;
}

void P2PMessageElement::copyFrom(const TSerialXML::Leaf& other)
{
    TSerialXML::Branch::copyFrom(other);
    // Cleared even when other was flagged; the cost is one scan when the message is written.
    _plainContent = false;
}

void P2PMessageElement::fromXML(xmlNodePtr node)
{
    TSerialXML::Branch::fromXML(node);
    _plainContent = false;
}

void P2PMessageElement::SetSerialContent(const std::string& name, const std::string& rootName,
                                         const TSerialXML::Leaf& record)
{
    const std::string sBuff = P2PStringDataBuffer::Render(rootName, record);
    TASSERT(elementLogger(), sBuff.size()>0);
    // The zero byte that ends c_str() is taken in: a text of 20 characters gives 21 bytes, which
    // make 28 characters of Base64.
    Set(name, sBuff.c_str(), sBuff.size() + 1);
}

void P2PMessageElement::SetSerialContent(const std::string& name, const std::string& rootName,
                                         const std::shared_ptr<TSerialXML::Leaf>& record)
{
    TASSERT(elementLogger(), record != nullptr);
    SetSerialContent(name, rootName, *record);
}

bool P2PMessageElement::GetContent(std::shared_ptr<char[]>& data, size_t& length) const
{
    length = 0;
    const std::string& text = _content.get();
    std::vector<unsigned char> bytes;
    // On failure data stays as the caller passed it; only length is reset.
    if (!base64Decode(text.data(), text.size(), bytes) || bytes.empty())
        return false;
    std::shared_ptr<char[]> copy(new char[bytes.size() + 1]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    // Lets callers read the bytes as a C string: "YWJj" gives an array of four bytes and length 3.
    copy[bytes.size()] = '\0';
    data = copy;
    length = bytes.size();
    return true;
}

bool P2PMessageElement::GetSerialContent(const std::string& rootName, TSerialXML::Leaf& record) const
{
    std::shared_ptr<char[]> data;
    size_t length = 0;
    if (!GetContent(data, length))
        return false;
    TXMLDoc document(rootName);
    if (!document.parseQuietly(data.get(), length))
        return false;
    TSerialXML::fromMessage(record, document, "/");
    return true;
}
