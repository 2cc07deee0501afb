#pragma once
#include "log/tloggerptr.h"
#include "platform/itemcollection.h"
#include "platform/mailfolder.h"
#include "platform/mailtypes.h"

#include <memory>

namespace wexmar {

class CAddin;

// The sink of one default folder's item events: no event arrives before
// Advise. Subclasses say what an added, changed or removed item means; what
// they do never reaches the mail client.
class ZBItemsWrapper
{
public:
    static const HResult E_UNEXPECTED_RESULT = static_cast<HResult>(0x8000FFFFu);

    ZBItemsWrapper(CAddin& addin, MailFolder& folder);
    virtual ~ZBItemsWrapper();
    ZBItemsWrapper(const ZBItemsWrapper&) = delete;
    ZBItemsWrapper& operator=(const ZBItemsWrapper&) = delete;

    // S_OK without a collection; E_UNEXPECTED when advised already.
    HResult Advise();
    void Unadvise();
    bool advised() const { return _cookie != kNotAdvised; }

    HResult OnItemAdd(std::shared_ptr<MailItem> item);
    HResult OnItemChange(std::shared_ptr<MailItem> item);
    HResult OnItemRemove();

    // A contact that arrived in Deleted Items: deleted at the runtime by its
    // new source id, else by its addresses; kept for the next
    // synchronisation when neither was accepted.
    void OnContactDeleted(const std::shared_ptr<MailItem>& item);

protected:
    virtual void ItemAdded(const std::shared_ptr<MailItem>& item);
    virtual void ItemChanged(const std::shared_ptr<MailItem>& item);
    virtual void ItemRemoved();

    CAddin& addin() { return _addin; }
    const TLoggerPtr& logger() const { return _logger; }

private:
    static const int kNotAdvised = 0;

    // Runs one handler; a failure in it is logged and goes no further.
    template <class Handler>
    void guarded(Handler handler);

    std::shared_ptr<ItemCollection> _items;
    CAddin& _addin;
    int _cookie = kNotAdvised;
    TLoggerPtr _logger;
};

}
