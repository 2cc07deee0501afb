#include "addin/synccontext.h"

#include "data/itemlink.h"
#include "data/outlookappointment.h"
#include "data/outlookcontact.h"
#include "host/batches/deletedcontactsbatch.h"
#include "host/batches/deletedeventsbatch.h"
#include "host/deleteditems.h"

#include <set>
#include <utility>

namespace wexmar {

namespace {
// Half a second, in days: a time read back from its stored text differs from
// the item's by rounding only.
const double kMargin = 0.5 / 86400;
}

SyncContext::SyncContext(const TLoggerPtr& logger, double since, HostClock& clock, TCliRuntimeAddin& client,
                         DeletedContactReader readDeleted)
    : _logger(logger),
      _since(since),
      _after(since - kMargin),
      _clock(clock),
      _client(client),
      _readDeleted(std::move(readDeleted)),
      _newEvents(NewEventsBatch::kCapacity, logger, &client),
      _modifiedEvents(ModifiedEventsBatch::kCapacity, logger, &client),
      _newContacts(NewContactsBatch::kCapacity, logger, &client),
      _modifiedContacts(ModifiedContactsBatch::kCapacity, logger, &client)
{
}

void SyncContext::OnAppointment(OutlookAppointment& item)
{
    if (!item.IsModifiedSince(_after) || !item.IsRelevant(LocalNow(_clock)))
        return;
    if (item.IsCreatedSince(_after)) {
        _newEvents.Add();
        item.toXML(&_newEvents.list());
        return;
    }
    _modifiedEvents.Add();
    _modifiedEvents.list().resize(1);
    TCalendarModifiedEvents& entry = _modifiedEvents.list().at(_modifiedEvents.list().size() - 1);
    entry.uid = item.GetItemUid();
    item.toXML(&entry.events);
}

void SyncContext::OnContact(OutlookContact& item)
{
    if (!item.IsModifiedSince(_after) || !item.IsValid())
        return;
    BatchProcessor<TContactList>& batch =
        item.IsCreatedSince(_after) ? static_cast<BatchProcessor<TContactList>&>(_newContacts) : _modifiedContacts;
    batch.Add();
    batch.list().resize(1);
    item.toXML(batch.list().at(batch.list().size() - 1));
}

bool SyncContext::Finish()
{
    // Every batch goes out, whatever the one before answered.
    bool sent = _newContacts.Finish();
    sent = _modifiedContacts.Finish() && sent;
    sent = _newEvents.Finish() && sent;
    sent = _modifiedEvents.Finish() && sent;
    return sent;
}

template <class Batch>
bool SyncContext::SendDeleted(int kind, const std::function<bool(const std::string& id)>& alsoAccepted)
{
    // Held until the list is written back, so no id comes or goes meanwhile.
    DeletedItems stored(kind);
    std::set<std::string> ids;
    stored.GetAll(ids);
    ids.erase(std::string());
    Batch batch(Batch::kCapacity, _logger, &_client);
    for (const std::string& id : ids) {
        batch.Add();
        batch.list().resize(1);
        batch.list().at(batch.list().size() - 1) = id;
    }
    bool sent = batch.Finish();
    // A refused send keeps its ids in the list, which went out again with
    // the later ones: what the list still holds was never accepted.
    std::set<std::string> left;
    for (size_t i = 0; i < batch.list().size(); ++i)
        left.insert(batch.list().at(i).get());
    for (const std::string& id : ids)
        if (!left.count(id) && alsoAccepted && !alsoAccepted(id)) {
            left.insert(id);
            sent = false;
        }
    stored.Clear();
    for (const std::string& id : left)
        stored.Add(id);
    return sent;
}

bool SyncContext::SendDeletedContacts()
{
    return SendDeleted<DeletedContactsBatch>(DeletedItems::Contacts, [this](const std::string& id) {
        TContact record;
        return !_readDeleted || !_readDeleted(id, record) || _client.deleteContactByEmail(record);
    });
}

bool SyncContext::SendDeletedAppointments()
{
    return SendDeleted<DeletedEventsBatch>(DeletedItems::Appointments, nullptr);
}

}
