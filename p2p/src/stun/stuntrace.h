#pragma once
#include "log/tloggerptr.h"

#include <string>

// The diagnostic lines of one STUN test run and the two loggers of the client.
class StunTrace
{
public:
    // "Zorbel.P2P.NetworkLayer.P2PStunClient.OstrelStun": messages and the test.
    static const TLoggerPtr& StunLogger();
    // "Zorbel.P2P.NetworkLayer.P2PStunClient.OstrelUDP": the socket helpers.
    static const TLoggerPtr& UdpLogger();

    // Appends one line. The buffer stops taking lines at kMaxSize, so datagrams
    // arriving during a run cannot grow it without end.
    static void Add(const std::string& line);
    // Ends a run: a verbose one writes the buffer as one DEBUG entry of the
    // message logger; either way the buffer is emptied.
    static void Flush(bool verbose);
    static std::string Text();

    static constexpr size_t kMaxSize = 64 * 1024;
};
