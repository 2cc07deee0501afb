#pragma once
// The user's own calendar events that overlap proposed slots of spaces, kept
// for the central service's conflict check; observed, so that the changes can
// be uploaded.
#include "database/tobservedtable.h"
#include "database/txmldbentries.h"
#include "xml/tcalendarevent.h"

#include <string>

class TUploadConflictsTable : public TObservedTable
{
public:
    static constexpr const char* kTableName = "Spaces_UploadConflicts";

    // EventID (key), SrcID, DtStart, DtEnd, Summary, SpaceIDs, ZorbelID.
    class Schema : public TObservedTable::ObservedSchema
    {
    public:
        Schema();
    };

    // An event with the spaces it overlaps ("Guid;" each) and the network id
    // of the event's contact. Always written as "Event".
    class Conflict : public TCalendarEvent
    {
    public:
        explicit Conflict(TSerialXML::Branch* parent = nullptr) : TCalendarEvent(parent) {}
        Conflict(const char*, TSerialXML::Branch* parent) : Conflict(parent) {}

        TSerialXML::String spaceIDs{"SpaceIDs", this};
        TSerialXML::String zorbelID{"ZorbelID", this};
    };

    // "Conflicts"; its items write themselves as "Event".
    class ConflictList : public TSerialXML::List<Conflict>
    {
    public:
        explicit ConflictList(TSerialXML::Branch* parent = nullptr) : List("Conflicts", "CalendarEvent", parent) {}
    };

    // The conflicts a condition selects, in replace mode.
    class DbEntries : public TXMLDbEntries
    {
    public:
        DbEntries(const std::string& userId, const TDatabase::Condition& condition);
    };

    explicit TUploadConflictsTable(const std::string& userId);

    static const Schema& schema();
    // The conflicts of one source: SrcID = value.
    static TDatabase::Condition keyCondition(const std::string& srcId);
    // The conflicts whose SpaceIDs mention the space.
    static TDatabase::Condition spaceIdLikeCondition(const std::string& guid);
};
