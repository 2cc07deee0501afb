#pragma once
// A private data folder per test, a database manager keeping its files there,
// handed to the record mapping as the runtime's manager would be, and the
// space and access-request tables of one user declared in it.
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "tables/taccessrequesttable.h"
#include "tables/tspacetable.h"
#include "tdatabasefoldertest.h"
#include "xml/tserialxml.h"
#include "xml/tspacexml.h"
#include "xml/txmldoc.h"

class SpaceStoreTest : public TDatabaseFolderTest
{
public:
    static constexpr const char* kUser = "u7";

protected:
    SpaceStoreTest() : TDatabaseFolderTest("tables") {}

    void declare() override
    {
        mgr->registerSchema(kUser, TObservedTable::UpdateTimeTable::schema());
        TAccessRequestTable::registerSchemas(*mgr, kUser);
        TSpaceTable::registerSchemas(*mgr, kUser);
        TAccessRequestTable::registerAdapters(kUser);
        TSpaceTable::registerAdapter(kUser);
    }
};

namespace spacetest {
const int32_t T0 = 1700000000;

inline TTimestamp at(int64_t seconds)
{
    return TTimestamp(seconds * APR_USEC_PER_SEC);
}

// A half-hour slot from start.
inline void addSlot(TTimeslotList& list, int32_t start)
{
    list.resize(1);
    list.at(list.size() - 1).start.set(at(start));
    list.at(list.size() - 1).end.set(at(start + 1800));
}

// Stores the record under its Guid as a local space.
inline bool saveSpace(const TSpaceXML& space)
{
    TXMLDoc doc("Space");
    TSerialXML::toMessage(space, doc, "/");
    return TSpaceTable::DbEntry(SpaceStoreTest::kUser, TSpaceTable::KEY_GUID, space.guid.get()).save(doc);
}

inline TSpaceXML::SpaceParticipant& addParticipant(TSpaceXML& space, TSpaceParticipantType type, const char* name,
                                            const char* email, TSpaceResponse response)
{
    space.participants.resize(1);
    TSpaceXML::SpaceParticipant& p = space.participants.at(space.participants.size() - 1);
    p.type = type;
    p.fullName = name;
    p.email = email;
    p.zorbelId = std::string("z-") + name;
    p.spaceURL = "http://x/?a=1&b=<2>";
    p.timeZone = "UTC";
    p.resp.status = response;
    return p;
}

// Three proposed slots, two participants with responses, comments and
// conflicts, and texts that need quoting and escaping.
inline void fillSpace(TSpaceXML& space, const std::string& guid, int32_t first = T0)
{
    space.guid = guid;
    space.spaceID = "s-" + guid;
    space.summary = "O'Neil's <plan> & co";
    space.location = "Room 'A'";
    space.meetingLength = "30";
    space.status = SPACE_RESPONDED;
    space.statusUpdateTime.setTime(at(first + 1));
    for (int i = 0; i < 3; ++i)
        addSlot(space.originalSpaceTimes, first + i * 3600);
    TSpaceXML::SpaceParticipant& ann = addParticipant(space, PARTICIPANT_HOST, "Ann", "ann@x.org", RESPONSE_RESPONDED);
    ann.resp.comments.resize(1);
    ann.resp.comments.at(0).timestamp.set(at(first + 2));
    ann.resp.comments.at(0).msg = "host's note";
    TSpaceXML::SpaceParticipant& bo = addParticipant(space, PARTICIPANT_BUDDY, "Bo", "bo@x.org", RESPONSE_RESPONDED);
    bo.resp.timestamp.setTime(at(first + 5));
    addSlot(bo.resp.responseTimes, first);
    addSlot(bo.resp.responseTimes, first + 3600);
    bo.resp.comments.resize(2);
    bo.resp.comments.at(0).timestamp.set(at(first + 6));
    bo.resp.comments.at(0).msg = "ok";
    bo.resp.comments.at(1).timestamp.set(at(first + 7));
    bo.resp.comments.at(1).msg = "or later";
    addSlot(bo.conflictTimes, first + 7200);
    addSlot(bo.conflictTimes, first + 9000);
}
}
