// The record mapping, record sets and searches of the contacts table.
#include "tables/tcontacttable.h"

#include "base/tstoprequest.h"
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_value.h"
#include "database/tdatabaseinstance.h"
#include "log/tassert.h"
#include "log/tsplitstring.h"
#include "tables/tgroupmembertable.h"
#include "tables/tidclock.h"
#include "xml/temailxml.h"
#include "xml/tcontactlist.h"
#include "xml/tjsonbuilder.h"
#include "xml/tsearchcontactfilterxml.h"
#include "xml/tserialxml.h"
#include "xml/txmldoc.h"
#include "xml/txmlelementtext.h"
#include "xml/txmlnodes.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
const TLoggerPtr& adapterLogger()
{
    static TLoggerPtr logger = getLogger("Zorbel.RT.XMLDB");
    return logger;
}

// Read-list positions.
enum { CONTACT_ID, DATA, GROUPS, ON_ZORBEL, LOCAL_ACCESS, REMOTE_ACCESS, SENT_REQ_STATUS, RECV_REQ_STATUS, SRC_ID };

// The sharing-status columns: kept by a set write for a live contact,
// cleared for a deleted one that the write brings back.
const char* const kStatusColumns[] = {"ZID",          "Groups",        "OnZorbel",    "LocalAccess",
                                      "RemoteAccess", "SentReqStatus", "SentReqTime", "RecvReqStatus"};

// Rows per INSERT of a set write: parsing one statement per row would cost
// more than storing it.
const size_t kRowsPerStatement = 500;

// The DATA pieces of the current row; asserts on a text that is no DATA.
void rowPieces(TDatabase::ResultSet& result, std::vector<std::string>& pieces)
{
    std::string data = result.getString(DATA);
    TASSERT(adapterLogger(), !data.empty());
    TContactTable::splitData(data, pieces);
    TASSERT(adapterLogger(), pieces.size() >= 4);
}

// Walks the ":"-separated pieces of a DATA text where the row holds it,
// writing each unescaped as JSON string content: one pass a piece.
class DataPieces
{
public:
    // data: size bytes and a NUL.
    DataPieces(const char* data, size_t size) : _at(data), _end(data + size) {}
    // Whether a piece is left.
    bool more() const { return _at != nullptr; }
    // Writes the next piece at out, which has room for the piece's bytes
    // escaped, folded to lower case when asked (null out: only moves past
    // it); false, with nothing written, once none is left.
    bool writeNext(char*& out, bool lower);

private:
    // Where the next piece begins; null past the last.
    const char* _at;
    const char* _end;
};

// Per byte: kStops when it ends a run of bytes a piece takes as they are
// (an escape, the ":" between pieces, the end), kStopsLowered when folding
// to lower case also ends one (a capital).
const unsigned char kStops = 1;
const unsigned char kStopsLowered = 2;

struct StopTable
{
    constexpr StopTable() : stops()
    {
        for (int c = 0; c < 256; ++c) {
            const bool stop = TJSONBuilder::needsEscape(static_cast<unsigned char>(c)) || c == ':';
            const bool capital = c >= 'A' && c <= 'Z';
            stops[c] = static_cast<unsigned char>((stop ? kStops | kStopsLowered : 0) | (capital ? kStopsLowered : 0));
        }
    }
    unsigned char stops[256];
};
constexpr StopTable kStopTable;

#if defined(__SSE2__)
// Where among the sixteen bytes at `at` the first that ends a run is, as
// the stop table has them; 16 for none.
int firstStop(const char* at, bool lower)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Below 0x20, the end among them: no greater than 0x1f as unsigned.
    const __m128i control = _mm_set1_epi8(0x1f);
    __m128i stops = _mm_cmpeq_epi8(_mm_max_epu8(bytes, control), control);
    stops = _mm_or_si128(stops, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(':')),
                                             _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')))));
    if (lower) {
        // From 'A' to 'Z': moved to the bottom of the signed range.
        const __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - 'A')));
        stops = _mm_or_si128(stops, _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 26))));
    }
    const int mask = _mm_movemask_epi8(stops);
    return mask ? __builtin_ctz(static_cast<unsigned>(mask)) : 16;
}
#endif

