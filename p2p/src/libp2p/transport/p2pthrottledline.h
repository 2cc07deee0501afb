#pragma once
#include <cstdint>
#include <string>

// Lines anyone who reaches the peer port can cause once per connection (a
// failed handshake, a frame too large, a write to a peer that left, a
// connection refused or not accepted): each text at most once a period
// (P2PHandshakeLogPeriod), with the number of events it stands for. Shared
// by all connections of the process.
class P2PThrottledLine
{
public:
    // 0 while the line is not due; else the connections the line stands for.
    static uint64_t Count(const std::string& line);
    // " (<n> connections since the last report)".
    static std::string Since(uint64_t connections);
    // " (<n> times since the last report)", for a line that stands for attempts.
    static std::string Times(uint64_t times);
};
