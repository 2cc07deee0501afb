#include "command/tresponse.h"

#include "command/tcommandstatus.h"
#include "xml/tserialxml.h"

#include <unistd.h>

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
    if (!exists(getElementPath(_current)))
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
    _file.reset();
}

void TResponse::setFile(const std::string& path, int descriptor)
{
    setFile(path);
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
    _file.reset();
}

void TResponse::setJsonText(const TSerialXML::Leaf& record)
{
    std::string json;
    record.toJSON(json);
    setText(std::move(json));
}
