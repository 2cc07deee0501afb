/*
 * Builds the text of HTTP/1.1 answers from two fixed tables, one of status reasons and one of
 * content types by file extension. The functions keep no state and build on each other: plain puts
 * header in front of a text, header begins with statusLine, and contentTypeOf falls back to a
 * generic type when knownContentType finds none.
 */
#include "transport/thttpanswer.h"

#include <algorithm>
#include <cctype>

namespace {
struct Reason
{
    int status;
    const char* text;
};

const Reason kReasons[] = {
    {200, "OK"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {413, "Payload Too Large"},
    {500, "Internal Server Error"},
    {503, "Service Unavailable"},
};

struct Type
{
    const char* extension;
    const char* type;
};

const Type kTypes[] = {
    {"htm", "text/html; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"xml", "text/xml; charset=utf-8"},
    {"json", "application/json"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"},
};
}

std::string THttpAnswer::statusLine(int status)
{
    for (const Reason& reason : kReasons)
        if (reason.status == status)
            return "HTTP/1.1 " + std::to_string(status) + " " + reason.text;
    // Numbers outside 100 to 599 are no HTTP status, so 42 goes out as 500, while 418, in range
    // but not in the table, becomes "HTTP/1.1 418 Unknown".
    if (status < 100 || status > 599)
        return "HTTP/1.1 500 Internal Server Error";
    return "HTTP/1.1 " + std::to_string(status) + " Unknown";
}

std::string THttpAnswer::knownContentType(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    const std::string::size_type dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/readme" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string extension = path.substr(dot + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Type& type : kTypes)
        if (extension == type.extension)
            return type.type;
    return std::string();
}

std::string THttpAnswer::contentTypeOf(const std::string& path)
{
    const std::string type = knownContentType(path);
    return type.empty() ? std::string("application/octet-stream") : type;
}

std::string THttpAnswer::header(int status, const std::string& contentType, std::size_t length,
                                const std::string& extra)
{
    std::string text = statusLine(status);
    text += "\r\nContent-Type: " + contentType;
    text += "\r\nContent-Length: " + std::to_string(length);
    text += "\r\nConnection: close\r\n";
    // A caller's extra lines replace the no-cache lines instead of joining them. They must end in
    // CRLF, since the blank line that ends the header follows directly.
    if (extra.empty())
        text += "Pragma: no-cache\r\nCache-Control: no-store, no-cache, must-revalidate\r\n";
    else
        text += extra;
    text += "\r\n";
    return text;
}

std::string THttpAnswer::plain(int status, const std::string& text)
{
    return header(status, "text/plain; charset=utf-8", text.size()) + text;
}
