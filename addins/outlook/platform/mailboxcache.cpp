#include "platform/mailboxcache.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

namespace wexmar {

namespace {
// What a file is on disk: changed by anyone else, it is read again.
struct Identity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;

    bool operator==(const Identity& other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
               modifiedNs == other.modifiedNs;
    }
};

Identity identityOf(const std::string& path)
{
    Identity identity;
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return identity;
    identity.exists = true;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.modifiedNs = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return identity;
}

struct Entry
{
    MailboxFile file;
    // The file on disk as this process last read or wrote it.
    Identity disk;
    // Stored here but not yet written.
    bool dirty = false;
};

std::mutex cacheMutex;
// Guarded by cacheMutex.
std::map<std::string, Entry> entries;
int openBatches = 0;

bool write(const std::string& path, Entry& entry)
{
    const bool written = entry.file.write(path);
    entry.dirty = false;
    entry.disk = identityOf(path);
    return written;
}
}

MailboxCache::Batch::Batch()
{
    std::lock_guard<std::mutex> guard(cacheMutex);
    ++openBatches;
}

MailboxCache::Batch::~Batch()
{
    std::lock_guard<std::mutex> guard(cacheMutex);
    if (--openBatches > 0)
        return;
    for (auto& entry : entries)
        if (entry.second.dirty)
            write(entry.first, entry.second);
}

// The entry of the path, read when needed; null when the file cannot be read.
// Called under cacheMutex.
static Entry* current(const std::string& path)
{
    auto found = entries.find(path);
    if (found != entries.end() && !found->second.dirty && !(identityOf(path) == found->second.disk))
        found = (entries.erase(found), entries.end());
    if (found == entries.end()) {
        Entry entry;
        entry.disk = identityOf(path);
        if (!entry.file.read(path))
            return nullptr;
        found = entries.emplace(path, std::move(entry)).first;
    }
    return &found->second;
}

bool MailboxCache::load(const std::string& path, MailboxFile& file)
{
    std::lock_guard<std::mutex> guard(cacheMutex);
    Entry* entry = current(path);
    if (entry)
        file = entry->file;
    return entry != nullptr;
}

bool MailboxCache::peek(const std::string& path, const std::function<void(const MailboxFile&)>& look)
{
    std::lock_guard<std::mutex> guard(cacheMutex);
    Entry* entry = current(path);
    if (entry)
        look(entry->file);
    return entry != nullptr;
}

bool MailboxCache::update(const std::string& path, const std::function<bool(MailboxFile&)>& change)
{
    std::lock_guard<std::mutex> guard(cacheMutex);
    Entry* entry = current(path);
    if (!entry || !change(entry->file))
        return false;
    entry->dirty = true;
    return openBatches > 0 || write(path, *entry);
}

bool MailboxCache::store(const std::string& path, MailboxFile& file)
{
    std::lock_guard<std::mutex> guard(cacheMutex);
    Entry& entry = entries[path];
    // Only new and replaced items: the others' properties agree already. The
    // old list keeps its items alive, so no new item can have an old address.
    const auto& old = entry.file.items;
    for (size_t i = 0; i < file.items.size(); ++i)
        if (i >= old.size() || old[i] != file.items[i])
            file.writeRecurrence(*file.items[i]);
    entry.file = file;
    entry.dirty = true;
    return openBatches > 0 || write(path, entry);
}

}
