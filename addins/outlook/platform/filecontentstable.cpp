/*
 * Serves a folder's items as table rows from a list taken once, when the table is made; later
 * changes to the file's set of items do not alter it. A caller picks columns, may sort, seeks to a
 * row and reads in batches, each read moving the position on. Sorts and reads first ask
 * spendBusyAnswer, which counts down a number kept in the mailbox file, so a caller must be ready
 * to repeat them. User properties are matched to columns through a map from property id to name.
 */
#include "platform/filecontentstable.h"

#include "platform/mailboxfile.h"
#include "platform/propertysets.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sys/stat.h>

namespace wexmar {

namespace {
// Two digits make a byte; a single digit left at the end is dropped, so "0A1" gives the one byte
// 0x0A.
std::vector<uint8_t> bytesOfHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

// Size and modification time of a file; empty when it cannot be read.
std::string fileStamp(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return std::string();
    // The nanoseconds tell apart two writes within one second that leave the size the same.
    return std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

// The sort key of a value: its text, or its number for the other types.
bool lessByKey(const MailboxItem& a, const MailboxItem& b, uint32_t key)
{
    const auto x = a.props.find(key);
    const auto y = b.props.find(key);
    // An item without the key sorts before those that have it; two without it are equal, which the
    // sort's ordering rules require.
    if (x == a.props.end() || y == b.props.end())
        return x == a.props.end() && y != b.props.end();
    if (x->second.text != y->second.text)
        return x->second.text < y->second.text;
    return x->second.number < y->second.number;
}
}

FileContentsTable::FileContentsTable(const std::string& mailbox, int folder) : _mailbox(mailbox)
{
    MailboxFile file;
    // An unreadable mailbox leaves a table without rows, not an error.
    if (!file.load(mailbox))
        return;
    for (const auto& item : file.items)
        if (item->folder == folder)
            _items.push_back(item);
    readUserNames(file);
}

void FileContentsTable::readUserNames(const MailboxFile& file)
{
    // The key of an empty name is what the keys of the whole set begin with, so the rest of a
    // matching key is the property's name.
    const std::string prefix = MailboxFile::nameKey(PropertySets::kPublicStrings, std::string());
    for (const auto& name : file.names)
        if (name.first.compare(0, prefix.size(), prefix) == 0)
            _userNames[name.second] = name.first.substr(prefix.size());
}

HResult FileContentsTable::GetRowCount(uint32_t& count)
{
    count = static_cast<uint32_t>(_items.size());
    return S_OK_RESULT;
}

HResult FileContentsTable::QueryColumns(std::vector<uint32_t>& tags)
{
    // A set, so a property that many items share is listed once, and the tags come out in
    // ascending order.
    std::set<uint32_t> all = {PR_ENTRYID, PR_INSTANCE_KEY};
    std::map<std::string, uint16_t> userIds;
    for (const auto& name : _userNames)
        userIds[name.second] = name.first;
    for (const auto& item : _items) {
        for (const auto& prop : item->props)
            all.insert(prop.first);
        for (const auto& user : item->userProps) {
            const auto id = userIds.find(user.first);
            // A user property whose name has no id in the file is left out: there is no tag to ask
            // for it by.
            if (id != userIds.end())
                all.insert(propTag(id->second, PT_STRING8));
        }
    }
    tags.assign(all.begin(), all.end());
    return S_OK_RESULT;
}

HResult FileContentsTable::SetColumns(const std::vector<uint32_t>& tags)
{
    // Names made since the table was made map to columns too.
    MailboxFile file;
    // Names are only added or replaced; if the file cannot be read, the ones known so far stay in
    // use.
    if (file.load(_mailbox))
        readUserNames(file);
    _columns = tags;
    return S_OK_RESULT;
}

HResult FileContentsTable::SortTable(const std::vector<uint32_t>& keys)
{
    // Asked before anything moves, so a busy answer leaves the rows in their former order.
    if (spendBusyAnswer())
        return MAPI_E_BUSY_RESULT;
    // Each key is compared both ways; only a tie passes on to the next key. Rows equal in all keys
    // keep their present order.
    std::stable_sort(_items.begin(), _items.end(), [&](const auto& a, const auto& b) {
        for (uint32_t key : keys) {
            if (lessByKey(*a, *b, key))
                return true;
            if (lessByKey(*b, *a, key))
                return false;
        }
        return false;
    });
    return S_OK_RESULT;
}

HResult FileContentsTable::WaitForCompletion(uint32_t, uint32_t& status)
{
    status = kStatusComplete;
    return S_OK_RESULT;
}

HResult FileContentsTable::GetStatus(uint32_t& status, uint32_t& type)
{
    status = kStatusComplete;
    type = kTypeDynamic;
    return S_OK_RESULT;
}

HResult FileContentsTable::SeekRow(int32_t fromBeginning)
{
    if (fromBeginning < 0)
        return E_INVALIDARG_RESULT;
    // A row past the end becomes the end, where the next read gives no rows. The position is an
    // index, not tied to a row: a sort leaves it as it is.
    _position = std::min(_items.size(), static_cast<size_t>(fromBeginning));
    return S_OK_RESULT;
}

HResult FileContentsTable::QueryRows(int32_t count, std::vector<Row>& rows)
{
    rows.clear();
    if (count <= 0)
        return E_INVALIDARG_RESULT;
    // Tested before the position moves, so repeating the call after a busy answer skips no rows.
    if (spendBusyAnswer())
        return MAPI_E_BUSY_RESULT;
    // With 120 rows and a count of 50, successive reads give 50, 50, 20 and then 0 rows.
    while (_position < _items.size() && rows.size() < static_cast<size_t>(count))
        rows.push_back(rowOf(*_items[_position++]));
    return S_OK_RESULT;
}

bool FileContentsTable::spendBusyAnswer()
{
    // A file unchanged since it last had no busy answers has none now: a
    // large mailbox is then not read again for every fifty rows.
    const std::string stamp = fileStamp(_mailbox);
    if (!stamp.empty() && stamp == _quietStamp)
        return false;
    MailboxFile file;
    if (!file.load(_mailbox))
        return false;
    if (file.busyAnswers <= 0) {
        // The stamp was taken before the load: should the file change in between, it no longer
        // matches and the next call reads the file again.
        _quietStamp = stamp;
        return false;
    }
    // The count is stored back, so all tables of this mailbox share it. With 2 left, two calls
    // answer busy; the third finds 0 and remembers the stamp.
    --file.busyAnswers;
    file.store(_mailbox);
    return true;
}

ContentsTable::Row FileContentsTable::rowOf(const MailboxItem& item) const
{
    Row row;
    for (uint32_t tag : _columns) {
        PropValue value;
        const auto found = item.props.find(tag);
        const auto userName = _userNames.find(propId(tag));
        // The end iterator stands for both cases: the tag is no user property, or this item lacks
        // it.
        const auto user = userName == _userNames.end() ? item.userProps.end() : item.userProps.find(userName->second);
        // The order matters: the two ids are made from the entry id even if the item stores such a
        // property, and a user property goes before a stored one of the same tag.
        if (tag == PR_ENTRYID) {
            value.tag = tag;
            value.bytes = bytesOfHex(item.entryId);
        } else if (tag == PR_INSTANCE_KEY) {
            value.tag = tag;
            value.bytes = bytesOfHex(item.entryId);
            // Erases all but the last four bytes: a 6-byte id loses its first 2. The minimum keeps
            // an id of fewer than four bytes whole.
            value.bytes.erase(value.bytes.begin(), value.bytes.end() - std::min<size_t>(4, value.bytes.size()));
        } else if (propType(tag) == PT_STRING8 && user != item.userProps.end()) {
            value.tag = tag;
            value.text = user->second;
        } else if (found != item.props.end()) {
            value = found->second;
        } else {
            // The id stays and only the type changes, so the reader can tell which column is
            // missing. A cell is added in any case, which keeps the row in step with the columns.
            value.tag = propTag(propId(tag), PT_ERROR);
            value.number = static_cast<uint32_t>(NOT_FOUND_RESULT);
        }
        row.push_back(value);
    }
    return row;
}

}