bool DataPieces::writeNext(char*& out, bool lower)
{
    if (!_at)
        return false;
    // As splitData and folding give it: an escaped text holds no ":", and
    // "\\" or "\c" stand for one byte. Runs of bytes that need nothing go
    // in whole; their ends are looked for sixteen bytes at a time while as
    // many are left.
    const unsigned char stopMask = lower ? kStopsLowered : kStops;
    const char* run = _at;
    const char* at = _at;
    for (;; ++at) {
#if defined(__SSE2__)
        while (_end - at >= 16) {
            const int stop = firstStop(at, lower);
            at += stop;
            if (stop < 16)
                break;
        }
#endif
        while (!(kStopTable.stops[static_cast<unsigned char>(*at)] & stopMask))
            ++at;
        const char c = *at;
        const bool capital = lower && c >= 'A' && c <= 'Z';
        if (out) {
            std::memcpy(out, run, static_cast<size_t>(at - run));
            out += at - run;
        }
        if (c == ':' || c == '\0')
            break;
        char value = c;
        if (capital)
            value = static_cast<char>(c - 'A' + 'a');
        else if (c == '\\' && (at[1] == '\\' || at[1] == 'c'))
            value = *++at == 'c' ? ':' : '\\';
        if (out)
            out = TJSONBuilder::writeEscaped(out, static_cast<unsigned char>(value));
        run = at + 1;
    }
    _at = *at == ':' ? at + 1 : nullptr;
    return true;
}

void put(char*& out, const std::string& text)
{
    std::memcpy(out, text.data(), text.size());
    out += text.size();
}

// The most the two numbers of a status take.
const size_t kStatusNumbersRoom = 22;

// Room on the stack for a record's JSON: a contact takes well under it.
const size_t kRecordRoom = 8192;

// A status's two numbers after its network mark: the access both ways,
// then the requests both ways; written at out, which has kStatusNumbersRoom
// bytes.
char* writeStatusNumbers(char* out, const char* localAccess, const char* remoteAccess, const char* sentReqStatus,
                         const char* recvReqStatus)
{
    auto number = [](const char* entry) { return entry ? std::atoi(entry) : 0; };
    const int sent = (sentReqStatus && sentReqStatus[0] && sentReqStatus[0] != '0') ? 1 : 0;
    char* end = std::to_chars(out, out + kStatusNumbersRoom, 2 * number(localAccess) + number(remoteAccess)).ptr;
    return std::to_chars(end, out + kStatusNumbersRoom, 2 * number(recvReqStatus) + sent).ptr;
}

void appendStatusNumbers(std::string& out, const char* localAccess, const char* remoteAccess,
                         const char* sentReqStatus, const char* recvReqStatus)
{
    char digits[kStatusNumbersRoom];
    const char* end = writeStatusNumbers(digits, localAccess, remoteAccess, sentReqStatus, recvReqStatus);
    out.append(digits, static_cast<size_t>(end - digits));
}

// The numbers of the current row's status, written at out.
char* writeRowStatusNumbers(char* out, TDatabase::ResultSet& result)
{
    return writeStatusNumbers(out, result.getEntry(LOCAL_ACCESS), result.getEntry(REMOTE_ACCESS),
                              result.getEntry(SENT_REQ_STATUS), result.getEntry(RECV_REQ_STATUS));
}

std::string rowStatus(TDatabase::ResultSet& result)
{
    return TContactTable::statusText(result.getEntry(ON_ZORBEL), result.getEntry(LOCAL_ACCESS),
                                     result.getEntry(REMOTE_ACCESS), result.getEntry(SENT_REQ_STATUS),
                                     result.getEntry(RECV_REQ_STATUS));
}

