#pragma once
#include "base/tfsm.h"
#include "base/tlock.h"
#include "base/ttimestamp.h"
#include "log/tloggerptr.h"
#include "p2p/tbuddypipe.h"
#include "p2p/tbuddypipe_msg.h"
#include "p2p/tpipenamecache.h"

#include <apr_time.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TFreeBusyFile;
class TP2P;

// The peers that share one network user's free/busy data (the group user):
// the local user's own group, or the group of a contact that grants the
// local user access. The peers elect as leader the one whose copy of the
// data is newest; the leader tells the others with heartbeats.
//
// Locks: "buddygroup" guards the state, members and time stamps. Calls into
// the binding (global list, leadership, channels) and the pipe's start and
// stop wait until it is released; the order lock keeps them in the order of
// the operations that asked for them.
class TBuddyGroup : public TFsm, public TBuddyPipe::Target
{
public:
    enum StateType { DISABLED = 0, HELLO = 1, LEADER = 2, LEADER_PENDING = 3, FOLLOWER = 4 };
    class BuddyGroupState;
    class DisabledState;
    class HelloState;
    class LeaderState;
    class LeaderPendingState;
    class FollowerState;

    // On the process-wide binding.
    TBuddyGroup(const std::string& localUserId, const std::string& ownId, const TPipeNameCache& groupUser);
    TBuddyGroup(TP2P& binding, const std::string& localUserId, const std::string& ownId,
                const TPipeNameCache& groupUser);
    ~TBuddyGroup() override;

    void start();
    void stop();
    void addMember(const std::string& zorbelId);
    void removeMember(const std::string& zorbelId);
    bool hasMember(const std::string& zorbelId);
    bool isLocalGroup();

    void onHello(const TBuddyPipe::HelloMsg& message) override;
    void onHeartbeat(const TBuddyPipe::HeartbeatMsg& message) override;
    // Runs the time-out when now is past the deadline; the time then left
    // until the deadline.
    int64_t checkTimeout(apr_time_t now);
    void onTimeout();
    // Lets the pipe hand over at most one received message.
    void pollPipe();

    void updateTimestamp(const TTimestamp& stamp);
    TTimestamp getTimestamp();
    // Null when the group user is no contact of the local user.
    std::unique_ptr<TFreeBusyFile> getFreeBusyFile();
    void resetRequestedTime();
    void send(std::unique_ptr<TBuddyPipe::BuddyPipeMsg> message);
    std::string getOwnId() const { return _ownId; }
    std::string getGroupUserId() const { return _groupUser.getId(); }

    std::string getStateName();
    apr_time_t getDeadline();
    // A value in [lo, hi) from the system's random source.
    static int64_t randomInterval(int64_t lo, int64_t hi);

protected:
    void onStateChanged(int enteredType) override;
    std::unique_ptr<State> createState(int type) override;

private:
    BuddyGroupState& state();
    // Under the group lock.
    void computeDeadline();
    void sendStamped(std::unique_ptr<TBuddyPipe::BuddyPipeMsg> message);
    bool heartbeatWins(const TBuddyPipe::HeartbeatMsg& message);
    // The message's data time; never later than the corrected now plus the skew.
    static apr_time_t messageTime(const TBuddyPipe::BuddyPipeMsg& message);
    void joinGlobalList(const std::string& zorbelId);
    void leaveGlobalList(const std::string& zorbelId);
    void wantPipe(bool running);
    // Queued under the group lock, run by finish() once it is released.
    void later(std::function<void()> call);
    void finish();
    void request(const std::string& sourceId, apr_time_t time);
    void applyPipe();
    static std::string freeBusyContact(const std::string& userId, const std::string& zorbelId);

    TP2P& _binding;
    TLoggerPtr _logger;
    std::string _localUserId;
    std::string _ownId;
    TPipeNameCache _groupUser;
    std::unique_ptr<TBuddyPipe> _pipe;
    // Taken before the group lock by every operation that changes the group.
    std::recursive_mutex _orderLock;
    TLock _lock{"buddygroup"};
    apr_time_t _deadline = 0;
    apr_time_t _requested = 0;
    TTimestamp _stamp{0};
    std::vector<std::string> _members;
    std::unique_ptr<TBuddyPipe::HeartbeatMsg> _lastHeartbeat;
    // Its data time as taken when it arrived.
    apr_time_t _lastHeartbeatTime = 0;
    bool _active = false;
    bool _pipeWanted = false;
    std::vector<std::function<void()>> _later;
};
