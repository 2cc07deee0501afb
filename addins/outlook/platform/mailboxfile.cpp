/*
 * Keeps a whole mailbox in memory and turns it into one XML document and back. load and store go
 * through MailboxCache, while read and write do the parsing and saving themselves, passing each
 * item to readItem and writeItem, which call themselves for the changed items inside recurrence
 * exceptions. Values equal to a default are mostly left out on writing, and a missing attribute
 * reads as empty or zero, so the two directions must be changed together. Two counters are part of
 * the saved state: the last entry number behind new ids, and the name table whose size gives the
 * next property id.
 */
#include "platform/mailboxfile.h"

#include "platform/mailboxcache.h"
#include "platform/propertysets.h"
#include "platform/recurrenceblob.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <locale>
#include <sstream>

namespace wexmar {

namespace {
using Doc = std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)>;

// Numbers are written and read in the C locale whatever the user's is.
template <class T>
std::string number(T value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // 17 significant digits bring a double back to exactly the same value, which the pattern's
    // dates and times of day need.
    out.precision(17);
    out << value;
    return out.str();
}

// Text that is empty or not a number gives zero, so an attribute missing from the file reads as 0
// without a check by the caller.
template <class T>
T parse(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    T value{};
    in >> value;
    return value;
}

// Two upper case digits a byte, high half first: the bytes 0x2F 0x01 give "2F01". unhex reverses
// it.
std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The ids this stand-in hands out: the prefix and a number in 18 hex digits.
const char kEntryIdPrefix[] = "00000000AB5E11";

// Gives 0 for an id of another form, which the search for the highest number then ignores. A valid
// id has 14 prefix characters and 18 digits; one ending in 1A with zeros before it gives 26.
uint64_t entryNumber(const std::string& id)
{
    const size_t prefix = sizeof kEntryIdPrefix - 1;
    if (id.size() != prefix + 18 || id.compare(0, prefix, kEntryIdPrefix) != 0 ||
        id.find_first_not_of("0123456789ABCDEFabcdef", prefix) != std::string::npos)
        return 0;
    return std::stoull(id.substr(prefix), nullptr, 16);
}

// The highest number among the ids of the items and the items inside them.
uint64_t highestEntryNumber(const std::vector<std::shared_ptr<MailboxItem>>& items)
{
    // Changed occurrences are items with ids of their own, so the search goes down into them; an
    // empty list gives 0.
    uint64_t highest = 0;
    for (const auto& item : items) {
        highest = std::max(highest, entryNumber(item->entryId));
        for (const MailboxItem::Exception& e : item->exceptions)
            if (e.changed)
                highest = std::max(highest, highestEntryNumber({e.changed}));
    }
    return highest;
}

// Takes the digits in pairs; a single digit left at the end is dropped, and empty text gives no
// bytes.
std::vector<uint8_t> unhex(const std::string& text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// libxml2 copies the value and escapes it on saving, so subjects with quotes or ampersands can be
// passed as they are.
void set(xmlNodePtr node, const char* name, const std::string& value)
{
    xmlSetProp(node, BAD_CAST name, BAD_CAST value.c_str());
}

// An absent attribute and an empty one both come back as "". xmlGetProp hands over its own copy of
// the text, which has to be freed here.
std::string get(xmlNodePtr node, const char* name)
{
    xmlChar* value = xmlGetProp(node, BAD_CAST name);
    std::string out = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return out;
}

bool is(xmlNodePtr node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name);
}

// The field order is a contract with systemTimeOf: "0,10,0,5,3,0,0" is year 0, month 10, dayOfWeek
// 0, day 5, hour 3, minute 0, second 0.
std::string systemTimeText(const SystemTime& t)
{
    return number(t.year) + "," + number(t.month) + "," + number(t.dayOfWeek) + "," + number(t.day) + "," +
           number(t.hour) + "," + number(t.minute) + "," + number(t.second);
}

SystemTime systemTimeOf(const std::string& text)
{
    // Reading stops at the first field that is missing, and the fields after it keep the defaults
    // of SystemTime; empty text leaves them all at their defaults.
    SystemTime t;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    char comma;
    in >> t.year >> comma >> t.month >> comma >> t.dayOfWeek >> comma >> t.day >> comma >> t.hour >> comma >>
        t.minute >> comma >> t.second;
    return t;
}

// Adds the item as a child of parent, which may be the root, the Displayed node or an Exception;
// in the last case this is the recursive call for a changed occurrence.
void writeItem(xmlNodePtr parent, const MailboxItem& item)
{
    xmlNodePtr node = xmlNewChild(parent, nullptr, BAD_CAST "Item", nullptr);
    set(node, "entryId", item.entryId);
    // Folder 9 is left out, and readItem then keeps the folder a new MailboxItem starts with. That
    // default has to stay 9, or such items would change folder on the next read.
    if (item.folder != 9)
        set(node, "folder", number(item.folder));
    for (const auto& entry : item.props) {
        const PropValue& v = entry.second;
        xmlNodePtr prop = xmlNewChild(node, nullptr, BAD_CAST "Prop", nullptr);
        // Room for "0x", eight digits and the closing zero.
        char tag[11];
        std::snprintf(tag, sizeof tag, "0x%08X", v.tag);
        set(prop, "tag", tag);
        // The type part of the tag picks the one attribute that holds the value; types other than
        // text and binary are stored as a number.
        switch (propType(v.tag)) {
        case PT_STRING8:
        case PT_UNICODE: set(prop, "text", v.text); break;
        case PT_BINARY: set(prop, "hex", hex(v.bytes)); break;
        default: set(prop, "number", number(v.number));
        }
    }
    for (const MailboxItem::Recipient& r : item.recipients) {
        xmlNodePtr recipient = xmlNewChild(node, nullptr, BAD_CAST "Recipient", nullptr);
        set(recipient, "name", r.name);
        set(recipient, "address", r.address);
        set(recipient, "resolved", r.resolved ? "1" : "0");
    }
    for (const auto& user : item.userProps) {
        xmlNodePtr prop = xmlNewChild(node, nullptr, BAD_CAST "User", nullptr);
        set(prop, "name", user.first);
        set(prop, "value", user.second);
    }
    // Exceptions are written below the Pattern node, so those of an item without a pattern are not
    // kept.
    if (!item.hasPattern)
        return;
    const RecurrencePattern& p = item.pattern;
    xmlNodePtr pattern = xmlNewChild(node, nullptr, BAD_CAST "Pattern", nullptr);
    set(pattern, "type", number(p.recurrenceType));
    set(pattern, "interval", number(p.interval));
    set(pattern, "instance", number(p.instance));
    set(pattern, "dayOfWeekMask", number(p.dayOfWeekMask));
    set(pattern, "dayOfMonth", number(p.dayOfMonth));
    set(pattern, "monthOfYear", number(p.monthOfYear));
    set(pattern, "start", number(p.patternStartDate));
    set(pattern, "end", number(p.patternEndDate));
    set(pattern, "startTime", number(p.startTime));
    set(pattern, "duration", number(p.duration));
    set(pattern, "noEndDate", p.noEndDate ? "1" : "0");
    set(pattern, "occurrences", number(p.occurrences));
    // Follows the same rule as the folder: 0x2023 is left out and must remain the default of a new
    // MailboxItem.
    if (item.noEndType != 0x2023)
        set(pattern, "noEndType", number(item.noEndType));
    for (const MailboxItem::Exception& e : item.exceptions) {
        xmlNodePtr exception = xmlNewChild(pattern, nullptr, BAD_CAST "Exception", nullptr);
        set(exception, "original", number(e.originalDate));
        set(exception, "deleted", e.deleted ? "1" : "0");
        if (e.changed)
            writeItem(exception, *e.changed);
    }
}

std::shared_ptr<MailboxItem> readItem(xmlNodePtr node)
{
    auto item = std::make_shared<MailboxItem>();
    item->entryId = get(node, "entryId");
    const std::string folder = get(node, "folder");
    if (!folder.empty())
        item->folder = parse<int>(folder);
    for (xmlNodePtr child = node->children; child; child = child->next) {
        if (is(child, "Prop")) {
            PropValue v;
            v.tag = static_cast<uint32_t>(std::stoul(get(child, "tag"), nullptr, 16));
            // All three forms are read whatever the tag's type. The two that writeItem left out
            // come back as empty text, no bytes or 0.
            v.text = get(child, "text");
            v.bytes = unhex(get(child, "hex"));
            v.number = parse<int64_t>(get(child, "number"));
            // Keyed by the full tag, type included, so a repeated tag replaces the earlier value.
            item->props[v.tag] = v;
        } else if (is(child, "Recipient")) {
            item->recipients.push_back({get(child, "name"), get(child, "address"), get(child, "resolved") == "1"});
        } else if (is(child, "User")) {
            item->userProps[get(child, "name")] = get(child, "value");
        } else if (is(child, "Pattern")) {
            item->hasPattern = true;
            RecurrencePattern& p = item->pattern;
            p.recurrenceType = parse<int32_t>(get(child, "type"));
            p.interval = parse<int32_t>(get(child, "interval"));
            p.instance = parse<int32_t>(get(child, "instance"));
            p.dayOfWeekMask = parse<int32_t>(get(child, "dayOfWeekMask"));
            p.dayOfMonth = parse<int32_t>(get(child, "dayOfMonth"));
            p.monthOfYear = parse<int32_t>(get(child, "monthOfYear"));
            p.patternStartDate = parse<double>(get(child, "start"));
            p.patternEndDate = parse<double>(get(child, "end"));
            p.startTime = parse<double>(get(child, "startTime"));
            p.duration = parse<int32_t>(get(child, "duration"));
            p.noEndDate = get(child, "noEndDate") == "1";
            p.occurrences = parse<int32_t>(get(child, "occurrences"));
            const std::string noEndType = get(child, "noEndType");
            if (!noEndType.empty())
                item->noEndType = parse<uint32_t>(noEndType);
            for (xmlNodePtr e = child->children; e; e = e->next) {
                if (!is(e, "Exception"))
                    continue;
                MailboxItem::Exception exception;
                exception.originalDate = parse<double>(get(e, "original"));
                exception.deleted = get(e, "deleted") == "1";
                // A deleted occurrence normally has no Item inside, and changed then stays null;
                // callers test it before use.
                for (xmlNodePtr changed = e->children; changed; changed = changed->next)
                    if (is(changed, "Item"))
                        exception.changed = readItem(changed);
                item->exceptions.push_back(exception);
            }
        }
    }
    return item;
}
}

