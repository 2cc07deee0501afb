/*
 * Fills the two fields every message carries and lets each kind call its own handler on the group.
 */
#include "p2p/tbuddypipe_msg.h"

TBuddyPipe::BuddyPipeMsg::BuddyPipeMsg(const char* tag, const std::string& sourceId, const std::string& stamp)
    : Branch(tag, nullptr)
{
    source.set(sourceId);
    timestamp.set(stamp);
}

void TBuddyPipe::HelloMsg::handle(Target& group)
{
    group.onHello(*this);
}

void TBuddyPipe::HeartbeatMsg::handle(Target& group)
{
    group.onHeartbeat(*this);
}
