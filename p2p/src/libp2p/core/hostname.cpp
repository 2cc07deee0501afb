/*
 * Turns a host with a protocol number into text and back. Parse and ToString share kSeparator and
 * the kNames table, whose index is the protocol number, so its order must follow the Protocol
 * enum.
 */
#include "core/hostname.h"

const char* const Hostname::kSeparator = ":\\\\";

namespace {
const char* const kNames[] = {"", "tcp", "udp", "http", "ssl"};
const int kNameCount = sizeof kNames / sizeof kNames[0];
}

Hostname::Hostname() : _counter("Hostname") {}

Hostname::Hostname(const std::string& host, int protocol)
    : _counter("Hostname"), _protocol(protocol), _host(host)
{
}

Hostname::Hostname(const std::string& text) : _counter("Hostname")
{
    Parse(text);
}

void Hostname::Parse(const std::string& text)
{
    const std::string separator(kSeparator);
    const size_t at = text.find(separator);
    if (at == std::string::npos || at == 0) {
        _protocol = None;
        _host = text;
        return;
    }
    _protocol = ProtocolFromName(text.substr(0, at));
    _host = text.substr(at + separator.size());
}

std::string Hostname::ToString() const
{
    // None has no name; a separator written without one would be read back by Parse as part of the
    // host.
    if (_protocol == None)
        return _host;
    return ProtocolName(_protocol) + kSeparator + _host;
}

int Hostname::ProtocolFromName(const std::string& name)
{
    for (int protocol = Tcp; protocol < kNameCount; ++protocol)
        if (name == kNames[protocol])
            return protocol;
    return None;
}

std::string Hostname::ProtocolName(int protocol)
{
    return protocol > None && protocol < kNameCount ? kNames[protocol] : "";
}
