#include "addin/zbitemswrapper.h"

namespace wexmar {

ZBItemsWrapper::ZBItemsWrapper(CAddin& addin, MailFolder& folder)
    : _items(folder.Items()), _addin(addin), _logger(getLogger("addin.fldr"))
{
}

ZBItemsWrapper::~ZBItemsWrapper()
{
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
    return advised() ? S_OK_RESULT : E_FAIL_RESULT;
}

void ZBItemsWrapper::Unadvise()
{
    if (_items && advised())
        _items->Unadvise(_cookie);
    _cookie = kNotAdvised;
}

HResult ZBItemsWrapper::OnItemAdd(std::shared_ptr<MailItem> item)
{
    LOG4CXX_INFO(_logger, "on new item start");
    ItemAdded(item);
    LOG4CXX_INFO(_logger, "on new item end");
    return S_OK_RESULT;
}

HResult ZBItemsWrapper::OnItemChange(std::shared_ptr<MailItem> item)
{
    LOG4CXX_INFO(_logger, "on item change start");
    ItemChanged(item);
    LOG4CXX_INFO(_logger, "on item change end");
    return S_OK_RESULT;
}

HResult ZBItemsWrapper::OnItemRemove()
{
    LOG4CXX_INFO(_logger, "on item remove start");
    ItemRemoved();
    LOG4CXX_INFO(_logger, "on item remove end");
    return S_OK_RESULT;
}

void ZBItemsWrapper::ItemAdded(const std::shared_ptr<MailItem>& item)
{
    LOG4CXX_DEBUG(_logger, "item added " << (item ? item->EntryID() : std::string()));
}

void ZBItemsWrapper::ItemChanged(const std::shared_ptr<MailItem>& item)
{
    LOG4CXX_DEBUG(_logger, "item changed " << (item ? item->EntryID() : std::string()));
}

void ZBItemsWrapper::ItemRemoved()
{
    LOG4CXX_DEBUG(_logger, "item removed");
}

}
