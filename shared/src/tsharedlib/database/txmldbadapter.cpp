/*
 * Moves one record type between XML elements and table rows: a column becomes a child element on
 * reading, and a child's text becomes a bound value on writing. Reading follows the select list
 * the caller passes, writing the list the constructor drew from the schema. Repeated parts are
 * left to field adapters, which on a read run after the record's own columns. The registry at the
 * end hands out shared adapters under one mutex and makes a plain one when none is stored.
 */
#include "database/txmldbadapter.h"

#include "database/tdatabase_resultset.h"
#include "database/tdatabase_tableschema.h"
#include "database/tdatabase_value.h"
#include "database/tdatabasemgr.h"
#include "database/txmldbadapter_fields.h"
#include "log/tassert.h"
#include "xml/tserialxml.h"
#include "xml/txmldoc.h"
#include "xml/txmlnodes.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace {
const TLoggerPtr& adapterLogger()
{
    static TLoggerPtr logger = getLogger("Zorbel.RT.XMLDB");
    return logger;
}

// A name that is not there changes nothing, so callers need not check first.
void removeFirst(std::vector<std::string>& names, const std::string& name)
{
    auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end())
        names.erase(found);
}
}

TXMLDbAdapter::TXMLDbAdapter(const TDatabase::TableSchema& schema, const std::string& recordTag)
    : _recordTag(recordTag), _tableName(schema.getName()), _readList(schema.getName()),
      _writeList(schema.getName())
{
    // Only the address is kept, so the schema must outlive the adapter.
    _schemas[_tableName] = &schema;
    TDatabase::StringList names;
    schema.getColumnNames(names);
    // Taken off before the names are copied, so that neither list has these columns.
    if (schema.isObserved()) {
        removeFirst(names.items(), "deleted");
        removeFirst(names.items(), "lastmod");
    }
    // For an observed table with the columns id, name, deleted and lastmod and the autoincrement
    // key id, the read list is id, name and the write list is name alone.
    TDatabase::StringList written(names);
    if (schema.isAutoincrement())
        removeFirst(written.items(), schema.getPrimaryKey());
    _readList.setColumns(names, 0);
    _writeList.setColumns(written, 0);
}

TXMLDbAdapter::~TXMLDbAdapter() = default;

std::string TXMLDbAdapter::getWriteColumns() const
{
    return _writeList.columnsOf(0).join();
}

void TXMLDbAdapter::readColumns(TXMLDoc& doc, const std::string& recordPath, const TDatabase::SelectList& list,
                                TDatabase::ResultSet& result, size_t tableIndex)
{
    xmlNodePtr record = doc.resolve(recordPath);
    // The row is skipped with a warning; the caller gets no other sign of it.
    if (!record) {
        LOG4CXX_WARN(adapterLogger(), "no record at " << recordPath << " to read columns into");
        return;
    }
    readColumns(record, list, result, tableIndex);
}

void TXMLDbAdapter::readColumns(xmlNodePtr record, const TDatabase::SelectList& list, TDatabase::ResultSet& result,
                                size_t tableIndex)
{
    getSchema(list.tableName(tableIndex)); // asserts for a table the adapter does not know
    // The result holds the columns of all tables in the list side by side: with an offset of 3,
    // this table's second column is read at position 4.
    int position = list.columnOffset(tableIndex);
    const TDatabase::StringList& columns = list.columnsOf(tableIndex);
    for (size_t k = 0; k < columns.size(); ++k) {
        // The stored text as it is: no escaping, so no entity for a bare
        // "&" or "<" to cut short.
        const char* entry = result.getEntry(position + int(k));
        // A null entry becomes an empty element, so after reading it looks the same as a stored
        // empty text.
        TXMLNodes::addText(record, columns[k].c_str(), entry ? entry : "", entry ? std::strlen(entry) : 0);
    }
}

void TXMLDbAdapter::readRow(TXMLDoc& doc, const std::string& recordPath, const TDatabase::SelectList& list,
                            TDatabase::ResultSet& result)
{
    readColumns(doc, recordPath, list, result, 0);
    // The fields come last because they look up their child rows by a key that the columns above
    // have just put into the record.
    for (const auto& field : _fields)
        field->read(doc, recordPath);
}

bool TXMLDbAdapter::readsRowAt() const
{
    // A derived adapter that reads its rows otherwise keeps its readRow.
    return readsInPlace() && _fields.empty();
}

void TXMLDbAdapter::readRowAt(xmlNodePtr record, const TDatabase::SelectList& list, TDatabase::ResultSet& result)
{
    TASSERT(adapterLogger(), readsRowAt());
    readColumns(record, list, result, 0);
}

// From here on a question that answers false is paired with an action that asserts. A derived
// adapter that answers true must override the action as well, or its callers reach the assertion.
bool TXMLDbAdapter::writesRowText() const
{
    return false;
}

