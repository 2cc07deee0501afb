/*
 * Prepares text for log lines in two stages: masked replaces secret values, then escaped rewrites
 * control characters and malformed bytes. Masking is a chain of passes, each reading the result of
 * the one before: XML elements, escaped XML, name=value pairs, JSON members and paths. The passes
 * share isSecretName for names, while maskPaths goes by fixed markers. Each pass builds a new
 * string and keeps a position in its input up to which the text has been copied or replaced. No
 * state is kept between calls.
 */
#include "log/tlogtext.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {
// None of these characters ends a value in the passes below, so a value masked twice reads the
// same as one masked once.
const char kMask[] = "***";

// Bytes from 0x80 up count as name characters, so a UTF-8 name is not cut in the middle. The colon
// keeps a prefixed name such as "ns:Pwd" whole. The casts matter because the character functions
// are undefined for negative values.
bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
        static_cast<unsigned char>(c) >= 0x80;
}

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Looks for the parts anywhere in the lowered name: "ZorbelToken" becomes "zorbeltoken", which
// contains "token". A new part must therefore be written in lower case.
bool isSecretName(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    static const char* const kParts[] = {"pwd",        "passw", "nonce",   "signature", "digest",
                                         "activation", "token", "session", "secret"};
    for (const char* part : kParts)
        if (name.find(part) != std::string::npos)
            return true;
    return false;
}

// The position may equal the text's size, which gives false for a word that is not empty; a larger
// one makes compare throw.
bool startsAt(const std::string& text, size_t at, const char* word)
{
    return text.compare(at, std::char_traits<char>::length(word), word) == 0;
}

// XML elements whose names name a secret: their content; their attributes of
// such names: the values. A ">" inside a quoted value does not end a tag.
std::string maskElements(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('<', pos);
        if (open == std::string::npos) {
            out.append(text, pos, std::string::npos);
            break;
        }
        size_t nameEnd = open + 1;
        while (nameEnd < text.size() && isNameChar(text[nameEnd]))
            ++nameEnd;
        const std::string name = text.substr(open + 1, nameEnd - open - 1);
        out.append(text, pos, nameEnd - pos);
        pos = nameEnd;
        // A closing tag ends up here, since "/" is no name character: its "<" is copied and the
        // rest follows as plain text.
        if (name.empty())
            continue;
        bool selfClosing = false;
        bool closed = false;
        while (pos < text.size()) {
            const char c = text[pos];
            if (c == '>') {
                // A slash before the ">" has just been copied, so the last byte of out tells
                // whether the tag closes itself and has no content to mask.
                selfClosing = out.back() == '/';
                out += c;
                ++pos;
                closed = true;
                break;
            }
            if (c == '<')
                break;  // not a tag after all: the next one starts here
            if (!isNameChar(c)) {
                out += c;
                ++pos;
                continue;
            }
            size_t attrEnd = pos;
            while (attrEnd < text.size() && isNameChar(text[attrEnd]))
                ++attrEnd;
            const bool secret = isSecretName(text.substr(pos, attrEnd - pos));
            out.append(text, pos, attrEnd - pos);
            pos = attrEnd;
            size_t at = pos;
            while (at < text.size() && isSpace(text[at]))
                ++at;
            // An attribute without a value: pos still stands right after the name, so the spaces
            // skipped here are copied by the loop.
            if (at >= text.size() || text[at] != '=')
                continue;
            ++at;
            while (at < text.size() && isSpace(text[at]))
                ++at;
            out.append(text, pos, at - pos);
            pos = at;
            if (pos >= text.size())
                break;
            size_t valueStart = pos;
            size_t valueEnd;
            size_t next;
            if (text[pos] == '"' || text[pos] == '\'') {
                valueStart = pos + 1;
                valueEnd = text.find(text[pos], valueStart);
                // Without a closing quote, both ends become the size of the text and the value
                // runs to there.
                next = valueEnd == std::string::npos ? text.size() : valueEnd + 1;
                if (valueEnd == std::string::npos)
                    valueEnd = text.size();
                out += text[pos];
            } else {
                valueEnd = pos;
                while (valueEnd < text.size() && !isSpace(text[valueEnd]) && text[valueEnd] != '>' &&
                       text[valueEnd] != '/')
                    ++valueEnd;
                next = valueEnd;
            }
            if (secret)
                out += kMask;
            else
                out.append(text, valueStart, valueEnd - valueStart);
            // next lies beyond valueEnd only when a closing quote was found, so no quote is added
            // to an unquoted or cut-off value.
            if (next > valueEnd)
                out += text[valueEnd];
            pos = next;
        }
        if (!closed || selfClosing || !isSecretName(name))
            continue;
        out += kMask;
        // Resumes at the closing tag, which the outer loop then copies: <Pwd Id="7">abc</Pwd>
        // becomes <Pwd Id="7">***</Pwd>. Elements nested in the content are dropped with it.
        const size_t close = text.find("</" + name, pos);
        pos = close == std::string::npos ? text.size() : close;
    }
    return out;
}

