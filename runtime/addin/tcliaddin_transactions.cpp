/*
 * Decides what becomes of a command between its queueing and its end. Adding a contact starts
 * without a request and builds it in buildRequest; the others carry a ready one. Answer, time-out
 * and destruction then feed back: the goodbye fulfils its promise, and a pending action is cleared
 * on an answer and kept on a time-out.
 */
#include "addin/tcliaddin_transactions.h"

#include "base/ttimings.h"
#include "tables/tcontacttable.h"
#include "xml/tcontact.h"

TCliAddin::AddinTransaction::AddinTransaction(std::unique_ptr<TRequest> request, int64_t timeout)
    : Transaction(std::move(request), timeout)
{
}

TCliAddin::GoodbyeTransaction::GoodbyeTransaction(std::shared_ptr<std::promise<void>> over)
    : AddinTransaction(std::make_unique<Goodbye>(), TTimings::get(TTimings::AddinCommandTimeout)),
      _over(std::move(over))
{
}

// A goodbye dropped unsent gets neither answer nor time-out, so this is what releases whoever
// waits on the future.
TCliAddin::GoodbyeTransaction::~GoodbyeTransaction()
{
    tellOver();
}

void TCliAddin::GoodbyeTransaction::tellOver()
{
    // exchange returns the old value, so just the first of answer, time-out and destruction sets
    // the promise; a second set_value would throw.
    if (!_told.exchange(true))
        _over->set_value();
}

// The id is read before the contact is moved: members are initialised in the order of their
// declaration, and _contactId is declared ahead of _contact.
TCliAddin::AddContactTransaction::AddContactTransaction(TCliAddin& client, const std::string& userId,
                                                        std::unique_ptr<TContact> contact,
                                                        std::shared_ptr<Batch> batch)
    : Transaction(nullptr, TTimings::get(TTimings::AddinCommandTimeout)), _client(client), _userId(userId),
      _contactId(contact->contactID.isPresent() ? contact->contactID.get() : std::string()),
      _contact(std::move(contact)), _batch(std::move(batch))
{
}

std::unique_ptr<TCommandMsgBase> TCliAddin::AddContactTransaction::buildRequest()
{
    // Asking again for each contact of a batch, microseconds apart, costs a
    // path look-up each and can only tell what a slightly later batch would.
    if (_batch && _batch->away)
        return nullptr;
    if (!_client.isAddinPresent()) {
        if (_batch)
            _batch->away = true;
        return nullptr;
    }
    if (!TContactTable(_userId).getSrcId(_contactId).empty())
        return nullptr;
    return std::make_unique<AddContact>(*_contact);
}

void TCliAddin::AddContactTransaction::onTimeout()
{
    LOG4CXX_INFO(_client.logger(), "Timed out waiting for response.");
}

TCliAddin::AddinMarkerTransaction::AddinMarkerTransaction(std::unique_ptr<TRequest> request,
                                                          std::unique_ptr<TPendingAction> action)
    : Transaction(std::move(request), TTimings::get(TTimings::AddinCommandTimeout)), _action(std::move(action))
{
}

void TCliAddin::AddinMarkerTransaction::onResponse(TCommandMsgBase&)
{
    _action->clear();
}

void TCliAddin::AddinMarkerTransaction::onTimeout()
{
    LOG4CXX_DEBUG(logger(), "no answer in time; pending action kept: " << *_action);
}
