/*
 * Passes contacts that appear or change in the watched folder to the client through a short-lived
 * OutlookContact.
 */
#include "addin/contactitemssink.h"

#include "addin/caddin.h"
#include "data/outlookcontact.h"
#include "host/load/initialload.h"

namespace wexmar {

void ContactItemsSink::ItemAdded(const std::shared_ptr<MailItem>& item)
{
    if (item->ItemType() != MailItem::Contact || !addin().application())
        return;
    OutlookContact(*addin().application(), item, &addin().client()).Add();
}

void ContactItemsSink::ItemChanged(const std::shared_ptr<MailItem>& item)
{
    // Only changes check the load flag; an added contact is handed on even during a load.
    if (initialLoadRunning.load() || item->ItemType() != MailItem::Contact || !addin().application())
        return;
    OutlookContact(*addin().application(), item, &addin().client()).Update();
}

}
