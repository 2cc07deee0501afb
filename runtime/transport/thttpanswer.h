#pragma once
#include <cstddef>
#include <string>

// The pieces of an HTTP/1.1 answer of the local server: every answer carries
// a full status line, its length, its type and no caching.
class THttpAnswer
{
public:
    // "HTTP/1.1 404 Not Found" (no line end); unknown codes get a generic reason.
    static std::string statusLine(int status);
    // The content type of a file name, by its extension in any case;
    // "application/octet-stream" when unknown.
    static std::string contentTypeOf(const std::string& path);
    // The extension's type, or "" when the extension is not known.
    static std::string knownContentType(const std::string& path);
    // The header block, blank line included. extra: further complete lines.
    static std::string header(int status, const std::string& contentType, std::size_t length,
                              const std::string& extra = std::string());
    // A whole answer with a short text body, for refusals.
    static std::string plain(int status, const std::string& text);
};
