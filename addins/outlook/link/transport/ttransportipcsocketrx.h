#pragma once
#include "base/tthrottledline.h"
#include "link/transport/ttransport.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class TNamedPipe;

namespace wexmar {

// The add-in's receiver: owns the named pipe, on which the runtime names the
// port of a data connection; the message comes on that connection. Every
// read has a deadline and a size cap; a data connection is read only when
// its listener belongs to this user (refusals logged once a period).
class TTransportIPCSocketRx : public TTransport
{
public:
    explicit TTransportIPCSocketRx(const std::string& pipeName);

    // One message per call.
    void receive() override;
    // Ends a waiting receive within one wait step; later ones return at once.
    void interrupt() override;

    // The leading decimal digits of the text; 0 when none.
    static uint16_t parsePort(const std::string& text);

protected:
    bool _connect() override;
    bool _disconnect() override;
    bool _send(const char*, std::size_t) override;

private:
    bool readPort(std::string& text);
    void readMessage(uint16_t port);

    const std::string _pipeName;
    std::atomic<bool> _active{true};
    std::mutex _pipeMutex;
    std::condition_variable _wake;
    std::shared_ptr<TNamedPipe> _pipe;
    TThrottledLine _refusals{TTimings::HttpRefusalLogPeriod, {"connection", "refused"}};  // locks itself
};

}
