#pragma once
#include "base/tmemorycounter.h"

#include <string>

// A network host with a protocol. Its text form is the host alone, or the
// protocol's name, the separator ":\\" and the host ("tcp:\\192.0.2.7").
class Hostname
{
public:
    enum Protocol { None = 0, Tcp = 1, Udp = 2, Http = 3, Ssl = 4 };

    Hostname();
    Hostname(const std::string& host, int protocol);
    explicit Hostname(const std::string& text);

    // Reads the text form. Lossy on purpose: a word before the separator that
    // names no protocol (compared case-sensitively) gives protocol 0 and is
    // dropped; without a separator, or with one at the start, the whole text
    // is the host.
    void Parse(const std::string& text);
    std::string ToString() const;

    int GetProtocol() const { return _protocol; }
    void SetProtocol(int protocol) { _protocol = protocol; }
    const std::string& GetHost() const { return _host; }
    void SetHost(const std::string& host) { _host = host; }

    bool operator==(const Hostname& other) const
    {
        return _host == other._host && _protocol == other._protocol;
    }

    // "tcp" 1, "udp" 2, "http" 3, "ssl" 4; any other word 0.
    static int ProtocolFromName(const std::string& name);
    // The name of protocols 1 to 4; "" for any other number.
    static std::string ProtocolName(int protocol);

    static const char* const kSeparator;

private:
    TMemoryCounter _counter;
    int32_t _protocol = None;
    std::string _host;
};
