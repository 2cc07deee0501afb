// The mapping of whole "Space" records onto the spaces table and its child
// tables.
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_value.h"
#include "database/tdatabasemgr.h"
#include "database/txmldbentries.h"
#include "database/txmldbadapter_fields.h"
#include "log/tassert.h"
#include "tables/tspacecommentstable.h"
#include "tables/tspaceparticipanttable.h"
#include "tables/tspaceresponsetable.h"
#include "tables/tspacetable.h"
#include "tables/tspacetimeslottable.h"
#include "xml/txmldoc.h"
#include "xml/txmlnodes.h"

#include <set>

namespace {
const TLoggerPtr& adapterLogger()
{
    static TLoggerPtr logger = getLogger("Zorbel.RT.Tables.Spaces");
    return logger;
}

// Prefers the schema registered for the user and falls back on the static one, so the reference
// stays usable after the return. The manager must already be set in the registry.
const TDatabase::TableSchema& spacesSchema(const std::string& userId)
{
    TDatabaseMgr* mgr = TXMLDbAdapter::getRegistry().getDbMgr();
    TASSERT(adapterLogger(), mgr);
    const TDatabase::TableSchema* schema = mgr->getSchema(userId, TSpaceTable::kTableName);
    return schema ? *schema : TSpaceTable::schema();
}

// Leads from a space to one of its participants by Email. The second path goes one step further,
// to "/Resp", because response slots and comments lie below the response and not directly below
// the participant.
const TXMLDbAdapter::NestedSubrecordField::InnerPath kParticipant{"/Participants", "Participant", "Email", ""};
const TXMLDbAdapter::NestedSubrecordField::InnerPath kParticipantResp{"/Participants", "Participant", "Email",
                                                                      "/Resp"};

// The list a record path belongs to: the path without its last step.
std::string listOf(const std::string& recordPath)
{
    // "/Spaces/Space[2]" gives "/Spaces". For "/Space" the slash is at position 0, so the result
    // is "", which the callers take to mean the document itself.
    size_t slash = recordPath.rfind('/');
    return slash == std::string::npos ? std::string() : recordPath.substr(0, slash);
}

const char* const kParticipants = "Participants";
const std::string kOriginalTimes = TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::ORIGINAL_SPACE_TIMES);
const std::string kResponseTimes = TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::RESPONSE_TIMES);
const std::string kConflictTimes = TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::CONFLICT_TIMES);
}

// Ties the "Participants" list of a space to its table by Guid. readRow does not go through this
// field or those after it; it fills the same elements from the joined rows.
class TSpaceTable::XMLAdapter::Participants : public TXMLDbAdapter::SubrecordField
{
public:
    explicit Participants(const std::string& userId)
        : SubrecordField("Participants", "Guid", "Participant"), _userId(userId)
    {
    }
    std::shared_ptr<TXMLDbEntries> makeEntries(const std::string& guid) override
    {
        return std::make_shared<TSpaceParticipantTable::DbEntries>(_userId, guid);
    }

private:
    std::string _userId;
};

// Unlike the other nested fields this one names no list element, because a participant has a
// single "Resp" directly below it.
class TSpaceTable::XMLAdapter::Responses : public TXMLDbAdapter::NestedSubrecordField
{
public:
    explicit Responses(const std::string& userId) : NestedSubrecordField("Resp", "Guid", kParticipant), _userId(userId)
    {
    }
    std::shared_ptr<TXMLDbEntries> makeEntries(const std::string& guid) override
    {
        return std::make_shared<TSpaceResponseTable::DbEntries>(_userId, "Resp", guid);
    }

private:
    std::string _userId;
};

// Sits below the participant itself, beside "Resp", hence kParticipant where ResponseTimes uses
// kParticipantResp.
class TSpaceTable::XMLAdapter::Conflicts : public TXMLDbAdapter::NestedSubrecordField
{
public:
    explicit Conflicts(const std::string& userId)
        : NestedSubrecordField("ConflictTimes", "Timeslot", "Guid", kParticipant), _userId(userId)
    {
    }
    // The entries are asked for by Guid alone, so one object covers the slots of all participants
    // of the space; the Email in the field's path tells whose they are.
    std::shared_ptr<TXMLDbEntries> makeEntries(const std::string& guid) override
    {
        return std::make_shared<TSpaceTimeslotTable::DbEntries>(_userId, TSpaceTimeslotTable::CONFLICT_TIMES, guid);
    }

private:
    std::string _userId;
};