// The text between a contact's values, as its record names its fields.
struct ContactJsonText
{
    ContactJsonText()
    {
        const TContact shape;
        auto name = [](const TSerialXML::Leaf& field) { return std::string("\"") + field.name() + "\":"; };
        first = name(shape) + "{" + name(shape.firstName) + "\"";
        last = "\"," + name(shape.lastName) + "\"";
        pri = "\"," + name(shape.email) + "{" + name(shape.email.pri) + "\"";
        alts = "\"," + name(shape.email.alts) + "[";
        alt = std::string("{\"") + shape.email.alts.itemTag() + "\":\"";
        contactId = "]}," + name(shape.contactID) + "\"";
        srcId = "\"," + name(shape.srcID) + "\"";
        status = "\"," + name(shape.status) + "\"";
        fixed = first.size() + last.size() + pri.size() + alts.size() + contactId.size() + srcId.size() +
                status.size() + 2;
    }
    std::string first, last, pri, alts, alt, contactId, srcId, status;
    // What the texts but alt take, with the closing "\"}".
    size_t fixed;
};
}

std::string TContactTable::escapeData(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    appendEscapedData(out, value);
    return out;
}

void TContactTable::appendEscapedData(std::string& out, const std::string& value)
{
    std::size_t plain = 0;
    for (std::size_t at = value.find_first_of("\\:"); at != std::string::npos;
         at = value.find_first_of("\\:", plain)) {
        out.append(value, plain, at - plain);
        out += value[at] == ':' ? "\\c" : "\\\\";
        plain = at + 1;
    }
    out.append(value, plain, std::string::npos);
}

std::string TContactTable::unescapeData(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == '\\' || value[i + 1] == 'c')) {
            out += value[i + 1] == 'c' ? ':' : '\\';
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

std::string TContactTable::makeData(const std::string& firstName, const std::string& lastName,
                                    const std::string& primary, const std::vector<std::string>& alternates)
{
    std::size_t size = firstName.size() + lastName.size() + primary.size() + 3;
    for (const std::string& alternate : alternates)
        size += alternate.size() + 1;
    std::string data;
    data.reserve(size);
    for (const std::string* field : {&firstName, &lastName, &primary}) {
        data += ':';
        appendEscapedData(data, *field);
    }
    for (const std::string& alternate : alternates) {
        data += ':';
        appendEscapedData(data, alternate);
    }
    return data;
}

void TContactTable::splitData(const std::string& data, std::vector<std::string>& pieces)
{
    // One pass: an escaped text holds no ":", so every ":" ends a piece, and
    // an escape never reaches over one. Runs without either go in whole.
    std::string* piece = &pieces.emplace_back();
    size_t run = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == ':') {
            piece->append(data, run, i - run);
            piece = &pieces.emplace_back();
            run = i + 1;
        } else if (c == '\\' && i + 1 < data.size() && (data[i + 1] == '\\' || data[i + 1] == 'c')) {
            piece->append(data, run, i - run);
            *piece += data[i + 1] == 'c' ? ':' : '\\';
            run = ++i + 1;
        }
    }
    piece->append(data, run, std::string::npos);
}

std::string TContactTable::statusText(const char* onZorbel, const char* localAccess, const char* remoteAccess,
                                      const char* sentReqStatus, const char* recvReqStatus)
{
    std::string text(onZorbel ? onZorbel : "0");
    appendStatusNumbers(text, localAccess, remoteAccess, sentReqStatus, recvReqStatus);
    return text;
}

// A word of the name filter matches only itself: its "%" and "_" are
// escaped, so a page cannot widen the search with LIKE wildcards.
TDatabase::Condition TContactTable::wordStartCondition(const std::string& word)
{
    return TDatabase::Condition::like("Contacts.DATA", "%:" + TDatabase::escapeLike(escapeData(word), '!') + "%", '!');
}

