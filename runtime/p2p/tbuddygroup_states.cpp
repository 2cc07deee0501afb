/*
 * Holds how each election state reacts to heartbeats, hellos and time-outs, and how long it waits.
 * A peer in HELLO becomes LEADER when no winning heartbeat answers, and turns FOLLOWER when one
 * does. A follower whose deadline passes goes through LEADER_PENDING back to LEADER. The handlers
 * only change the state, send or renew the deadline through the group, which also decides whether
 * a heartbeat wins.
 */
#include "p2p/tbuddygroup_states.h"

#include "base/ttimings.h"

std::string TBuddyGroup::BuddyGroupState::getName() const
{
    switch (getType()) {
    case DISABLED: return "DISABLED";
    case HELLO: return "HELLO";
    case LEADER: return "LEADER";
    case LEADER_PENDING: return "LEADER_PENDING";
    case FOLLOWER: return "FOLLOWER";
    default: return "Unknown";
    }
}

int64_t TBuddyGroup::DisabledState::interval()
{
    return TTimings::get(TTimings::BuddyGroupDisabledInterval);
}

// ---- HELLO: joined; says hello once, then leads unless a leader answers

void TBuddyGroup::HelloState::onHeartbeat(const TBuddyPipe::HeartbeatMsg& message)
{
    if (heartbeatWins(message))
        group().changeState(FOLLOWER);
}

void TBuddyGroup::HelloState::onTimeout()
{
    // The first time-out sends the hello, the second one leads. Raising the count also switches
    // interval() to BuddyGroupHelloWait, the time the other peers have to answer.
    if (_helloCount == 0) {
        _helloCount = 1;
        group().sendStamped(std::make_unique<TBuddyPipe::HelloMsg>());
        return;
    }
    group().changeState(LEADER);
}

int64_t TBuddyGroup::HelloState::interval()
{
    return TTimings::get(_helloCount == 0 ? TTimings::BuddyGroupHelloFirstWait : TTimings::BuddyGroupHelloWait);
}

// ---- LEADER

void TBuddyGroup::LeaderState::onHeartbeat(const TBuddyPipe::HeartbeatMsg& message)
{
    if (heartbeatWins(message)) {
        LOG4CXX_DEBUG(_logger, "becoming follower");
        group().changeState(FOLLOWER);
        return;
    }
    // A losing heartbeat is answered with our own, so that its sender can compare the two and step
    // down.
    LOG4CXX_DEBUG(_logger, "sending heartbeat");
    sendHeartbeat();
}

void TBuddyGroup::LeaderState::onHello(const TBuddyPipe::HelloMsg&)
{
    sendHeartbeat();
}

void TBuddyGroup::LeaderState::onTimeout()
{
    sendHeartbeat();
}

int64_t TBuddyGroup::LeaderState::interval()
{
    // Answering a hello or a losing heartbeat also sets the flag, not just the time-out.
    return TTimings::get(_heartbeatSent ? TTimings::BuddyGroupLeaderPeriod : TTimings::BuddyGroupLeaderFirstWait);
}

void TBuddyGroup::LeaderState::sendHeartbeat()
{
    LOG4CXX_DEBUG(_logger, "sending heartbeat with timestamp " << group()._stamp.toString(TTimestamp::RFC822));
    group().sendStamped(std::make_unique<TBuddyPipe::HeartbeatMsg>());
    _heartbeatSent = true;
}

// ---- LEADER_PENDING: the leader went silent; waits a random time, then leads

void TBuddyGroup::LeaderPendingState::onHeartbeat(const TBuddyPipe::HeartbeatMsg& message)
{
    if (heartbeatWins(message))
        group().changeState(FOLLOWER);
}

void TBuddyGroup::LeaderPendingState::onTimeout()
{
    group().changeState(LEADER);
}

int64_t TBuddyGroup::LeaderPendingState::interval()
{
    // Followers that lose the same leader draw different waits from [0, maximum), so they seldom
    // lead at once; the first one's heartbeat can turn the others back into followers.
    return randomInterval(0, TTimings::get(TTimings::BuddyGroupPendingMaxWait));
}

// ---- FOLLOWER

void TBuddyGroup::FollowerState::onHeartbeat(const TBuddyPipe::HeartbeatMsg& message)
{
    // A losing heartbeat leaves the deadline alone, so a follower that hears nothing better still
    // times out.
    if (heartbeatWins(message))
        group().computeDeadline();
}

void TBuddyGroup::FollowerState::onTimeout()
{
    group().changeState(LEADER_PENDING);
}

int64_t TBuddyGroup::FollowerState::interval()
{
    return TTimings::get(TTimings::BuddyGroupFollowerWait);
}