// The same for XML carried as escaped text: "&lt;Pwd&gt;x&lt;/Pwd&gt;".
std::string maskEscapedElements(const std::string& text)
{
    static const std::string open = "&lt;";
    static const std::string end = "&gt;";
    std::string out;
    size_t pos = 0;
    // The first "&gt;" at or after a point, found once for all the tags
    // before it: many "&lt;" without one cost a single search.
    size_t tagEnd = 0;
    bool tagEndFound = false;
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, pos)) {
        size_t nameEnd = at + open.size();
        while (nameEnd < text.size() && isNameChar(text[nameEnd]))
            ++nameEnd;
        const std::string name = text.substr(at + open.size(), nameEnd - at - open.size());
        // Searches again only when the known tag end lies before this name. Once a search has
        // found none, a later one cannot either, so that result is kept.
        if (!tagEndFound || (tagEnd != std::string::npos && tagEnd < nameEnd)) {
            tagEnd = text.find(end, nameEnd);
            tagEndFound = true;
        }
        out.append(text, pos, nameEnd - pos);
        pos = nameEnd;
        if (name.empty() || !isSecretName(name) || tagEnd == std::string::npos || text[tagEnd - 1] == '/')
            continue;
        // The tag's attributes are copied unchanged here; maskPairs runs next and masks those with
        // secret names.
        out.append(text, pos, tagEnd + end.size() - pos);
        out += kMask;
        const size_t close = text.find(open + "/" + name, tagEnd);
        pos = close == std::string::npos ? text.size() : close;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

// An escape that escaped() writes starts at text[at]: a line masked again
// after it was escaped masks what it masked before.
bool isEscape(const std::string& text, size_t at)
{
    if (text[at] != '\\' || at + 1 >= text.size())
        return false;
    const char next = text[at + 1];
    // An "x" counts only with two hex digits after it. Another backslash stays part of the value,
    // so all of "a\b" is masked.
    return next == 'n' || next == 'r' || next == 't' ||
        (next == 'x' && at + 3 < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + 2])) &&
         std::isxdigit(static_cast<unsigned char>(text[at + 3])));
}

// Where a masked value ends: at its closing quote, else at what ends a value
// in a query string, a header field or a tag.
size_t valueEnd(const std::string& text, size_t from, size_t& next)
{
    // The result is where the mask begins and next is where it ends, so both quotes stay: for
    // pwd="a b" they enclose just the three characters between them.
    if (from < text.size() && (text[from] == '"' || text[from] == '\'')) {
        const size_t close = text.find(text[from], from + 1);
        next = close == std::string::npos ? text.size() : close;
        return from + 1;
    }
    // Attributes of escaped XML carry their quotes in this form, six characters long.
    if (startsAt(text, from, "&quot;")) {
        const size_t close = text.find("&quot;", from + 6);
        next = close == std::string::npos ? text.size() : close;
        return from + 6;
    }
    next = from;
    // Stopping at "&" keeps the following parameters readable: "pwd=a&user=b" loses only the "a".
    static const std::string stops = "&#;,\"'<>()[]{}";
    while (next < text.size() && !isSpace(text[next]) && stops.find(text[next]) == std::string::npos &&
           !isEscape(text, next))
        ++next;
    return from;
}

