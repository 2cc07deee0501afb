#pragma once
#include "base/ttimestamp.h"
#include "p2p/tbuddypipe.h"
#include "p2p/tbuddypipe_msg.h"
#include "p2p/tpipenamecache.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TFreeBusyFile;

// The peers that share one network user's free/busy data (the group user):
// the local user's own group, or the group of a contact that grants the
// local user access. Until the election runs, a group only keeps its
// members and its data time stamp.
class TBuddyGroup : public TBuddyPipe::Target
{
public:
    TBuddyGroup(const std::string& localUserId, const std::string& ownId, const TPipeNameCache& groupUser);
    ~TBuddyGroup() override;

    void start();
    void stop();
    void addMember(const std::string& zorbelId);
    void removeMember(const std::string& zorbelId);
    bool hasMember(const std::string& zorbelId);
    bool isLocalGroup();

    void onHello(const TBuddyPipe::HelloMsg& message) override;
    void onHeartbeat(const TBuddyPipe::HeartbeatMsg& message) override;

    void updateTimestamp(const TTimestamp& stamp);
    TTimestamp getTimestamp();
    // Null when the group user is no contact of the local user.
    std::unique_ptr<TFreeBusyFile> getFreeBusyFile();
    void resetRequestedTime();
    std::string getOwnId() const { return _ownId; }
    std::string getGroupUserId() const { return _groupUser.getId(); }

private:
    std::string _localUserId;
    std::string _ownId;
    TPipeNameCache _groupUser;
    std::mutex _mutex;
    std::vector<std::string> _members;
    TTimestamp _stamp;
};