class TSpaceTable::XMLAdapter::ResponseTimes : public TXMLDbAdapter::NestedSubrecordField
{
public:
    explicit ResponseTimes(const std::string& userId)
        : NestedSubrecordField("ResponseTimes", "Timeslot", "Guid", kParticipantResp), _userId(userId)
    {
    }
    // Proposed, response and conflict slots share one entries class, and only the kind passed here
    // picks the table. A wrong kind would compile and mix up the lists.
    std::shared_ptr<TXMLDbEntries> makeEntries(const std::string& guid) override
    {
        return std::make_shared<TSpaceTimeslotTable::DbEntries>(_userId, TSpaceTimeslotTable::RESPONSE_TIMES, guid);
    }

private:
    std::string _userId;
};

class TSpaceTable::XMLAdapter::ResponseComments : public TXMLDbAdapter::NestedSubrecordField
{
public:
    explicit ResponseComments(const std::string& userId)
        : NestedSubrecordField("Comments", "Comment", "Guid", kParticipantResp), _userId(userId)
    {
    }
    std::shared_ptr<TXMLDbEntries> makeEntries(const std::string& guid) override
    {
        return std::make_shared<TSpaceCommentsTable::DbEntries>(_userId, guid);
    }

private:
    std::string _userId;
};

class TSpaceTable::XMLAdapter::SpaceTimes : public TXMLDbAdapter::SubrecordField
{
public:
    explicit SpaceTimes(const std::string& userId)
        : SubrecordField("OriginalSpaceTimes", "Guid", "Timeslot"), _userId(userId)
    {
    }
    std::shared_ptr<TXMLDbEntries> makeEntries(const std::string& guid) override
    {
        return std::make_shared<TSpaceTimeslotTable::DbEntries>(_userId, TSpaceTimeslotTable::ORIGINAL_SPACE_TIMES,
                                                                guid);
    }

private:
    std::string _userId;
};

// The base is built before _userId, so the schema lookup uses the parameter. Participants is added
// ahead of the fields that lie below a participant, and Responses ahead of those below "Resp".
TSpaceTable::XMLAdapter::XMLAdapter(const std::string& userId)
    : TXMLDbAdapter(spacesSchema(userId), "Space"), _userId(userId)
{
    TDatabase::SelectList list = recordQuery();
    setReadList(list);
    if (TDatabaseMgr* mgr = TXMLDbAdapter::getRegistry().getDbMgr())
        addSchemasOf(*mgr, userId, list);
    addField(std::make_shared<Participants>(userId));
    addField(std::make_shared<Responses>(userId));
    addField(std::make_shared<Conflicts>(userId));
    addField(std::make_shared<ResponseTimes>(userId));
    addField(std::make_shared<ResponseComments>(userId));
    addField(std::make_shared<SpaceTimes>(userId));
}

// Relative to a space: collectValues puts the record's path in front of it.
std::string TSpaceTable::XMLAdapter::participantPath()
{
    return std::string("/") + kParticipants;
}

// With onEmail the row must match both participant and space; Guid alone would give each
// participant the responses of all the others. The lower-case names work because SQLite ignores
// case in column names.
std::string TSpaceTable::XMLAdapter::joinTable(const std::string& tableName, bool onEmail)
{
    const std::string participants = TSpaceParticipantTable::kTableName;
    std::string on;
    if (onEmail)
        TDatabase::appendEquals(on, participants + ".email", tableName + ".email");
    TDatabase::appendEquals(on, participants + ".guid", tableName + ".guid");
    return on;
}

