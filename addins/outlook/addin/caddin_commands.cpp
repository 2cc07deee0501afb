// The add-in object's operations that change the mail client for the
// runtime, and the two it offers the window wrappers.
#include "addin/caddin.h"

#include "client/tcliruntimeaddin.h"
#include "data/comerror.h"
#include "data/outlookappointment.h"
#include "data/outlookcontact.h"
#include "host/utilities.h"
#include "log/tlogtext.h"
#include "platform/processfinder.h"
#include "platform/programlauncher.h"

namespace wexmar {

// Doubling keeps a quote inside the literal: the id a'b gives [ZorbelID]='a''b'. A caller has to
// test for the empty result before searching, as findByZorbelID does.
std::string CAddin::ZorbelIdFilter(const std::string& id)
{
    if (id.empty())
        return std::string();
    std::string quoted;
    for (char c : id) {
        // Where char is signed, bytes from 0x80 up are negative. Without the cast they would count
        // as below 0x20, and every id with non-ASCII UTF-8 text would be turned away.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::string();
        quoted += c;
        if (c == '\'')
            quoted += c;
    }
    return "[ZorbelID]='" + quoted + "'";
}

// Sets result on both paths, so a caller that gets null can return result as it stands. The
// failure text is logged only when no item was made.
std::shared_ptr<MailItem> CAddin::createItem(int itemType, const char* failure, HResult& result)
{
    std::shared_ptr<MailItem> item = _application ? _application->CreateItem(itemType) : nullptr;
    result = item ? S_OK_RESULT : E_FAIL_RESULT;
    if (!item)
        LOG4CXX_ERROR(_logger, failure);
    return item;
}

// Null stands for an id that cannot be quoted, a folder that could not be opened or no match; the
// caller cannot tell which.
std::shared_ptr<MailItem> CAddin::findByZorbelID(int folderNumber, const std::string& id)
{
    const std::string filter = ZorbelIdFilter(id);
    std::shared_ptr<ItemCollection> items = filter.empty() ? nullptr : GetDefaultItems(folderNumber);
    return items ? items->Find(filter) : nullptr;
}

// The item goes back to the caller beside its wrapper because BookMeeting has to display the item
// itself. _application needs no test before FromMeeting: createItem returns an item only when it
// is set.
std::unique_ptr<OutlookAppointment> CAddin::appointmentFrom(const TMeeting& meeting, std::shared_ptr<MailItem>& item,
                                                            HResult& result)
{
    item = createItem(MailItem::Appointment, "Failed to create appointment item", result);
    if (!item)
        return nullptr;
    if (!item->AsAppointment()) {
        LOG4CXX_ERROR(_logger, "Failed to ger appointment item interface");
        result = E_NOINTERFACE_RESULT;
        return nullptr;
    }
    auto appointment = std::make_unique<OutlookAppointment>(item, Clock(), &client());
    appointment->FromMeeting(*_application, meeting);
    return appointment;
}

int32_t CAddin::BookMeeting(TMeeting& meeting)
{
    HResult result = S_OK_RESULT;
    std::shared_ptr<MailItem> item;
    const std::unique_ptr<OutlookAppointment> appointment = appointmentFrom(meeting, item, result);
    if (!appointment)
        return result;
    // The user sends or discards it; it is not saved here.
    showInFront(*item);
    return S_OK_RESULT;
}

int32_t CAddin::AddCalendarEvent(TMeeting& meeting)
{
    // The runtime repeats the command until it sees an answer.
    if (findByZorbelID(MailFolder::Calendar, meeting.eventID.get())) {
        LOG4CXX_INFO(_logger, "The calendar holds the event " << meeting.eventID.get() << " already");
        return S_OK_RESULT;
    }
    HResult result = S_OK_RESULT;
    std::shared_ptr<MailItem> item;
    std::unique_ptr<OutlookAppointment> made = appointmentFrom(meeting, item, result);
    if (!made)
        return result;
    OutlookAppointment& appointment = *made;
    // Set before Save so that the id is stored with the item; the lookup above finds the event by
    // it when the command is repeated.
    appointment.SetZorbelID(meeting.eventID.get());
    // A failed save or a failed global id only turns the result into E_FAIL_RESULT; the steps that
    // follow still run.
    if (!appointment.Save())
        result = E_FAIL_RESULT;
    if (!appointment.SetGlobalObjectId())
        result = E_FAIL_RESULT;
    // Remembered for CalendarItemsSink::ItemAdded, which takes the id out again when the new item
    // shows up in the folder and then marks its invitations as sent.
    _createdAppointments.insert(appointment.GetGlobalObjectId());
    return result;
}

int32_t CAddin::OpenContactWindow(TContact& contact)
{
    HResult result = S_OK_RESULT;
    std::shared_ptr<MailItem> item =
        createItem(MailItem::Contact, "Failed to create contact  item when open contact window", result);
    if (!item)
        return result;
    // A ComError from wrapping the item or filling it in ends the command with that error's own
    // code, and no window is shown.
    try {
        OutlookContact window(*_application, item, &client());
        window.FromRecord(contact);
    } catch (const ComError& e) {
        LOG4CXX_ERROR(_logger, "Failed to get contact  item interface when open contact window");
        return e.code();
    }
    showInFront(*item);
    return S_OK_RESULT;
}

// Uses _application untested: its callers arrive with an item from createItem, which makes none
// without an application. Without an active explorer the item is simply displayed.
void CAddin::showInFront(MailItem& item)
{
    // The item's window opens in front of the folder view the user is in.
    if (std::shared_ptr<Explorer> explorer = _application->ActiveExplorer())
        explorer->ActivateWindow();
    item.Display();
}

int32_t CAddin::AddContact(TContact& contact)
{
    // Opened before the lookup, although findByZorbelID opens the folder again. A folder that
    // cannot be reached fails here instead of passing for a contact that does not exist yet.
    std::shared_ptr<ItemCollection> items = GetDefaultItems(MailFolder::Contacts);
    if (!items)
        return E_FAIL_RESULT;
    // The runtime repeats the command until it sees an answer: a second one
    // must not make a second contact.
    if (findByZorbelID(MailFolder::Contacts, contact.contactID.get())) {
        LOG4CXX_INFO(_logger, "[Add Contact] The contact " << contact.contactID.get() << " exists already");
        return S_OK_RESULT;
    }
    std::shared_ptr<MailItem> item = items->Add();
    if (!item) {
        LOG4CXX_ERROR(_logger, "[Add Contact] Failed to add contact");
        return E_FAIL_RESULT;
    }
    try {
        OutlookContact added(*_application, item, &client());
        added.FromRecord(contact);
        // Must precede Save, since the check for a repeated command finds the contact by this
        // stored id.
        added.SetZorbelID(contact.contactID.get());
        return added.Save() ? S_OK_RESULT : E_FAIL_RESULT;
    } catch (const ComError& e) {
        LOG4CXX_ERROR(_logger, "[Add Contact] Failed to add contact: " << e.what());
        return E_FAIL_RESULT;
    }
}

int32_t CAddin::SetFreeBusy(TBuddySummaryXML& summary)
{
    const std::string id = summary.contactID.get();
    std::shared_ptr<OutlookContact> contact = FindItemByZorbelID(id);
    // An unknown contact is logged but answered with S_OK_RESULT, so the result does not tell the
    // runtime that nothing was set.
    if (!contact) {
        LOG4CXX_ERROR(_logger, "error finding contact " << TLogText::loggable(id));
        return S_OK_RESULT;
    }
    LOG4CXX_DEBUG(_logger, "setting free busy for " << TLogText::loggable(id) << " to "
                            << TLogText::loggable(summary.freeBusyURL.get()));
    contact->SetField(summary.freeBusyURL.get());
    contact->Save();
    return S_OK_RESULT;
}

// The id is tried as an entry id first, then as a ZorbelID in the Contacts folder. An empty id
// finds nothing, since ZorbelIdFilter makes no filter from it. The entry id lookup is not tied to
// a folder, so the item's type is checked before it is wrapped; a ComError while wrapping also
// gives null.
std::shared_ptr<OutlookContact> CAddin::FindItemByZorbelID(const std::string& id)
{
    std::shared_ptr<MailItem> item = _nameSpace && !id.empty() ? _nameSpace->GetItemFromID(id) : nullptr;
    if (!item)
        item = findByZorbelID(MailFolder::Contacts, id);
    if (!item || item->ItemType() != MailItem::Contact)
        return nullptr;
    try {
        return std::make_shared<OutlookContact>(*_application, item, &client());
    } catch (const ComError&) {
        return nullptr;
    }
}

// Each failing step logs its own message and gives null, so callers need only test the pointer.
// The folder is tested as well as the result code, because a call that succeeds may still leave it
// null.
std::shared_ptr<ItemCollection> CAddin::GetDefaultItems(int folderType)
{
    if (!_nameSpace) {
        LOG4CXX_ERROR(_logger, "Failed to retrieve Namespace object");
        return nullptr;
    }
    std::shared_ptr<MailFolder> folder;
    if (_nameSpace->GetDefaultFolder(folderType, folder) < 0 || !folder) {
        LOG4CXX_ERROR(_logger, "Failed to retrieve DefaultFolder object");
        return nullptr;
    }
    std::shared_ptr<ItemCollection> items = folder->Items();
    if (!items)
        LOG4CXX_ERROR(_logger, "Failed to retrieve Items object");
    return items;
}

HResult CAddin::ShowApplication(bool bringToFront)
{
    const std::string path = Utilities::GetApplicationPath();
    const size_t split = path.find_last_of("\\/");
    const std::string folder = split == std::string::npos ? std::string() : path.substr(0, split + 1);
    const std::string file = split == std::string::npos ? std::string() : path.substr(split + 1);
    HResult result = S_OK_RESULT;
    pid_t running = 0;
    if (folder.empty() || file.empty())
        result = E_FAIL_RESULT;
    else if (!ProcessFinder().Find(file, running)) {
        // By its absolute path and an argument vector: the stored path is
        // never read by a shell.
        if (!ProgramLauncher::Start(path, {"/show"}, folder))
            result = E_FAIL_RESULT;
    } else if (bringToFront) {
        // Reached when the program already runs. With bringToFront false nothing is done then, so
        // CreateZorbelSpace can use the call just to get the program started.
        client().showUI();
    }
    if (result < 0)
        LOG4CXX_ERROR(_logger, "Couldn't bring up Zorbel Application");
    return result;
}

HResult CAddin::CreateZorbelSpace(const TMeeting& meeting)
{
    // The outcome is not used: whether the space was made is decided by the client's answer alone.
    // That answer comes back as 0 or 1, so a failure here is not negative and a caller has to
    // compare with 0.
    ShowApplication(false);
    return client().createZorbelSpace(meeting) ? 0 : 1;
}

}
