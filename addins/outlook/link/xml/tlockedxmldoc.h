#pragma once
#include "link/base/tlock.h"
#include "link/xml/txmldoc.h"
#include "link/xml/txmlfile.h"

namespace wexmar {

// A document with a lock of its own, held by every operation for its whole
// run; lock() hands it out to a caller that needs several operations at once.
// The lock belongs to the object: two documents over one file do not exclude
// each other.
class TLockedXMLDoc : public TXMLDoc
{
public:
    // The lock is named after the document.
    explicit TLockedXMLDoc(const std::string& name);
    // A document kept in the file; the lock is named after its path.
    explicit TLockedXMLDoc(std::unique_ptr<TXMLFile> file);
    // A copy of the node; the lock is named "doc fragment".
    explicit TLockedXMLDoc(xmlNodePtr node);

    Holder lock() override;

protected:
    std::shared_ptr<TXMLDoc> makeCopy(xmlNodePtr node) override;
    std::shared_ptr<TXMLDoc> makeEmpty(const std::string& name) override;
    bool skipsLeadingText() const override { return true; }

private:
    TLock _lock;
};

}
