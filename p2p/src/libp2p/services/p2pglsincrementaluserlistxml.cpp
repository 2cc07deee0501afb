/*
 * Builds the record through the tag constructor, appends entries as copies and scans them for the
 * newest change.
 */
#include "services/p2pglsincrementaluserlistxml.h"

#include <algorithm>

P2PGlsIncrementalUserListXML::P2PGlsIncrementalUserListXML(const char* tag, TSerialXML::Branch* parent)
    : Branch(tag, parent), _counter("P2PGlsIncrementalUserListXML")
{
}

P2PGlsIncrementalUserListXML::P2PGlsIncrementalUserListXML(const P2PUserId& userId, bool incremental)
    : P2PGlsIncrementalUserListXML(kName, nullptr)
{
    SetUserId(userId);
    SetIncremental(incremental);
}

void P2PGlsIncrementalUserListXML::AddEntry(const P2PUserId& buddy, int64_t lastUpdate, bool present)
{
    // addCopy returns the entry inside the list, so the fields set below land in the record and
    // not in the temporary.
    P2PGlsUserListEntryXML& entry = _userList.addCopy(P2PGlsUserListEntryXML("GLSUserListEntry", nullptr));
    entry._userId.set(buddy.ToString());
    entry._lastUpdate.set(TSerialXML::Int32::clamp(lastUpdate));
    entry._present.set(present);
}

int64_t P2PGlsIncrementalUserListXML::GetMaxLastUpdate() const
{
    // Tested first because at(0) needs an entry; times 5, 9 and 7 give 9.
    if (_userList.empty())
        return -1;
    int64_t latest = _userList.at(0)._lastUpdate.get();
    for (size_t i = 1; i < _userList.size(); ++i)
        latest = std::max<int64_t>(latest, _userList.at(i)._lastUpdate.get());
    return latest;
}