TDatabase::SelectList TSpaceTable::XMLAdapter::recordQuery()
{
    auto columns = [](std::initializer_list<const char*> names) {
        TDatabase::StringList list;
        for (const char* name : names)
            list.add(name);
        return list;
    };
    // The order of columns matters to the readers: readRow and isNewRecord take Email and Guid by
    // their positions 0 and 1, and readChild takes the first column of a slot, comment or
    // participant table as its key. Add new columns behind these.
    TDatabase::SelectList list(TSpaceParticipantTable::kTableName);
    list.setColumns(columns({"Email", "Guid", "FullName", "SpaceURL", "TimeZone", "ZorbelId", "Type"}));
    list.addJoin(true, kTableName,
                 columns({"Guid", "SpaceID", "Summary", "MeetingLength", "Location", "IsRemote", "Status",
                          "StatusUpdateTime"}),
                 joinTable(kTableName, false));
    // Slots, response slots and comments are independent of each other, so the joins multiply: a
    // participant with 2 response slots and 2 comments in a space with 3 proposed slots comes back
    // as 3 * 2 * 2 = 12 rows. readChild drops the repeats.
    list.addJoin(true, kOriginalTimes, columns({"TblIdx", "Start", "End"}), joinTable(kOriginalTimes, false));
    list.addJoin(true, TSpaceResponseTable::kTableName, columns({"Email", "Status", "Timestamp"}),
                 joinTable(TSpaceResponseTable::kTableName, true));
    list.addJoin(true, kResponseTimes, columns({"TblIdx", "Start", "End"}), joinTable(kResponseTimes, true));
    list.addJoin(true, TSpaceCommentsTable::kTableName, columns({"TblIndx", "Msg", "Timestamp"}),
                 joinTable(TSpaceCommentsTable::kTableName, true));
    // Counting a list counts its distinct spaces.
    list.setCountTable(1);
    return list;
}

// A record just made has no Guid yet and is not found by key, so its first row falls back on
// recordPath. Later rows find it by Guid, wherever it stands in the list.
xmlNodePtr TSpaceTable::XMLAdapter::spaceOf(TXMLDoc& doc, const std::string& recordPath, const std::string& guid)
{
    // A record at the root is looked for among the document's children.
    const std::string list = listOf(recordPath);
    xmlNodePtr parent = list.empty() ? reinterpret_cast<xmlNodePtr>(doc.doc()) : doc.resolve(list);
    xmlNodePtr space = nullptr;
    if (TXMLNodes::countKeyed(parent, "Space", "Guid", guid, &space) == 1)
        return space;
    return doc.resolve(recordPath);
}

// Looks through the whole list and not just at its last record, because rows of different spaces
// may alternate. Column 1 is the participant's Guid, which the join makes equal to the space's.
bool TSpaceTable::XMLAdapter::isNewRecord(TXMLDoc& doc, const std::string& listPath, const TDatabase::SelectList&,
                                          TDatabase::ResultSet& result)
{
    xmlNodePtr list = listPath.empty() ? reinterpret_cast<xmlNodePtr>(doc.doc()) : doc.resolve(listPath);
    return TXMLNodes::countKeyed(list, "Space", "Guid", result.getString(1)) == 0;
}

// Null stands for three cases: no parent, no joined row (empty key), or an item read from an
// earlier row. A caller that needs the existing item has to look it up itself, as readRow does for
// participants.
xmlNodePtr TSpaceTable::XMLAdapter::readChild(xmlNodePtr parent, const TDatabase::SelectList& list,
                                              TDatabase::ResultSet& result, const std::string& tableName,
                                              const char* item, const char* keyColumn)
{
    if (!parent)
        return nullptr;
    const size_t table = list.findTable(tableName);
    const std::string key = result.getString(list.columnOffset(table));
    if (key.empty() || TXMLNodes::countKeyed(parent, item, keyColumn, key) != 0)
        return nullptr;
    xmlNodePtr added = TXMLNodes::addElement(parent, item);
    // Also writes the key column, by which the next row's countKeyed recognises the item; without
    // that key in the query's columns each repeated row would add it again.
    readColumns(added, list, result, table);
    return added;
}

void TSpaceTable::XMLAdapter::readConflicts(xmlNodePtr participant, const std::string& guid,
                                            const std::string& email, TDatabase::ResultSet& result)
{
    // Not part of the joined query (it would multiply its rows): read apart,
    // so that a space loaded and saved again keeps them.
    xmlNodePtr conflicts = TXMLNodes::addElement(participant, "ConflictTimes");
    // May own the document that the found element belongs to, so it has to live until the copy
    // below is made.
    std::unique_ptr<TXMLDoc> rows;
    // None: the list stays as made, empty.
    if (xmlNodePtr found = conflictsOf(guid.c_str(), email.c_str(), result, rows))
        TXMLNodes::replaceWithCopy(conflicts, found);
}