TDatabase::Condition TContactTable::searchCondition(const TSearchContactFilterXML& filter)
{
    // A blank between two spaces would be a word every contact matches.
    std::vector<std::string> words;
    splitString(filter.nameFilter.get(), words, " ");
    std::vector<TDatabase::Condition> parts;
    for (const std::string& word : words)
        if (!word.empty())
            parts.push_back(wordStartCondition(word));
    if (!filter.groupID.get().empty())
        parts.push_back(TGroupMemberTable::memberCondition(filter.groupID.get()));
    return TDatabase::Condition::allOf(parts);
}

TContactTable::SearchFilter::SearchFilter() = default;

TContactTable::SearchFilter::SearchFilter(const TSearchContactFilterXML& filter)
    : Query(searchCondition(filter))
{
    std::vector<std::string> pieces;
    splitString(filter.paging.get(), pieces, "-");
    if (pieces.size() >= 2)
        setRange(std::atoi(pieces[0].c_str()), std::atoi(pieces[1].c_str()));
    switch (filter.sortBy.get()) {
    case TSearchContactFilterXML::NAME: setOrderBy("DATA"); break;
    case TSearchContactFilterXML::STATUS: setOrderBy("RemoteAccess DESC ,OnZorbel DESC ,DATA"); break;
    default: break;
    }
}

TContactTable::TContactDbAdapter::TContactDbAdapter(const std::string& dbName)
    : TXMLDbAdapter(TContactTable::schema(), "Contact")
{
    TDatabase::StringList written;
    written.add("ContactID");
    written.add("DATA");
    written.add("SrcID");
    _writeList.setColumns(written, 0);

    TDatabase::SelectList list(kTableName);
    for (const char* column : {"ContactID", "DATA", "Groups", "OnZorbel", "LocalAccess", "RemoteAccess",
                               "SentReqStatus", "RecvReqStatus", "SrcID"})
        list.addColumn(column);
    std::string on;
    TDatabase::appendEquals(on, "GroupMembers.ContactID", "Contacts.ContactID");
    list.addJoin(true, TGroupMemberTable::kTableName, TDatabase::StringList(), on);
    list.setDistinct(true);
    setReadList(list);
    if (TDatabaseMgr* dbMgr = getRegistry().getDbMgr())
        addSchemasOf(*dbMgr, dbName, list);
}

bool TContactTable::TContactDbAdapter::wholeTableList(TDatabase::SelectList& list, std::string& orderBy) const
{
    // Without a condition the group join only repeats a contact's row, and
    // DISTINCT drops the copies; SQLite reads such a DISTINCT through the
    // ContactID key's index and fills a temporary table to drop them. Every
    // write sets ContactID, so the contacts alone in key order are the same
    // rows in the same order, without that table.
    TDatabase::SelectList contacts(kTableName);
    contacts.setColumns(getFields().columnsOf(0), 0);
    list = contacts;
    orderBy = std::string(kTableName) + ".ContactID";
    return true;
}

bool TContactTable::contactValues(const TContact& contact, TDatabase::ValueList& values)
{
    std::string srcId = contact.srcID.isPresent() ? contact.srcID.get() : std::string();
    std::string key = contact.contactID.isPresent() ? contact.contactID.get() : srcId;
    if (key.empty()) {
        // The record's names and addresses only at DEBUG.
        LOG4CXX_ERROR(getErrorLogger(), "Unable to add record to TContacts table with empty key");
        if (getErrorLogger()->isDebugEnabled()) {
            std::ostringstream text;
            TSerialXML::writeToStream(text, contact);
            LOG4CXX_DEBUG(getErrorLogger(), "the record: " << text.str());
        }
        return false;
    }
    values.addText(key);
    values.addText(contactData(contact));
    values.addText(srcId);
    return true;
}

std::string TContactTable::contactData(const TContact& contact)
{
    std::vector<std::string> alternates;
    for (size_t i = 0; i < contact.email.alts.size(); ++i)
        alternates.push_back(contact.email.alts.at(i).get());
    return makeData(contact.firstName.get(), contact.lastName.get(), contact.email.pri.get(), alternates);
}