void TXMLDbAdapter::writeRowText(std::string&, const TDatabase::SelectList&, TDatabase::ResultSet&)
{
    TASSERT(adapterLogger(), 0);
}

void TXMLDbAdapter::writeJson(TJSONBuilder&, TDatabase::ResultSet&)
{
    TASSERT(adapterLogger(), 0);
}

bool TXMLDbAdapter::readsRecord(const TSerialXML::Branch&) const
{
    return false;
}

void TXMLDbAdapter::readRecord(TSerialXML::Branch&, const TDatabase::SelectList&, TDatabase::ResultSet&)
{
    TASSERT(adapterLogger(), 0);
}

bool TXMLDbAdapter::writesRecordJSON(const TSerialXML::Branch&) const
{
    return false;
}

bool TXMLDbAdapter::wholeTableList(TDatabase::SelectList&, std::string&) const
{
    return false;
}

void TXMLDbAdapter::writeRecordJSON(std::string&, const TDatabase::SelectList&, TDatabase::ResultSet&)
{
    TASSERT(adapterLogger(), 0);
}

bool TXMLDbAdapter::continueRecord(TSerialXML::Branch*, const std::string&, const TDatabase::SelectList&,
                                   TDatabase::ResultSet&)
{
    return false;
}

bool TXMLDbAdapter::keepsRecordJSON(const TSerialXML::Branch&) const
{
    return false;
}

void TXMLDbAdapter::keepRecordJSON(const TDatabase::SelectList&, TDatabase::ResultSet&)
{
    TASSERT(adapterLogger(), 0);
}

bool TXMLDbAdapter::continueRecordJSON(const std::string&, const TDatabase::SelectList&, TDatabase::ResultSet&)
{
    return false;
}

void TXMLDbAdapter::writeKeptJSON(std::string&, TDatabase::ResultSet&)
{
    TASSERT(adapterLogger(), 0);
}

bool TXMLDbAdapter::isNewRecord(TXMLDoc&, const std::string&, const TDatabase::SelectList&,
                                TDatabase::ResultSet&)
{
    return true;
}

bool TXMLDbAdapter::collectValues(TXMLDoc& doc, const std::string& recordPath, TDatabase::ValueList& values)
{
    return collectRecordValues(doc.resolve(recordPath), values);
}

bool TXMLDbAdapter::readsInPlace() const
{
    // Compares the exact type: a derived adapter gives false even if it overrides nothing, and so
    // keeps to the document forms.
    return typeid(*this) == typeid(TXMLDbAdapter);
}

bool TXMLDbAdapter::collectRecordValues(xmlNodePtr record, TDatabase::ValueList& values)
{
    const TDatabase::TableSchema& schema = getSchema(_writeList.tableName(0));
    const std::vector<std::string>& columns = _writeList.columnsOf(0).items();
    std::vector<std::string> texts;
    // The texts come back in the order of columns, so one index serves both in the loop below.
    childTexts(record, columns, texts);
    // Room also for the two columns an observed table adds to every row.
    values.reserve(values.size() + columns.size() + 2);
    bool writable = true;
    for (size_t i = 0; i < columns.size(); ++i) {
        std::string& text = texts[i];
        switch (schema.columnType(columns[i])) {
        case TDatabase::TEXT:
        case TDatabase::ESCAPED_TEXT:
            values.addText(std::move(text));
            break;
        case TDatabase::INTEGER:
            // A text that is no integer adds no value, so from there on the values no longer line
            // up with the columns. With the columns name and age and the texts "Ann" and "x", one
            // value is added and the result is false: the caller must not bind the list.
            if (TDatabase::isIntegerLiteral(text))
                values.add(TDatabase::Value::fromIntegerLiteral(text));
            else
                writable = false;
            break;
        default:
            break;
        }
    }
    return writable;
}

void TXMLDbAdapter::childTexts(TXMLDoc& doc, const std::string& recordPath, const std::vector<std::string>& names,
                               std::vector<std::string>& texts)
{
    childTexts(doc.resolve(recordPath), names, texts);
}

void TXMLDbAdapter::childTexts(xmlNodePtr record, const std::vector<std::string>& names,
                               std::vector<std::string>& texts)
{
    // One pass over the record's children instead of a path search per
    // column. As a path would, a name found twice gives "" (no one node).
    texts.assign(names.size(), std::string());
    // Counts the matches per name, as an empty text alone could not tell a missing child from an
    // empty or doubled one.
    std::vector<int> seen(names.size(), 0);
    if (!record)
        return;
    for (xmlNodePtr child = record->children; child; child = child->next) {
        // An element in a namespace is passed over because a plain name in an XPath does not match
        // it either.
        if (child->type != XML_ELEMENT_NODE || child->ns)
            continue;
        const char* name = reinterpret_cast<const char*>(child->name);
        for (size_t i = 0; i < names.size(); ++i) {
            // The count goes up only when the name matches, since the left test comes first. The
            // loop does not stop at a match, so a name listed twice gets its text in both places.
            if (names[i] != name || ++seen[i] > 1)
                continue;
            // libxml2 returns a copy that the caller owns, hence the xmlFree once the text is
            // taken over.
            xmlChar* content = xmlNodeGetContent(child);
            texts[i] = content ? reinterpret_cast<const char*>(content) : "";
            xmlFree(content);
        }
    }
    // The first match has already stored its text by the time a second one shows up. For two
    // children a holding 1 and 2, the "1" is stored first and cleared here.
    for (size_t i = 0; i < names.size(); ++i)
        if (seen[i] > 1)
            texts[i].clear();
}

