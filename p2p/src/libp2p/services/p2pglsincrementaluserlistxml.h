#pragma once
#include "base/tmemorycounter.h"
#include "core/p2puserid.h"
#include "core/useridxml.h"
#include "services/p2pglsuserlistentryxml.h"
#include "xml/tserialxml.h"

#include <cstdint>

// The global list of one owner as one peer tells it to others,
// "P2PGlsIncrementalUserList": every entry the sender holds for the owner,
// or with "Incremental" only those changed since some time.
class P2PGlsIncrementalUserListXML : public TSerialXML::Branch
{
public:
    // The record's tag, and the name of the message element that carries it.
    static constexpr const char* kName = "P2PGlsIncrementalUserList";

    using UserList = TSerialXML::List<P2PGlsUserListEntryXML>;

    // An empty record, to be read.
    P2PGlsIncrementalUserListXML(const char* tag, TSerialXML::Branch* parent);
    // A record "P2PGlsIncrementalUserList" of the owner, with no entries.
    P2PGlsIncrementalUserListXML(const P2PUserId& userId, bool incremental);
    P2PGlsIncrementalUserListXML(const P2PGlsIncrementalUserListXML&) = default;

    P2PUserId GetUserId() const { return P2PUserId(_userId.get()); }
    void SetUserId(const P2PUserId& userId) { _userId.set(userId.ToString()); }
    bool IsIncremental() const { return _incremental.get(); }
    void SetIncremental(bool incremental) { _incremental.set(incremental); }
    UserList& GetUserList() { return _userList; }
    const UserList& GetUserList() const { return _userList; }
    // Appends an entry of the buddy.
    void AddEntry(const P2PUserId& buddy, int64_t lastUpdate, bool present);
    // The largest "LastUpdate" of the entries; -1 for an empty list.
    int64_t GetMaxLastUpdate() const;

private:
    UserIdXML _userId{"UserId", this};
    TSerialXML::Bool _incremental{"Incremental", this};
    UserList _userList{"UserList", "GLSUserListEntry", this};
    TMemoryCounter _counter;
};