bool MailboxFile::load(const std::string& path)
{
    return MailboxCache::load(path, *this);
}

bool MailboxFile::store(const std::string& path)
{
    return MailboxCache::store(path, *this);
}

// Puts a copy in the item's place and returns the copy, so holders of the old pointer keep seeing
// the old state. The copy is shallow: changed items inside exceptions are still shared with the
// old one and need a copy of their own before a change. Null when no item has the id.
std::shared_ptr<MailboxItem> MailboxFile::edit(const std::string& entryId)
{
    const std::shared_ptr<MailboxItem> found = find(entryId);
    for (auto& item : items)
        if (found && item == found)
            return item = std::make_shared<MailboxItem>(*item);
    return nullptr;
}

// Starts from an empty mailbox, so nothing of the former content survives, even on failure. A file
// that cannot be opened counts as a new, empty mailbox and gives true; one that opens but is not
// XML with a Mailbox root gives false.
bool MailboxFile::read(const std::string& path)
{
    *this = MailboxFile();
    if (std::FILE* probe = std::fopen(path.c_str(), "rb"))
        std::fclose(probe);
    else
        return true;
    // write saves with indentation; dropping blank nodes keeps those line breaks out of the tree.
    // The parser is also barred from the network.
    Doc doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS), xmlFreeDoc);
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root || !is(root, "Mailbox"))
        return false;
    nowUtc = parse<int64_t>(get(root, "nowUtc"));
    profileId = get(root, "profileId");
    offline = get(root, "offline") == "1";
    failAdvise = get(root, "failAdvise") == "1";
    busyAnswers = parse<int>(get(root, "busyAnswers"));
    failSave = get(root, "failSave") == "1";
    currentUser11 = get(root, "currentUser11");
    currentUser19 = get(root, "currentUser19");
    lastEntryNumber = parse<uint64_t>(get(root, "lastEntryNumber"));
    for (xmlNodePtr node = root->children; node; node = node->next) {
        if (is(node, "Zone")) {
            hasZone = true;
            zone.bias = parse<int32_t>(get(node, "bias"));
            zone.standardBias = parse<int32_t>(get(node, "standardBias"));
            zone.daylightBias = parse<int32_t>(get(node, "daylightBias"));
            zone.standardDate = systemTimeOf(get(node, "standardDate"));
            zone.daylightDate = systemTimeOf(get(node, "daylightDate"));
        } else if (is(node, "Address")) {
            addressList[get(node, "name")] = get(node, "address");
        } else if (is(node, "Name")) {
            names[get(node, "key")] = parse<uint16_t>(get(node, "id"));
        } else if (is(node, "Item")) {
            items.push_back(readItem(node));
        } else if (is(node, "Displayed")) {
            // The order of the children carries meaning: an activation is kept as the number of
            // items shown before it. Item, ExplorerActivated, Item gives two displayed items and
            // the activation 1.
            for (xmlNodePtr shown = node->children; shown; shown = shown->next)
                if (is(shown, "Item"))
                    displayed.push_back(readItem(shown));
                else if (is(shown, "ExplorerActivated"))
                    explorerActivations.push_back(displayed.size());
        }
    }
    // A file of an older stand-in keeps no number: the ids its items hold
    // are at least not given out again.
    lastEntryNumber = std::max({lastEntryNumber, highestEntryNumber(items), highestEntryNumber(displayed)});
    return true;
}