void TSpaceTable::XMLAdapter::readRow(TXMLDoc& doc, const std::string& recordPath, const TDatabase::SelectList& list,
                                      TDatabase::ResultSet& result)
{
    // Positions 0 and 1 are fixed by the first columns in recordQuery.
    const std::string email = result.getString(0);
    const std::string guid = result.getString(1);
    // Rows of one space may come between rows of others (sorted by slot
    // start): each row goes to the record of its own space. Built node by
    // node: a path per step would cost more than the step.
    xmlNodePtr space = spaceOf(doc, recordPath, guid);
    if (!space) {
        LOG4CXX_WARN(adapterLogger(), "no space record at " << recordPath);
        return;
    }
    // The missing slot list marks a record that has had no row yet. The space's own columns are
    // read once, and adding the list here keeps later rows from coming back into this branch.
    if (!TXMLNodes::firstChild(space, "OriginalSpaceTimes")) {
        readColumns(space, list, result, list.findTable(kTableName));
        TXMLNodes::addElement(space, "OriginalSpaceTimes");
        TXMLNodes::addElement(space, kParticipants);
    }
    // Done before the e-mail is checked, so a row without a participant still contributes its
    // proposed slot.
    readChild(TXMLNodes::onlyChild(space, "OriginalSpaceTimes"), list, result, kOriginalTimes, "Timeslot", "TblIdx");
    if (email.empty())
        return;
    xmlNodePtr participants = TXMLNodes::onlyChild(space, kParticipants);
    xmlNodePtr participant =
        readChild(participants, list, result, TSpaceParticipantTable::kTableName, "Participant", "Email");
    // Set only on the participant's first row. For the 12 rows of the example in recordQuery, this
    // branch runs once, while the calls for slots and comments run each time and add 3, 2 and 2
    // items in all.
    if (participant) {
        xmlNodePtr resp = TXMLNodes::addElement(participant, "Resp");
        // Both lists are made even if nothing follows, since the calls at the end look for them on
        // every row.
        TXMLNodes::addElement(resp, "ResponseTimes");
        TXMLNodes::addElement(resp, "Comments");
        readColumns(resp, list, result, list.findTable(TSpaceResponseTable::kTableName));
        readConflicts(participant, guid, email, result);
    } else if (TXMLNodes::countKeyed(participants, "Participant", "Email", email, &participant) != 1) {
        // Without exactly one participant of that e-mail it is unclear whose response the row
        // belongs to, so its response slot and comment are left out.
        return;
    }
    xmlNodePtr resp = TXMLNodes::onlyChild(participant, "Resp");
    readChild(TXMLNodes::onlyChild(resp, "ResponseTimes"), list, result, kResponseTimes, "Timeslot", "TblIdx");
    readChild(TXMLNodes::onlyChild(resp, "Comments"), list, result, TSpaceCommentsTable::kTableName, "Comment",
              "TblIndx");
}

bool TSpaceTable::XMLAdapter::collectValues(TXMLDoc& doc, const std::string& recordPath,
                                            TDatabase::ValueList& values)
{
    // A space may come from a peer: what the child tables key on is checked
    // here, before anything is written.
    const std::string guid = doc.getValue(recordPath + "/Guid");
    if (guid.empty()) {
        LOG4CXX_WARN(adapterLogger(), "space without Guid refused");
        return false;
    }
    const std::string participants = recordPath + participantPath() + "/Participant";
    std::set<std::string> emails;
    // Path positions count from 1, so the loop runs up to and including n, and the logged number
    // is the participant's place in the record.
    for (int i = 1, n = doc.count(participants); i <= n; ++i) {
        const std::string email = doc.getValue(participants + "[" + std::to_string(i) + "]/Email");
        // The empty check comes first, so an empty e-mail never enters the set and is reported as
        // missing, not as repeated.
        if (email.empty() || !emails.insert(email).second) {
            LOG4CXX_WARN(adapterLogger(), "space " << guid << " refused: participant " << i
                                                   << (email.empty() ? " has no e-mail" : " repeats an e-mail"));
            return false;
        }
    }
    // Fills values in the order of the write list's columns, which the loop below relies on.
    if (!TXMLDbAdapter::collectValues(doc, recordPath, values))
        return false;
    // Only a space received from a peer is marked; any other value is local.
    const std::string isRemote = doc.getValue(recordPath + "/IsRemote");
    // Names and values run in parallel, so the index of "IsRemote" among the names is that of its
    // value. The second bound guards against fewer values than names.
    const std::vector<std::string>& names = _writeList.columnsOf(0).items();
    for (size_t i = 0; i < names.size() && i < values.size(); ++i)
        if (names[i] == "IsRemote")
            values[i] = TDatabase::Value::text(isRemote == "True" ? "True" : "");
    return true;
}
