/*
 * Sorts out received bytes that cannot be a message envelope, trying the cheap look at the first
 * characters before a full parse, and logs what is dropped through a throttled line.
 */
#include "command/tlinkjunk.h"

#include "command/tcommandmsgbase.h"
#include "log/tlogtext.h"

#include <algorithm>
#include <cstring>
#include <string>

const char* TLinkJunk::judge(const char* bytes, std::size_t length, TCommandMsgBase* message)
{
    // strnlen stops at length, so the bytes need no terminating NUL.
    const std::size_t text = length > 0 ? strnlen(bytes, length) : 0;
    if (text == 0)
        return "empty";
    // After a byte-order mark and one space, at goes from 3 to 4 and must find '<' there.
    std::size_t at = text >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (at < text && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n'))
        ++at;
    if (at == text || bytes[at] != '<')
        return "no XML";
    if (!message)
        return nullptr;
    // The parse fills the caller's message, so after a null result it holds the parsed document.
    if (!message->parseQuietly(bytes, length))
        return "no XML";
    return message->rootName() == "TMsg" ? nullptr : "no message envelope";
}

bool TLinkJunk::drop(const char* bytes, std::size_t length, TCommandMsgBase* message)
{
    const char* why = judge(bytes, length, message);
    if (!why)
        return false;
    _line.note([&](const TThrottledLine::Since& since) {
        // One byte past the shown ones, so that a cut shows as cut.
        const std::string shown(bytes, std::min(length, ShownBytes + 1));
        LOG4CXX_WARN(_logger, "message dropped: " << why << ", its first bytes \""
                              << TLogText::beginning(shown, ShownBytes) << "\"" << since);
    });
    return true;
}