// name=value pairs anywhere (query strings, header fields, attributes):
// the values of secret names.
std::string maskPairs(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (size_t eq = text.find('='); eq != std::string::npos; eq = text.find('=', pos)) {
        size_t nameEnd = eq;
        while (nameEnd > pos && isSpace(text[nameEnd - 1]))
            --nameEnd;
        size_t nameStart = nameEnd;
        while (nameStart > 0 && isNameChar(text[nameStart - 1]))
            --nameStart;
        out.append(text, pos, eq + 1 - pos);
        pos = eq + 1;
        // The value of a plain name is not skipped, so a pair inside it is still found:
        // "url=x?token=abc" gives "url=x?token=***".
        if (nameStart == nameEnd || !isSecretName(text.substr(nameStart, nameEnd - nameStart)))
            continue;
        size_t from = pos;
        while (from < text.size() && isSpace(text[from]))
            ++from;
        size_t next;
        const size_t start = valueEnd(text, from, next);
        out.append(text, pos, start - pos);
        // An empty value gets no mask, so the line still shows that nothing was given.
        if (next > start)
            out += kMask;
        pos = next;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

// JSON members of secret names: "ZorbelToken":"...".
std::string maskJsonMembers(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (size_t quote = text.find('"'); quote != std::string::npos; quote = text.find('"', pos)) {
        size_t close = quote + 1;
        // A backslash takes the next character with it, so an escaped quote does not end the name.
        // At the end of the text this may step one past the size, hence the test with >= below.
        while (close < text.size() && text[close] != '"')
            close += text[close] == '\\' ? 2 : 1;
        if (close >= text.size())
            break;
        size_t colon = close + 1;
        while (colon < text.size() && isSpace(text[colon]))
            ++colon;
        out.append(text, pos, close + 1 - pos);
        pos = close + 1;
        // The colon tells a member's name from a string that is a value.
        if (colon >= text.size() || text[colon] != ':' || !isSecretName(text.substr(quote + 1, close - quote - 1)))
            continue;
        size_t from = colon + 1;
        while (from < text.size() && isSpace(text[from]))
            ++from;
        out.append(text, pos, from - pos);
        pos = from;
        if (from < text.size() && text[from] == '"') {
            size_t end = from + 1;
            while (end < text.size() && text[end] != '"')
                end += text[end] == '\\' ? 2 : 1;
            out += '"';
            out += kMask;
            pos = std::min(end, text.size());
        } else {
            // A number or a bare word has no quotes, and the mask gets none either:
            // {"token":12,"n":1} becomes {"token":***,"n":1}.
            size_t end = from;
            while (end < text.size() && !isSpace(text[end]) && text[end] != ',' && text[end] != '}' &&
                   text[end] != ']' && !isEscape(text, end))
                ++end;
            if (end > from)
                out += kMask;
            pos = end;
        }
    }
    out.append(text, pos, std::string::npos);
    return out;
}

// A path's segment after "Session/" (a session id) and all after
// "/ConfirmRegistration/" (a registration's code) up to the query.
std::string maskPaths(const std::string& text)
{
    static const std::string session = "Session/";
    static const std::string confirm = "/ConfirmRegistration/";
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    // The next of each marker, looked for again only once passed.
    size_t s = text.find(session);
    size_t c = text.find(confirm);
    while (pos < text.size()) {
        if (s != std::string::npos && s < pos)
            s = text.find(session, pos);
        if (c != std::string::npos && c < pos)
            c = text.find(confirm, pos);
        // npos is the largest size_t, so the minimum picks the marker that was found, or the
        // nearer of two.
        const size_t at = std::min(s, c);
        if (at == std::string::npos)
            break;
        const bool isSession = at == s;
        const size_t from = at + (isSession ? session.size() : confirm.size());
        out.append(text, pos, from - pos);
        pos = from;
        // Only a whole word: not "GetSession/".
        if (isSession && at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1])))
            continue;
        const char* stops = isSession ? "/?#&;\"'<> \t\r\n" : "?#&;\"'<> \t\r\n";
        size_t end = from;
        // strchr also matches the terminator of stops, so a zero byte in the text ends the value
        // too.
        while (end < text.size() && !std::strchr(stops, text[end]) && !isEscape(text, end))
            ++end;
        if (end > from)
            out += kMask;
        pos = end;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

// The length of the UTF-8 sequence at text[at] and its code point; 0 when
// the bytes there are no UTF-8.
size_t utf8At(const std::string& text, size_t at, unsigned& code)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    // The smallest code point that needs this length. It rejects overlong forms: e0 80 80 decodes
    // to 0, below 0x800.
    unsigned min;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, code = lead & 0x1f, min = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, code = lead & 0x0f, min = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Tested before the loop, so a sequence cut off by the end of the text is never read past it.
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        // Each following byte adds six bits: e2 80 ae goes from 2 to 0x80 to 0x202e, a direction
        // override that escaped() writes as \xe2\x80\xae.
        code = (code << 6) | (next & 0x3f);
    }
    // Surrogates are no characters of their own and are not valid in UTF-8.
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

