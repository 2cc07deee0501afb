#include "transport/p2pstunserverlist.h"

#include <mutex>

namespace {
// Added to from the library's user, read by the detection's pool thread.
std::mutex& listLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<P2PStunAddress>& servers()
{
    static std::vector<P2PStunAddress> list;  // guarded by listLock()
    return list;
}
}

void P2PStunServerList::Add(const P2PStunAddress& server)
{
    std::lock_guard<std::mutex> hold(listLock());
    servers().push_back(server);
}

std::vector<P2PStunAddress> P2PStunServerList::Entries()
{
    std::lock_guard<std::mutex> hold(listLock());
    return servers();
}

void P2PStunServerList::Clear()
{
    std::lock_guard<std::mutex> hold(listLock());
    servers().clear();
}
