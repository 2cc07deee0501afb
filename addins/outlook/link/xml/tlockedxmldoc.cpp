/*
 * Adds a real lock to the document class: lock() returns a shared guard that holds the lock until
 * its last owner lets go, and copies are made as locked documents too.
 */
#include "link/xml/tlockedxmldoc.h"

#include "link/base/tlock.h"

namespace wexmar {

TLockedXMLDoc::TLockedXMLDoc(const std::string& name) : TXMLDoc(name), _lock(name) {}

TLockedXMLDoc::TLockedXMLDoc(std::unique_ptr<TXMLFile> file)
    : TXMLDoc(std::move(file)), _lock(store() ? store()->path() : std::string())
{
}

TLockedXMLDoc::TLockedXMLDoc(xmlNodePtr node) : TXMLDoc(node), _lock("doc fragment") {}

TXMLDoc::Holder TLockedXMLDoc::lock()
{
    return std::make_shared<TLockGuard>(_lock);
}

std::shared_ptr<TXMLDoc> TLockedXMLDoc::makeCopy(xmlNodePtr node)
{
    return std::make_shared<TLockedXMLDoc>(node);
}

std::shared_ptr<TXMLDoc> TLockedXMLDoc::makeEmpty(const std::string& name)
{
    return std::make_shared<TLockedXMLDoc>(name);
}

}
