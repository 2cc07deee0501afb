/*
 * Declares the election states as objects, each holding what it must remember while it is current,
 * such as a hello or heartbeat already sent. The base class gives the three event handlers empty
 * bodies, so a state overrides just the events it reacts to, but each must supply its own
 * interval. As nested classes they may use the group's private members, which they reach through
 * the reference in the base.
 */
#pragma once
#include "p2p/tbuddygroup.h"

#include <cstdint>

// A state of the election. Handlers run under the group lock; a handler
// that changes state may still finish on its own object (the group keeps
// replaced states until its operation ends).
class TBuddyGroup::BuddyGroupState : public TFsm::State
{
public:
    BuddyGroupState(int type, TBuddyGroup& group) : State(type), _group(group) {}
    std::string getName() const override;
    // With these defaults DISABLED ignores all three events, and a hello goes unanswered in every
    // state but LEADER.
    virtual void onHeartbeat(const TBuddyPipe::HeartbeatMsg&) {}
    virtual void onHello(const TBuddyPipe::HelloMsg&) {}
    virtual void onTimeout() {}
    // Microseconds from entering (or the last time-out) to the next time-out.
    virtual int64_t interval() = 0;

protected:
    TBuddyGroup& group() { return _group; }
    bool heartbeatWins(const TBuddyPipe::HeartbeatMsg& message) { return _group.heartbeatWins(message); }

private:
    // Not owned: the group makes the states and has to outlive them.
    TBuddyGroup& _group;
};

class TBuddyGroup::DisabledState : public TBuddyGroup::BuddyGroupState
{
public:
    explicit DisabledState(TBuddyGroup& group) : BuddyGroupState(DISABLED, group) {}
    int64_t interval() override;
};

class TBuddyGroup::HelloState : public TBuddyGroup::BuddyGroupState
{
public:
    explicit HelloState(TBuddyGroup& group) : BuddyGroupState(HELLO, group) {}
    void onHeartbeat(const TBuddyPipe::HeartbeatMsg& message) override;
    void onTimeout() override;
    int64_t interval() override;

private:
    // 0 until the hello has gone out, then 1. It picks both the length of the wait and what the
    // next time-out does.
    int _helloCount = 0;
};

class TBuddyGroup::LeaderState : public TBuddyGroup::BuddyGroupState
{
public:
    explicit LeaderState(TBuddyGroup& group) : BuddyGroupState(LEADER, group), _logger(group._logger) {}
    void onHeartbeat(const TBuddyPipe::HeartbeatMsg& message) override;
    void onHello(const TBuddyPipe::HelloMsg& message) override;
    void onTimeout() override;
    int64_t interval() override;

private:
    void sendHeartbeat();

    // Chooses between the wait before the first heartbeat and the regular period after it.
    bool _heartbeatSent = false;
    TLoggerPtr _logger;
};

class TBuddyGroup::LeaderPendingState : public TBuddyGroup::BuddyGroupState
{
public:
    explicit LeaderPendingState(TBuddyGroup& group) : BuddyGroupState(LEADER_PENDING, group) {}
    void onHeartbeat(const TBuddyPipe::HeartbeatMsg& message) override;
    void onTimeout() override;
    int64_t interval() override;
};

class TBuddyGroup::FollowerState : public TBuddyGroup::BuddyGroupState
{
public:
    explicit FollowerState(TBuddyGroup& group) : BuddyGroupState(FOLLOWER, group) {}
    void onHeartbeat(const TBuddyPipe::HeartbeatMsg& message) override;
    void onTimeout() override;
    int64_t interval() override;
};