bool MailboxFile::write(const std::string& path)
{
    // The items' recurrence properties were written when they were stored.
    Doc doc(xmlNewDoc(BAD_CAST "1.0"), xmlFreeDoc);
    xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "Mailbox");
    // From here the document owns the root and all nodes added below it, and Doc frees them
    // together.
    xmlDocSetRootElement(doc.get(), root);
    set(root, "nowUtc", number(nowUtc));
    set(root, "profileId", profileId);
    if (lastEntryNumber > 0)
        set(root, "lastEntryNumber", number(lastEntryNumber));
    if (offline)
        set(root, "offline", "1");
    if (failAdvise)
        set(root, "failAdvise", "1");
    if (busyAnswers > 0)
        set(root, "busyAnswers", number(busyAnswers));
    if (failSave)
        set(root, "failSave", "1");
    if (!currentUser11.empty() || !currentUser19.empty()) {
        set(root, "currentUser11", currentUser11);
        set(root, "currentUser19", currentUser19);
    }
    if (hasZone) {
        xmlNodePtr node = xmlNewChild(root, nullptr, BAD_CAST "Zone", nullptr);
        set(node, "bias", number(zone.bias));
        set(node, "standardBias", number(zone.standardBias));
        set(node, "daylightBias", number(zone.daylightBias));
        set(node, "standardDate", systemTimeText(zone.standardDate));
        set(node, "daylightDate", systemTimeText(zone.daylightDate));
    }
    for (const auto& entry : addressList) {
        xmlNodePtr node = xmlNewChild(root, nullptr, BAD_CAST "Address", nullptr);
        set(node, "name", entry.first);
        set(node, "address", entry.second);
    }
    for (const auto& name : names) {
        xmlNodePtr node = xmlNewChild(root, nullptr, BAD_CAST "Name", nullptr);
        set(node, "key", name.first);
        set(node, "id", number(name.second));
    }
    for (const auto& item : items)
        writeItem(root, *item);
    if (!displayed.empty() || !explorerActivations.empty()) {
        xmlNodePtr shown = xmlNewChild(root, nullptr, BAD_CAST "Displayed", nullptr);
        // In the order they came: an activation before the items shown after it.
        size_t activation = 0;
        // Runs one step past the last item so that activations after it are written too. With two
        // items and the activation 1, the steps write the first item, then the activation, then
        // the second item.
        for (size_t i = 0; i <= displayed.size(); ++i) {
            for (; activation < explorerActivations.size() && explorerActivations[activation] <= i; ++activation)
                xmlNewChild(shown, nullptr, BAD_CAST "ExplorerActivated", nullptr);
            if (i < displayed.size())
                writeItem(shown, *displayed[i]);
        }
    }
    // Saved beside the target and renamed over it only after a complete save, so a failed save
    // leaves the existing file as it was.
    const std::string temporary = path + ".new";
    return xmlSaveFormatFileEnc(temporary.c_str(), doc.get(), "UTF-8", 1) >= 0 &&
           std::rename(temporary.c_str(), path.c_str()) == 0;
}