// Code points that move or reorder what a reader sees: C1 controls, line and
// paragraph separators, direction marks and overrides.
bool isInvisibleControl(unsigned code)
{
    return (code >= 0x80 && code <= 0x9f) || (code >= 0x2028 && code <= 0x202e) ||
        (code >= 0x2066 && code <= 0x2069) || code == 0x200e || code == 0x200f;
}

void hexByte(std::string& out, unsigned char c)
{
    // Room for the backslash, the "x", two digits and the terminator.
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", c);
    out += text;
}
}

std::string TLogText::masked(const std::string& text)
{
    if (text.empty())
        return text;
    return maskPaths(maskJsonMembers(maskPairs(maskEscapedElements(maskElements(text)))));
}

std::string TLogText::escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        // The backslash passes through unchanged; doubling it would alter a line that is escaped a
        // second time. 0x7f is left out and ends up as \x7f below.
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
            ++at;
            continue;
        }
        if (c >= 0x80) {
            unsigned code = 0;
            const size_t length = utf8At(text, at, code);
            if (length && !isInvisibleControl(code)) {
                out.append(text, at, length);
                at += length;
                continue;
            }
            // A malformed sequence costs one byte and reading resumes at the next: c3 followed by
            // "A" gives \xc3A, with the letter kept.
            const size_t bytes = length ? length : 1;
            for (size_t i = 0; i < bytes; ++i)
                hexByte(out, static_cast<unsigned char>(text[at + i]));
            at += bytes;
            continue;
        }
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: hexByte(out, c);
        }
        ++at;
    }
    return out;
}

std::string TLogText::loggable(const std::string& text)
{
    // Masking must come first. In "pwd=" followed by a tab and "abc", maskPairs skips the tab and
    // masks the value; were the tab already escaped, the value would seem to end at its backslash
    // and "abc" would stay.
    return escaped(masked(text));
}

std::string TLogText::beginning(const std::string& text, std::size_t limit)
{
    // Cutting first bounds the work on a large text. The result may still be longer than limit,
    // since escapes and masks can add characters, and a UTF-8 character split by the cut shows as
    // \xNN.
    return loggable(text.substr(0, limit)) + (text.size() > limit ? "..." : "");
}

std::string TLogText::withoutValues(const std::string& statement)
{
    std::string out;
    out.reserve(statement.size());
    size_t pos = 0;
    for (size_t open = statement.find('\''); open != std::string::npos; open = statement.find('\'', pos)) {
        out.append(statement, pos, open - pos);
        out += "'***'";
        size_t close = statement.find('\'', open + 1);
        // Two quotes in a row stand for one inside the value, so the search goes on behind them:
        // "a = 'it''s' AND b = 5" gives "a = '***' AND b = 5".
        while (close != std::string::npos && close + 1 < statement.size() && statement[close + 1] == '\'')
            close = statement.find('\'', close + 2);
        if (close == std::string::npos)
            return out;
        pos = close + 1;
    }
    out.append(statement, pos, std::string::npos);
    return out;
}