bool TContactTable::TContactDbAdapter::collectValues(TXMLDoc& doc, const std::string& recordPath,
                                                     TDatabase::ValueList& values)
{
    TContact contact;
    TSerialXML::fromMessage(contact, doc, recordPath);
    return contactValues(contact, values);
}

void TContactTable::TContactDbAdapter::readRow(TXMLDoc& doc, const std::string& recordPath,
                                               const TDatabase::SelectList& list, TDatabase::ResultSet& result)
{
    xmlNodePtr record = doc.resolve(recordPath);
    if (!record) {
        LOG4CXX_WARN(adapterLogger(), "no contact record at " << recordPath);
        return;
    }
    readRowAt(record, list, result);
}

void TContactTable::TContactDbAdapter::readRowAt(xmlNodePtr record, const TDatabase::SelectList&,
                                                 TDatabase::ResultSet& result)
{
    std::vector<std::string> pieces;
    rowPieces(result, pieces);
    // Every value goes in as its text, as element content.
    TXMLNodes::addText(record, "FirstName", pieces[1]);
    TXMLNodes::addText(record, "LastName", pieces[2]);
    xmlNodePtr email = TXMLNodes::addElement(record, "Email");
    TXMLNodes::addText(email, "Pri", pieces[3]);
    xmlNodePtr alternates = TXMLNodes::addElement(email, "Alts");
    for (size_t i = 4; i < pieces.size(); ++i)
        TXMLNodes::addText(alternates, "Alt", pieces[i]);
    TXMLNodes::addText(record, "ContactID", result.getString(CONTACT_ID));
    TXMLNodes::addText(record, "SrcID", result.getString(SRC_ID));
    TXMLNodes::addText(record, "Status", rowStatus(result));
}

void TContactTable::TContactDbAdapter::writeRowText(std::string& out, const TDatabase::SelectList&,
                                                    TDatabase::ResultSet& result)
{
    // What readRowAt makes, element for element, as the document writes it.
    std::vector<std::string> pieces;
    rowPieces(result, pieces);
    out += "<Contact>";
    TXMLElementText::append(out, "FirstName", pieces[1]);
    TXMLElementText::append(out, "LastName", pieces[2]);
    out += "<Email>";
    TXMLElementText::append(out, "Pri", pieces[3]);
    if (pieces.size() > 4) {
        out += "<Alts>";
        for (size_t i = 4; i < pieces.size(); ++i)
            TXMLElementText::append(out, "Alt", pieces[i]);
        out += "</Alts>";
    } else {
        out += "<Alts/>";
    }
    out += "</Email>";
    TXMLElementText::append(out, "ContactID", result.getString(CONTACT_ID));
    TXMLElementText::append(out, "SrcID", result.getString(SRC_ID));
    TXMLElementText::append(out, "Status", rowStatus(result));
    out += "</Contact>";
}

bool TContactTable::TContactDbAdapter::readsRecord(const TSerialXML::Branch& record) const
{
    return dynamic_cast<const TContact*>(&record) != nullptr;
}

void TContactTable::TContactDbAdapter::readRecord(TSerialXML::Branch& record, const TDatabase::SelectList&,
                                                  TDatabase::ResultSet& result)
{
    // The fields readRow writes, each set as reading its element sets it.
    TContact& contact = dynamic_cast<TContact&>(record);
    std::vector<std::string> pieces;
    rowPieces(result, pieces);
    contact.firstName = pieces[1];
    contact.lastName = pieces[2];
    contact.email.pri = pieces[3];
    contact.email.alts.clear();
    for (size_t i = 4; i < pieces.size(); ++i) {
        contact.email.alts.resize(1);
        contact.email.alts.at(contact.email.alts.size() - 1) = pieces[i];
    }
    contact.contactID.set(result.getString(CONTACT_ID));
    contact.srcID.set(result.getString(SRC_ID));
    contact.status = rowStatus(result);
}

