/*
 * Builds the answer to a request as an XML envelope, a file or raw text, where the latest setFile
 * or setText call decides between the last two. Large XML bodies stay out of the tree: setBodyText
 * leaves a numbered marker in the document, and toString swaps each marker for its text.
 * takeInBodyTexts does the same swap and parses the result back into the document.
 */
#include "command/tresponse.h"

#include "command/tcommandstatus.h"
#include "xml/tserialxml.h"

#include <cstdlib>
#include <unistd.h>

namespace {
// A processing instruction: nothing escaped elsewhere in a document can
// read as one.
const char* kBodyMarker = "zorbel-body-text";
}

TResponse::TResponse()
{
    addNode("/TMsg", "TRes");
    setStatus(StatusSuccess, 0);
}

TResponse::TResponse(int status, TCommandMsgBase* request, const TSerialXML::Leaf* body)
    : _request(request)
{
    addNode("/TMsg", "TRes");
    setStatus(status, 0);
    if (body)
        setBody(*body);
}

void TResponse::ensureCurrentElement()
{
    // One element is added per call, so _current may be at most one past the last existing
    // element.
    if (!getElementNode(_current))
        addNode("/TMsg", "TRes");
}

void TResponse::setBody(const TSerialXML::Leaf& record)
{
    ensureCurrentElement();
    TCommandMsgBase::setBody(record, _current);
}

void TResponse::setBodyXML(TXMLDoc* document)
{
    ensureCurrentElement();
    TCommandMsgBase::setBodyXML(document, _current);
}

void TResponse::setFile(const std::string& path)
{
    _replyKind = ReplyFile;
    _text = path;
    // Pieces left from an earlier setText would be appended to the path by getText.
    _pieces.clear();
    _file.reset();
}

void TResponse::setFile(const std::string& path, int descriptor)
{
    setFile(path);
    // The deleter closes the descriptor when the last holder lets go, which includes a later
    // setFile or setText. Descriptor 0 is valid and is kept.
    if (descriptor >= 0)
        _file.reset(new int(descriptor), [](const int* fd) {
            ::close(*fd);
            delete fd;
        });
}

void TResponse::setText(std::string text)
{
    _replyKind = ReplyText;
    _text = std::move(text);
    _pieces.clear();
    _file.reset();
}

void TResponse::setText(std::vector<std::string> pieces)
{
    // Empties _text as well, since getText appends the pieces to it.
    setText(std::string());
    _pieces = std::move(pieces);
}

const std::string& TResponse::getText() const
{
    // The first call changes the mutable members although the method is const, so threads sharing
    // a response must not make it at the same time. The pieces "ab" and "c" become "abc", and
    // later calls return that directly.
    if (!_pieces.empty()) {
        size_t size = 0;
        for (const std::string& piece : _pieces)
            size += piece.size();
        _text.reserve(size);
        for (const std::string& piece : _pieces)
            _text += piece;
        _pieces.clear();
    }
    return _text;
}

void TResponse::setJsonText(const TSerialXML::Leaf& record)
{
    std::string json;
    record.toJSON(json);
    setText(std::move(json));
}

void TResponse::setBodyText(std::string element)
{
    ensureCurrentElement();
    xmlNodePtr parent = resolve(getElementPath(_current));
    if (!parent)
        return;
    // The index is the count before the push below, so the first text gets 0; marker and text must
    // be added together to stay matched.
    const std::string index = std::to_string(_bodyTexts.size());
    xmlAddChild(parent, xmlNewDocPI(doc(), reinterpret_cast<const xmlChar*>(kBodyMarker),
                                    reinterpret_cast<const xmlChar*>(index.c_str())));
    resetContext();
    _bodyTexts.push_back(std::move(element));
}

std::string TResponse::toString()
{
    std::string envelope = TCommandMsgBase::toString();
    if (_bodyTexts.empty())
        return envelope;
    std::size_t size = envelope.size();
    for (const std::string& text : _bodyTexts)
        size += text.size();
    std::string out;
    out.reserve(size);
    const std::string opening = std::string("<?") + kBodyMarker + " ";
    std::size_t from = 0;
    // With "<A/>" as text 0, "<TRes><?zorbel-body-text 0?></TRes>" becomes "<TRes><A/></TRes>".
    // The search resumes in the envelope behind the marker, so inserted texts are never searched
    // for markers.
    for (std::string::size_type at = envelope.find(opening); at != std::string::npos;
         at = envelope.find(opening, from)) {
        const std::string::size_type end = envelope.find("?>", at);
        if (end == std::string::npos)
            break;
        const std::size_t index = std::strtoul(envelope.c_str() + at + opening.size(), nullptr, 10);
        out.append(envelope, from, at - from);
        // A marker whose index has no text is left out of the result.
        if (index < _bodyTexts.size())
            out += _bodyTexts[index];
        from = end + 2;
    }
    out.append(envelope, from, std::string::npos);
    return out;
}

void TResponse::takeInBodyTexts()
{
    if (_bodyTexts.empty())
        return;
    // The texts must be joined before they are cleared; once cleared, toString writes the parsed
    // document alone and a second call does nothing.
    const std::string text = toString();
    _bodyTexts.clear();
    fromBuffer(text.c_str(), static_cast<int>(text.size()));
}