bool TXMLDbAdapter::writeChildren(TXMLDoc& doc, const std::string& recordPath)
{
    bool written = true;
    // The call stands left of the &&, so the remaining fields are still written after one has
    // failed; the other order would skip them.
    for (const auto& field : _fields)
        written = field->write(doc, recordPath) && written;
    return written;
}

bool TXMLDbAdapter::writeRecordChildren(xmlNodePtr record)
{
    bool written = true;
    for (const auto& field : _fields)
        written = field->writeRecord(record) && written;
    return written;
}

// Needs only the key, not the record, so it also works when no document is at hand.
void TXMLDbAdapter::removeChildren(const std::string& masterKey)
{
    for (const auto& field : _fields)
        field->remove(masterKey);
}

void TXMLDbAdapter::addField(const std::shared_ptr<FieldAdapter>& field)
{
    // Fields are read and written in the order they were added. The first one added also makes
    // readsRowAt answer false.
    _fields.push_back(field);
}

void TXMLDbAdapter::setReadList(const TDatabase::SelectList& list)
{
    // The write list stays as the constructor made it. If the new list names further tables,
    // addSchemasOf must make them known before readColumns is called for them.
    _readList = list;
}

void TXMLDbAdapter::addSchemasOf(TDatabaseMgr& dbMgr, const std::string& dbName, const TDatabase::SelectList& list)
{
    for (size_t i = 0; i < list.tableCount(); ++i) {
        // A table without a schema is passed over silently here and shows up only when getSchema
        // is asked for it.
        if (const TDatabase::TableSchema* schema = dbMgr.getSchema(dbName, list.tableName(i)))
            _schemas[list.tableName(i)] = schema;
    }
}

TDatabase::SelectList TXMLDbAdapter::getFields() const
{
    return _readList;
}

const TDatabase::TableSchema& TXMLDbAdapter::getSchema(const std::string& tableName) const
{
    auto i = _schemas.find(tableName);
    TASSERT(adapterLogger(), i != _schemas.end());
    return *i->second;
}

TXMLDbAdapter::Registry& TXMLDbAdapter::getRegistry()
{
    static Registry registry;
    return registry;
}

void TXMLDbAdapter::Registry::setDbMgr(TDatabaseMgr* dbMgr)
{
    std::lock_guard<std::mutex> hold(_mutex);
    // The manager is not owned and must stay alive as long as the registry may use it.
    _dbMgr = dbMgr;
}

TDatabaseMgr* TXMLDbAdapter::Registry::getDbMgr()
{
    std::lock_guard<std::mutex> hold(_mutex);
    return _dbMgr;
}

void TXMLDbAdapter::Registry::registerAdapter(const std::string& dbName,
                                              const std::shared_ptr<TXMLDbAdapter>& adapter)
{
    std::lock_guard<std::mutex> hold(_mutex);
    // Must be built just as in getAdapter: database main, table person and tag p give
    // "main-person-p".
    _adapters[dbName + "-" + adapter->getTableName() + "-" + adapter->getRecordTag()] = adapter;
}

std::shared_ptr<TXMLDbAdapter> TXMLDbAdapter::Registry::getAdapter(const std::string& dbName,
                                                                   const std::string& tableName,
                                                                   const std::string& recordTag)
{
    // Held from the search to the storing, so two threads that ask for the same new key get one
    // adapter. The mutex is not recursive: nothing called below may come back to the registry.
    std::lock_guard<std::mutex> hold(_mutex);
    std::string key = dbName + "-" + tableName + "-" + recordTag;
    auto found = _adapters.find(key);
    if (found != _adapters.end())
        return found->second;
    // Needed only from here on; an adapter already stored is found without a manager.
    TASSERT(adapterLogger(), _dbMgr);
    // An empty database name can still find a registered adapter above, but no new one is made for
    // it.
    const TDatabase::TableSchema* schema = dbName.empty() ? nullptr : _dbMgr->getSchema(dbName, tableName);
    if (!schema) {
        LOG4CXX_ERROR(adapterLogger(), "No schema for table " << tableName << " in database " << dbName);
        // The failure is not stored, so a later call can succeed once the schema is there.
        return nullptr;
    }
    auto adapter = std::make_shared<TXMLDbAdapter>(*schema, recordTag);
    _adapters[key] = adapter;
    return adapter;
}