bool TContactTable::TContactDbAdapter::writesRecordJSON(const TSerialXML::Branch& record) const
{
    return readsRecord(record);
}

void TContactTable::TContactDbAdapter::writeRecordJSON(std::string& out, const TDatabase::SelectList&,
                                                       TDatabase::ResultSet& result)
{
    // What readRecord sets, every field present, under the record's own
    // names; the addresses folded as their fields fold them. The values go
    // from the row's text into room made once for the most they can take:
    // no piece is held apart, and nothing asks for room piece by piece.
    static const ContactJsonText between;
    const char* data = result.getEntry(DATA);
    TASSERT(adapterLogger(), data && *data);
    data = data ? data : "";
    const char* id = result.getEntry(CONTACT_ID);
    const char* src = result.getEntry(SRC_ID);
    const char* onZorbel = result.getEntry(ON_ZORBEL);
    onZorbel = onZorbel ? onZorbel : "0";
    // Each byte escaped at most; every byte of DATA may be a ":" before an
    // alternate.
    const size_t dataSize = std::strlen(data);
    const size_t room = between.fixed + (TJSONBuilder::kMostEscaped + between.alt.size() + 3) * dataSize +
                        TJSONBuilder::kMostEscaped *
                            ((id ? std::strlen(id) : 0) + (src ? std::strlen(src) : 0) + std::strlen(onZorbel)) +
                        kStatusNumbersRoom;
    // The room is the most, seldom used: written where nothing has to be
    // cleared first (on the stack but for an outsized record), then appended.
    char stack[kRecordRoom];
    std::unique_ptr<char[]> heap(room > sizeof stack ? new char[room] : nullptr);
    char* const begin = heap ? heap.get() : stack;
    char* at = begin;
    DataPieces pieces(data, dataSize);
    char* skip = nullptr;
    bool whole = pieces.writeNext(skip, false);
    put(at, between.first);
    whole = pieces.writeNext(at, false) && whole;
    put(at, between.last);
    whole = pieces.writeNext(at, false) && whole;
    put(at, between.pri);
    whole = pieces.writeNext(at, true) && whole;
    // A broken DATA text ends the work here, with what came before written.
    if (!whole)
        out.append(begin, static_cast<size_t>(at - begin));
    TASSERT(adapterLogger(), whole);
    put(at, between.alts);
    for (bool first = true; pieces.more(); first = false) {
        if (!first)
            *at++ = ',';
        put(at, between.alt);
        pieces.writeNext(at, true);
        *at++ = '"';
        *at++ = '}';
    }
    put(at, between.contactId);
    if (id)
        at = TJSONBuilder::writeEscaped(at, id);
    put(at, between.srcId);
    if (src)
        at = TJSONBuilder::writeEscaped(at, src);
    put(at, between.status);
    at = TJSONBuilder::writeEscaped(at, onZorbel);
    at = writeRowStatusNumbers(at, result);
    *at++ = '"';
    *at++ = '}';
    out.append(begin, static_cast<size_t>(at - begin));
}

void TContactTable::TContactDbAdapter::writeJson(TJSONBuilder& json, TDatabase::ResultSet& result)
{
    std::vector<std::string> pieces;
    rowPieces(result, pieces);
    json.openObject("Contact");
    json.openObjectWithPair("FirstName", pieces[1]);
    json.writeListEntry("LastName", pieces[2]);
    json.addValue("Email");
    json.openObjectWithPair("Pri", pieces[3]);
    json.addValue("Alts");
    json.openList();
    for (size_t i = 4; i < pieces.size(); ++i) {
        if (i == 4)
            json.openObjectWithPair("Alt", pieces[i]);
        else
            json.writeListEntry("Alt", pieces[i]);
    }
    if (pieces.size() > 4)
        json.closeObject();
    json.closeList();
    json.closeObject();
    json.writeListEntry("ContactID", result.getString(CONTACT_ID));
    json.writeListEntry("Status", rowStatus(result));
    json.closeObject();
    json.closeObject();
}