// The number is raised before use, so the first id holds 1, and ids already taken by an item are
// skipped. Because the counter is saved with the mailbox, the id of a deleted item is not handed
// out again. After 25 the next id ends in 1A.
std::string MailboxFile::newEntryId()
{
    for (;;) {
        // 14 prefix characters, 18 digits and the closing zero.
        char id[33];
        std::snprintf(id, sizeof id, "%s%018" PRIX64, kEntryIdPrefix, ++lastEntryNumber);
        if (!find(id))
            return id;
    }
}

// Case does not matter in the id. The result is the stored item itself, shared with other holders,
// so changes should go through edit; null when there is none.
std::shared_ptr<MailboxItem> MailboxFile::find(const std::string& entryId) const
{
    // Ids are stored in upper case: compared whole first, a large mailbox
    // is searched quickly.
    std::string upper = entryId;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& item : items)
        if (item->entryId == upper)
            return item;
    // Reached when no stored id equals the upper case form, as for an id read from the file in
    // lower case. The size test must come first, since std::equal reads as many characters from
    // the item's id as entryId has.
    for (const auto& item : items)
        if (item->entryId.size() == entryId.size() &&
            std::equal(entryId.begin(), entryId.end(), item->entryId.begin(),
                       [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
            return item;
    return nullptr;
}

uint16_t MailboxFile::nameId(const std::string& key, bool create)
{
    const auto found = names.find(key);
    if (found != names.end())
        return found->second;
    if (!create)
        return 0;
    // Ids count up from 0x8000, where MAPI's named properties begin, so the third name gets 0x8002
    // and 0 is free to mean unknown. They stay unique as long as names are not removed from the
    // table.
    const uint16_t id = static_cast<uint16_t>(0x8000 + names.size());
    names[key] = id;
    return id;
}

// Looks the name up first and writes the mailbox only for a new name. tag is set just on success,
// and with type 0, so the caller has to supply the property type.
HResult MailboxFile::namedTag(const std::string& path, const std::string& key, bool create, uint32_t& tag)
{
    uint16_t id = 0;
    bool known = false;
    const bool read = MailboxCache::peek(path, [&](const MailboxFile& file) {
        const auto found = file.names.find(key);
        known = found != file.names.end();
        id = known ? found->second : 0;
    });
    if (!read)
        return E_FAIL_RESULT;
    // A new name is stored at once; a known one is only looked up.
    if (!known && create &&
        !MailboxCache::update(path, [&](MailboxFile& file) { return (id = file.nameId(key, true)) != 0; }))
        return E_FAIL_RESULT;
    // Still 0 when the name is unknown and create is false.
    if (!id)
        return NOT_FOUND_RESULT;
    tag = propTag(id, 0);
    return S_OK_RESULT;
}

// "#" marks a numbered name and ":" a text one, so number 5 and the text "5" in the same set get
// different keys. Both forms are saved in the file, and a change to them would orphan the names
// stored there.
std::string MailboxFile::nameKey(const PropertySet& set, uint32_t number)
{
    return hex(std::vector<uint8_t>(set.begin(), set.end())) + "#" + std::to_string(number);
}

std::string MailboxFile::nameKey(const PropertySet& set, const std::string& name)
{
    return hex(std::vector<uint8_t>(set.begin(), set.end())) + ":" + name;
}

// Derives the item's recurring flag and recurrence blob from its pattern and exceptions. It must
// run after these change, as write saves the properties as they stand. It may add entries to
// names, so it has to be called on the mailbox that holds the item.
void MailboxFile::writeRecurrence(MailboxItem& item)
{
    const uint16_t recurring = nameId(nameKey(PropertySets::kAppointment, PropertySets::kRecurring), true);
    PropValue flag;
    flag.tag = propTag(recurring, PT_BOOLEAN);
    flag.number = item.hasPattern ? 1 : 0;
    item.props[flag.tag] = flag;
    const uint16_t id = nameId(nameKey(PropertySets::kAppointment, PropertySets::kRecurrence), true);
    // An item that stops recurring must lose its old blob, while its flag stays, set to 0.
    if (!item.hasPattern) {
        item.props.erase(propTag(id, PT_BINARY));
        return;
    }
    // Works on a copy, so item.pattern is untouched. The item's own exceptions replace the
    // pattern's, passing on the date and whether the occurrence was deleted, but no changed
    // appointment.
    RecurrencePattern pattern = item.pattern;
    pattern.exceptions.clear();
    for (const MailboxItem::Exception& e : item.exceptions)
        pattern.exceptions.push_back(AppointmentException{e.originalDate, e.deleted, nullptr});
    PropValue blob;
    blob.tag = propTag(id, PT_BINARY);
    blob.bytes = RecurrenceBlob::write(pattern, item.noEndType);
    item.props[blob.tag] = blob;
}

}
