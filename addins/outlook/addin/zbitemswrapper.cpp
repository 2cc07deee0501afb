/*
 * Connects one folder's item collection to handlers that subclasses override. Advise registers
 * three callbacks holding a bare pointer to the wrapper, and the cookie it keeps is the sole
 * record that a subscription exists. An event passes through an OnItem method, which logs it, and
 * through guarded before it reaches the subclass. OnContactDeleted works outside that path: it
 * turns an item into requests to the runtime client and falls back on a stored list.
 */
#include "addin/zbitemswrapper.h"

#include "addin/caddin.h"
#include "client/tcliruntimeaddin.h"
#include "data/itemlink.h"
#include "data/outlookcontact.h"
#include "host/deleteditems.h"

#include <exception>

namespace wexmar {

ZBItemsWrapper::ZBItemsWrapper(CAddin& addin, MailFolder& folder)
    : _items(folder.Items()), _addin(addin), _logger(getLogger("addin.fldr"))
{
}

ZBItemsWrapper::~ZBItemsWrapper()
{
    // The callbacks capture this, so the subscription must not outlive the wrapper.
    Unadvise();
}

HResult ZBItemsWrapper::Advise()
{
    if (!_items)
        return S_OK_RESULT;
    if (advised())
        return E_UNEXPECTED_RESULT;
    ItemCollection::Events events;
    events.added = [this](std::shared_ptr<MailItem> item) { OnItemAdd(std::move(item)); };
    events.changed = [this](std::shared_ptr<MailItem> item) { OnItemChange(std::move(item)); };
    events.removed = [this] { OnItemRemove(); };
    _cookie = _items->Advise(std::move(events));
    // The cookie is the collection's whole answer: 0 equals kNotAdvised, so a refused subscription
    // reads as not advised and a later Advise may try again.
    if (advised())
        return S_OK_RESULT;
    LOG4CXX_ERROR(_logger, "Failed to advise for items events");
    return E_FAIL_RESULT;
}

void ZBItemsWrapper::Unadvise()
{
    if (_items && advised())
        _items->Unadvise(_cookie);
    // Resetting the cookie makes a second Unadvise do nothing, as when the destructor follows an
    // explicit call, and lets Advise subscribe anew.
    _cookie = kNotAdvised;
}

template <class Handler>
void ZBItemsWrapper::guarded(Handler handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        LOG4CXX_ERROR(_logger, "item event failed: " << e.what());
    } catch (...) {
        LOG4CXX_ERROR(_logger, "item event failed");
    }
}

HResult ZBItemsWrapper::OnItemAdd(std::shared_ptr<MailItem> item)
{
    LOG4CXX_INFO(_logger, "on new item start");
    if (item)
        guarded([&] { ItemAdded(item); });
    LOG4CXX_INFO(_logger, "on new item end");
    return S_OK_RESULT;
}

HResult ZBItemsWrapper::OnItemChange(std::shared_ptr<MailItem> item)
{
    LOG4CXX_INFO(_logger, "on item change start");
    if (item)
        guarded([&] { ItemChanged(item); });
    LOG4CXX_INFO(_logger, "on item change end");
    return S_OK_RESULT;
}

HResult ZBItemsWrapper::OnItemRemove()
{
    LOG4CXX_INFO(_logger, "on item remove start");
    guarded([&] { ItemRemoved(); });
    LOG4CXX_INFO(_logger, "on item remove end");
    return S_OK_RESULT;
}

void ZBItemsWrapper::ItemAdded(const std::shared_ptr<MailItem>&) {}

void ZBItemsWrapper::ItemChanged(const std::shared_ptr<MailItem>&) {}

void ZBItemsWrapper::ItemRemoved() {}

void ZBItemsWrapper::OnContactDeleted(const std::shared_ptr<MailItem>& item)
{
    if (!_addin.application())
        return;
    TCliRuntimeAddin& client = _addin.client();
    OutlookContact contact(*_addin.application(), item, &client);
    const std::string srcId = contact.GetSrcId();
    if (srcId.empty())
        return;
    if (client.deleteContact(srcId)) {
        LOG4CXX_INFO(_logger, "contact deleted\n");
        return;
    }
    // Asked after the attempt, because a request that gets no answer marks the runtime down inside
    // deleteContact. Only while it still counts as up are the addresses worth trying.
    if (client.isRuntimeUp()) {
        TContact record;
        contact.toXML(record);
        if (client.deleteContactByEmail(record))
            return;
        LOG4CXX_ERROR(_logger, "error delting by email\n");
        client.setItemLastModTime(LocalNow(_addin.Clock()));
    } else {
        client.setItemLastModTime(LocalNow(_addin.Clock()));
        LOG4CXX_INFO(_logger, "adding to deleted contacts list\n");
    }
    // Reached from both branches: after a failed delete by address and with the runtime down.
    DeletedItems(DeletedItems::Contacts).Add(srcId);
}

}
