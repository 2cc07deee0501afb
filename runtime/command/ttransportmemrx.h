#pragma once
#include "base/tmsqqueue.h"
#include "command/tcommandmsgbase.h"
#include "command/ttransportrx.h"

#include <memory>

// Receives the message objects pushed into its channel, which is registered
// under its name for as long as the receiver lives.
class TTransportMemRx : public TTransportRx
{
public:
    // A queue of messages; the receive step waits for one up to its time-out.
    class Channel : public TMsqQueue<TCommandMsgBase>
    {
    public:
        explicit Channel(const std::string& name);
    };

    explicit TTransportMemRx(const std::string& name);
    ~TTransportMemRx() override;

    // Waits for the next message up to the channel's wait, offers it to the
    // listeners and deletes it. True also when nothing came.
    bool receive() override;
    void interrupt() override;
    bool hasPending() override;

protected:
    bool doOpen() override { return true; }
    bool doClose() override { return true; }

private:
    std::shared_ptr<Channel> _channel;
};

// The process-wide registry of memory channels, guarded by "ChannelMutex".
// Registering keeps an existing entry of that name.
void registerMemChannel(const std::string& name, const std::shared_ptr<TTransportMemRx::Channel>& channel);
// Removes the entry when it is this channel (another receiver's channel of
// the same name stays).
void unregisterMemChannel(const std::string& name, const TTransportMemRx::Channel* channel);
std::shared_ptr<TTransportMemRx::Channel> findMemChannel(const std::string& name);
