#pragma once
#include "link/base/tbase.h"

#include <set>
#include <string>

namespace wexmar {

// The ids of deleted items the runtime has not heard of yet, kept in the
// user's product folder ("deletedcontacts.xml", "deletedappointments.xml"):
// "Items" with one "Item" per id in the order added, duplicates kept. The
// file is replaced whole at every change. Without a product folder nothing
// is read or written. The process-wide lock "deletedItems" is held while the
// object lives, so a second one on another thread waits.
class DeletedItems
{
public:
    enum Kind { Contacts = 0, Appointments = 1 };

    explicit DeletedItems(int kind);
    ~DeletedItems();
    DeletedItems(const DeletedItems&) = delete;
    DeletedItems& operator=(const DeletedItems&) = delete;

    void Add(const std::string& id);
    // Adds every stored id to the set.
    void GetAll(std::set<std::string>& ids);
    void Clear();

    // "" when there is no product folder.
    const std::string& path() const { return _path; }

private:
    TLockGuard _hold;
    std::string _path;
};

}
