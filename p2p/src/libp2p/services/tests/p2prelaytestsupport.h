/*
 * Gives relay tests a transport whose Send stores each message and reports success, and a fixture
 * that plugs it into an access point beside a peer manager. A test class derives from the fixture,
 * hands over its own peer id and later reads back what reached Send. SetUp shortens the static
 * timing scale and TearDown restores it, so a derived class that overrides either must call the
 * base version.
 */
#pragma once
// The relay classes over an access point whose transport records what they
// send, with a real peer manager, at a hundredth of the time.
#include "base/threadpool.h"
#include "base/ttimings.h"
#include "core/p2paccesspoint.h"
#include "core/p2pmessage.h"
#include "core/p2pmyinfo.h"
#include "core/p2ppeermanager.h"
#include "p2pleasetestsupport.h"
#include "transport/tcptransport.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Sends nothing; keeps every message with its lifetime.
struct RecordingTransport : TCPTransport
{
    explicit RecordingTransport(const std::shared_ptr<P2PAccessPoint>& accessPoint) : TCPTransport(accessPoint) {}
    // Both vectors grow under one lock, so index i of messages and lifetimes belongs to the same
    // call. The third argument is dropped.
    bool Send(const std::shared_ptr<P2PMessage>& message, int64_t lifetime, int64_t) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        sent.push_back(message);
        lifetimes.push_back(lifetime);
        return true;
    }
    // Returns a copy, so a test can walk it without the lock while other threads go on sending.
    std::vector<std::shared_ptr<P2PMessage>> messages()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return sent;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return sent.size();
    }
    // Whether a receiver is registered, and alive, under the service.
    bool Receives(const std::string& service)
    {
        std::unique_ptr<CallbackStorageWeak<P2PTransportCallbackInterface>::Iterator> iterator;
        if (!CreateIterator(service, iterator))
            return false;
        // A receiver whose Get fails is passed over; if that holds for the whole list, the answer
        // is false.
        for (; !iterator->IsDone(); iterator->Next())
            if (std::shared_ptr<P2PTransportCallbackInterface> receiver; iterator->Get(receiver))
                return true;
        return false;
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<P2PMessage>> sent;
    std::vector<int64_t> lifetimes;
};

class RelayTest : public ::testing::Test
{
protected:
    explicit RelayTest(const std::string& ownId) : ownId(ownId) {}
    void SetUp() override
    {
        _oldScale = TTimings::scale();
        TTimings::setScale(0.01);
        accessPoint->GetMyInfo()->SetPeerId(P2PPeerId(ownId));
        accessPoint->SetTransport(transport);
        accessPoint->SetPeerManager(peers);
    }
    void TearDown() override
    {
        // The pool is stopped before the scale goes back, so this test's work is not left to run
        // on with full-length times.
        accessPoint->GetThreadPool()->Stop();
        TTimings::setScale(_oldScale);
    }

    const std::string ownId;
    double _oldScale = 1;
    // Must stay declared before transport and peers, whose initializers use it.
    std::shared_ptr<P2PAccessPoint> accessPoint = std::make_shared<P2PAccessPoint>();
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>(accessPoint);
    std::shared_ptr<P2PPeerManager> peers = P2PPeerManager::Create(accessPoint);
    std::shared_ptr<ManualLeaseClock> clock = std::make_shared<ManualLeaseClock>();
};
