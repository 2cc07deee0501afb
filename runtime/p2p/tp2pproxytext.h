#pragma once
#include <string>

// The host and port of the system's proxy setting as the peer transport
// takes them. Read forms: "host:port", "host" (the port the program's HTTP
// client assumes), "scheme://[user:password@]host[:port][/]", and a
// per-protocol list "http=host:port;https=..." (its http entry).
struct TP2PProxyText
{
    std::string host;
    int port = 0;

    // False when the text does not read as one of the forms.
    bool parse(const std::string& text);
    // The text with any user and password left out, for logs.
    static std::string withoutCredentials(const std::string& text);

    // libcurl's port for a proxy given without one.
    static constexpr int kDefaultPort = 1080;
};
