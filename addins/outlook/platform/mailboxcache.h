#pragma once
#include "platform/mailboxfile.h"

#include <functional>
#include <string>

namespace wexmar {

// The mailbox files of this process, kept in memory: a load parses a file
// only when it changed on disk since this process last read or wrote it, and
// hands out the items it keeps (shared: an item is replaced, not changed, by
// whoever changes it). A store writes the file at once, unless a batch is
// open: then the file is written once, when the last batch ends. The mail
// client's loop opens one for each of its messages.
class MailboxCache
{
public:
    // While one lives, in any thread, stores stay in memory.
    class Batch
    {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    };

    // As MailboxFile::load and MailboxFile::store.
    static bool load(const std::string& path, MailboxFile& file);
    static bool store(const std::string& path, MailboxFile& file);
    // Looks at the process's copy without copying it; false when the file
    // cannot be read.
    static bool peek(const std::string& path, const std::function<void(const MailboxFile&)>& look);
    // Changes the process's copy in place and stores it when change answers
    // true; the change writes the recurrence of the items it adds or
    // replaces. False when the file cannot be read, written or change refused.
    static bool update(const std::string& path, const std::function<bool(MailboxFile&)>& change);
};

}
