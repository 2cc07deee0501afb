/*
 * Reads one TRes element of a server reply, chosen by its Type or by its position. The
 * constructors just build an XPath; each accessor resolves it against the reply when called, so
 * the element need not exist when the object is made. isSuccess and getCode test for its presence
 * first, and HttpTransaction sorts replies by their results.
 */
#include "webservice/tifzorbelserverbase.h"

#include "command/tcommandstatus.h"
#include "log/tlogtext.h"
#include "xml/tserialxml.h"
#include "xml/txpath.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

TIfZorbelServerBase::ResponseElement::ResponseElement(const std::string& type,
                                                      TCommandMsgBase& reply)
    : _path("/TMsg/TRes[@Type=" + TXPath::literal(type) + "]"), _type(type), _reply(reply)
{
}

// XPath counts positions from 1, so index 0 becomes /TMsg/TRes[1]. _type stays empty here, and
// logError then names no type.
TIfZorbelServerBase::ResponseElement::ResponseElement(int index, TCommandMsgBase& reply)
    : _path("/TMsg/TRes[" + std::to_string(index + 1) + "]"), _reply(reply)
{
}

std::string TIfZorbelServerBase::ResponseElement::path(const std::string& subPath) const
{
    if (subPath.empty())
        return _path;
    return TXPath::concat(TXPath(_path), subPath);
}

bool TIfZorbelServerBase::ResponseElement::isSuccess() const
{
    return _reply.exists(_path) && _reply.getAttribute(_path, "Status") == "SUCCESS";
}

std::string TIfZorbelServerBase::ResponseElement::getCode() const
{
    // A missing element yields this text in place of a code, so a comparison such as the one in
    // isRequestExpired does not match.
    if (!_reply.exists(_path))
        return "Internal error: response not included in server message.";
    return _reply.getValue(path("Code"));
}

bool TIfZorbelServerBase::ResponseElement::isRequestExpired() const
{
    return getCode() == "REQUEST_EXPIRES";
}

bool TIfZorbelServerBase::ResponseElement::isUnauthorized() const
{
    // Asks the reply for its status and does not use _path, so the result does not depend on which
    // element was chosen.
    return _reply.getStatus(0) == StatusUnauthorized;
}

bool TIfZorbelServerBase::ResponseElement::getServerTime(int64_t& seconds) const
{
    const std::string text = _reply.getValue(path("Timestamp"));
    // Trims white space at both ends. The casts are needed because isspace and isdigit are
    // undefined for negative char values.
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    if (begin == end)
        return false;
    // Digits alone pass: "-5", "12.5" and "12 5" all return false and leave seconds untouched.
    for (size_t i = begin; i < end; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    // strtoll reports overflow through errno and does not clear it on success, so an older ERANGE
    // would otherwise be taken for this call's.
    errno = 0;
    const long long value = std::strtoll(text.c_str() + begin, nullptr, 10);
    if (errno == ERANGE)
        return false;
    seconds = value;
    return true;
}

std::string TIfZorbelServerBase::ResponseElement::getAttribute(const std::string& subPath,
                                                               const std::string& name) const
{
    return _reply.getAttribute(path(subPath), name);
}

void TIfZorbelServerBase::ResponseElement::readBody(TSerialXML::Leaf& record) const
{
    // The record's own name serves as the path below the element.
    TSerialXML::fromMessage(record, _reply, path(record.name()));
}

void TIfZorbelServerBase::ResponseElement::readBody(const std::string& subPath,
                                                    TSerialXML::Leaf& record) const
{
    TSerialXML::fromMessage(record, _reply, path(subPath));
}

void TIfZorbelServerBase::ResponseElement::logError(const TLoggerPtr& logger) const
{
    // A reply carries the user's data (names, addresses, messages): whole only at DEBUG.
    LOG4CXX_ERROR(logger, "Error sending message " << _type << " to server:" << getCode() << "rsp");
    LOG4CXX_DEBUG(logger, "the reply: " << TLogText::loggable(_reply.toString()));
}