TContactTable::DbEntry::DbEntry(const std::string& dbName, int keyIndex, const std::string& value)
    : TXMLDbEntry(TXMLDbAdapter::getRegistry().getDbMgr(), dbName, kTableName, "Contact",
                  keyCondition(keyIndex, value), value)
{
}

TContactTable::DbEntries::DbEntries(const std::string& dbName, const std::string& condition)
    : DbEntries(dbName, TDatabase::Query(TDatabase::Condition(condition)))
{
}

TContactTable::DbEntries::DbEntries(const std::string& dbName, const TDatabase::Query& query)
    : TXMLDbEntries(TXMLDbAdapter::getRegistry().getDbMgr(), dbName, kTableName, "Contact", "Contacts", query,
                    MERGE),
      _dbName(dbName)
{
}

bool TContactTable::DbEntries::write(TXMLDoc& message)
{
    if (!isValid())
        return false;
    // Read as records, not by paths per record: a set holds thousands.
    TContactList list;
    TSerialXML::fromMessage(list, message, "/");
    if (list.empty())
        return true;

    // Every record is checked before any row is touched.
    std::vector<TDatabase::ValueList> rows;
    rows.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        TDatabase::ValueList values;
        if (!contactValues(list.at(i), values))
            return false;
        rows.push_back(std::move(values));
    }

    // A contact that exists gets its three columns updated, so its sharing
    // status stays; a deleted one comes back without the status it had.
    const int64_t now = TIdClock::systemMillis();
    std::string conflict = " ON CONFLICT(ContactID) DO UPDATE SET DATA=excluded.DATA,SrcID=excluded.SrcID,"
                           "lastmod=excluded.lastmod,deleted=0";
    for (const char* column : kStatusColumns)
        conflict += std::string(",") + column + "=CASE WHEN " + kTableName + ".deleted=1 THEN NULL ELSE " +
                    kTableName + "." + column + " END";
    // Values bound, so a full chunk's statement is prepared once.
    TContactTable table(_dbName);
    TDatabaseInstance::Transaction transaction(*table.instance());
    if (!transaction.ok())
        return false;
    for (size_t first = 0; first < rows.size(); first += kRowsPerStatement) {
        std::string statement =
            std::string("INSERT INTO ") + kTableName + "(ContactID,DATA,SrcID,lastmod,deleted) VALUES ";
        std::vector<TDatabase::Value> values;
        for (size_t i = first; i < rows.size() && i < first + kRowsPerStatement; ++i) {
            statement += i == first ? "(?,?,?,?,0)" : ",(?,?,?,?,0)";
            values.insert(values.end(), rows[i].items().begin(), rows[i].items().end());
            values.push_back(TDatabase::Value::integer(now));
        }
        int changed = 0;
        if (table.instance()->execute(changed, statement + conflict + ";", values) != 0)
            return false; // the transaction rolls back
    }
    if (transaction.commit() != 0)
        return false;
    table.touch();
    return true;
}

void TContactTable::DbEntries::writeJson(TJSONBuilder& json)
{
    auto adapter = TXMLDbAdapter::getRegistry().getAdapter(_dbName, kTableName, "Contact");
    json.addValue("Contacts");
    json.openList();
    if (isValid() && adapter) {
        TContactTable table(_dbName);
        TDatabase::SelectList list = adapter->getFields();
        TDatabase::Query query(getQuery());
        TDatabase::ResultSet result(table.driverConfig());
        table.select(result, list, query);
        // Now and then: a stopping server does not wait for a long list.
        for (int i = 0, rows = result.rowCount(); i < rows && (i % 256 != 0 || !TStopRequest::current()); ++i) {
            adapter->writeJson(json, result);
            result.nextRow();
        }
    }
    json.closeList();
}
