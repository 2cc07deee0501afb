/*
 * Keeps ids of deleted items in an XML file, one file per kind. The constructor takes the
 * process-wide lock and picks the path; the methods then read or rewrite the whole list under that
 * lock. Holding it for the object's lifetime keeps another thread from changing the file between a
 * GetAll and the Clear that follows on the same object.
 */
#include "host/deleteditems.h"

#include "host/productfolder.h"
#include "link/xml/tlockedxmldoc.h"
#include "link/xml/tserialxml.h"
#include "link/xml/txmlfile.h"

#include <unistd.h>

#include <memory>

namespace wexmar {

namespace {
TLock& deletedItemsLock()
{
    static TLock lock("deletedItems");
    return lock;
}
// Made when the library is loaded, as the lock's first user may be any thread.
const TLock& g_madeAtLoad = deletedItemsLock();

class ItemList : public TSerialXML::List<TSerialXML::String>
{
public:
    ItemList() : List("Items", "Item") {}
};

// A file that is there but cannot be read is left alone: rewriting it would
// lose the ids it holds.
bool usable(const std::string& path)
{
    // An empty path fails the check, and a missing file passes it.
    return !path.empty() && (::access(path.c_str(), F_OK) != 0 || ::access(path.c_str(), R_OK) == 0);
}

std::unique_ptr<TLockedXMLDoc> open(const std::string& path)
{
    return std::make_unique<TLockedXMLDoc>(std::make_unique<TXMLFile>(path));
}
}

DeletedItems::DeletedItems(int kind) : _hold(deletedItemsLock())
{
    (void)g_madeAtLoad;
    const std::string folder = ProductFolder::path(true);
    // Any kind other than Contacts selects the appointments file.
    if (!folder.empty())
        _path = folder + (kind == Contacts ? "/deletedcontacts.xml" : "/deletedappointments.xml");
}

DeletedItems::~DeletedItems() = default;

void DeletedItems::Add(const std::string& id)
{
    if (!usable(_path))
        return;
    auto document = open(_path);
    ItemList items;
    // The stored ids are read first because the write below replaces the whole list.
    TSerialXML::fromMessage(items, *document, "/");
    TSerialXML::String item("Item");
    item = id;
    items.addCopy(item);
    TSerialXML::toMessage(items, *document, "/");
}

void DeletedItems::GetAll(std::set<std::string>& ids)
{
    if (!usable(_path))
        return;
    auto document = open(_path);
    ItemList items;
    TSerialXML::fromMessage(items, *document, "/");
    // The set drops duplicates and keeps what the caller already had in it.
    for (size_t i = 0; i < items.size(); ++i)
        ids.insert(items.at(i).get());
}

void DeletedItems::Clear()
{
    if (!usable(_path))
        return;
    auto document = open(_path);
    // Writes an empty list instead of removing the file.
    TSerialXML::toMessage(ItemList(), *document, "/");
}

}
