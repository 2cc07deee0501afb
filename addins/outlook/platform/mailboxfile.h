#pragma once
#include "platform/mailboxitem.h"
#include "platform/mailtypes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wexmar {

// The content of the stand-in's mailbox file, read and written whole: the
// host's settings, the names of named properties and the items. An item's
// recurrence property is written from its pattern on every store, so the
// property and the pattern always agree.
struct MailboxFile
{
    int64_t nowUtc = 0;
    bool hasZone = false;  // else the process's zone
    TimeZoneInfo zone;
    std::string profileId;
    // The session works offline; advises of events fail.
    bool offline = false;
    bool failAdvise = false;
    // The next so many sorts and reads of contents tables answer busy.
    int busyAnswers = 0;
    // Saves of items fail.
    bool failSave = false;
    // The address book recipients resolve against: name -> address.
    std::map<std::string, std::string> addressList;
    // The current user's texts at positions 11 and 19.
    std::string currentUser11, currentUser19;
    // "<set in hex>#<number>" or "<set in hex>:<name>" -> property id
    std::map<std::string, uint16_t> names;
    std::vector<std::shared_ptr<MailboxItem>> items;
    // The number of the last entry id handed out: ids are never handed out
    // twice, also not those of items moved or removed since.
    uint64_t lastEntryNumber = 0;
    // Items shown in a window of their own, as they were shown; saved or not.
    std::vector<std::shared_ptr<MailboxItem>> displayed;
    // The explorer's activations, each as the number of items shown before it.
    std::vector<size_t> explorerActivations;

    // An empty mailbox when the file is missing; false when it is unreadable.
    // Through the process's copy (MailboxCache): items are shared with it, so
    // an item is changed by replacing it (edit) before a store.
    bool load(const std::string& path);
    bool store(const std::string& path);
    // The file itself, for the cache.
    bool read(const std::string& path);
    bool write(const std::string& path);

    // The item made the file's own copy, to be changed and stored; null
    // when there is none.
    std::shared_ptr<MailboxItem> edit(const std::string& entryId);

    std::shared_ptr<MailboxItem> find(const std::string& entryId) const;
    // An entry id no item has, nor had.
    std::string newEntryId();
    // The id of a name, a new one when create is set; 0 when missing.
    uint16_t nameId(const std::string& key, bool create);
    // The tag (type 0) of a name in the file at path, stored first when new
    // and create is set; NOT_FOUND_RESULT when missing, E_FAIL_RESULT when the
    // file cannot be read or written.
    static HResult namedTag(const std::string& path, const std::string& key, bool create, uint32_t& tag);
    static std::string nameKey(const PropertySet& set, uint32_t number);
    static std::string nameKey(const PropertySet& set, const std::string& name);
    // Writes the recurrence property and the recurring flag from the pattern.
    void writeRecurrence(MailboxItem& item);
};

}
