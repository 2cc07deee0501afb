/*
 * Gives tests an add-in that is connected, has its folder sinks in place and has finished its
 * handshake, with the mailbox clock fixed at 1900000000. Helpers write items straight into the
 * mailbox through a driver made for each call, and fire() then announces an id as an item event,
 * so writing and announcing are separate steps. What the add-in did about it is read back with
 * calls().
 */
#pragma once
// The add-in logged on to a stand-in mailbox with a scripted runtime.
#include "addinfixture.h"

#include "host/deleteditems.h"
#include "host/load/initialload.h"
#include "platform/propertysets.h"

#include "twaituntil.h"

#include <cctype>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace wexmar {
namespace test {

// The requests the runtime heard, as "<method> <path below the session>".
inline std::vector<std::string> callsOf(RuntimeOfTest& runtime)
{
    std::vector<std::string> calls;
    // The optional group drops the session part: Type="/Session/s1/Contacts/AddIn" Method="POST"
    // becomes "POST Contacts/AddIn". A path outside a session keeps its leading slash, which is
    // how the handshake is recognised and left out.
    static const std::regex part("Type=\"(?:/Session/[^/\"]*/)?([^\"]*)\" Method=\"([A-Z]+)\"");
    for (const std::string& request : runtime.sent()) {
        std::smatch m;
        if (std::regex_search(request, m, part) && m[1].str() != "/Handshake")
            calls.push_back(m[2].str() + " " + m[1].str());
    }
    return calls;
}

inline std::string lower(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, which a plain char may hold,
    // hence the cast.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The add-in logged on to the mailbox at the mailbox's clock, its folder
// sinks advised, the runtime up.
class OnlineAddin : public AddinOnMailbox
{
protected:
    void SetUp() override
    {
        AddinOnMailbox::SetUp();
        MailboxDriver(mailbox).setClock(1900000000);
        makeAddin(true);
        ASSERT_EQ(S_OK_RESULT, addin->OnConnection(application.get(), Extensibility::AfterStartup));
        addin->SetupFolderEventHandlers();
        ASSERT_EQ(3u, addin->folderSinkCount());
        // The handshake reaches the runtime in its own time; waiting for it keeps a test from
        // starting before the connection is made.
        ASSERT_TRUE(waitUntil([&] { return runtime->heard("Handshake") == 1; }));
    }
    void TearDown() override
    {
        // The flag outlives the fixture. Left set by a test, it would make the sinks drop changes
        // in the next one.
        initialLoadRunning.store(false);
        AddinOnMailbox::TearDown();
    }
    std::vector<std::string> calls() { return callsOf(*runtime); }
    // A meeting of the runtime's, "Plan", an hour from the mailbox's clock.
    static TMeeting plan(const std::string& eventId)
    {
        TMeeting meeting;
        meeting.summary.set("Plan");
        meeting.eventID.set(eventId);
        meeting.timeslot.start.set("1900003600");
        meeting.timeslot.end.set("1900007200");
        return meeting;
    }
    std::string addContact(const std::string& address)
    {
        MailboxDriver::Contact contact;
        contact.firstName = "Bo";
        contact.lastName = "Smith";
        contact.emails[0].address = address;
        return MailboxDriver(mailbox).addContact(contact);
    }
    // A negative response leaves the response status unwritten; zero or more is stored through the
    // session and saved.
    std::string addAppointment(int response = -1)
    {
        MailboxDriver::Appointment a;
        a.subject = "Talk";
        a.startUtc = 1900003600;
        a.endUtc = 1900007200;
        const std::string id = MailboxDriver(mailbox).addAppointment(a);
        if (response >= 0) {
            std::shared_ptr<MailItem> item = application->GetSession().GetItemFromID(id);
            uint32_t tag = 0;
            item->Properties().namedTag(PropertySets::kAppointment, PropertySets::kResponseStatus, true, tag);
            PropValue value;
            // A MAPI property tag holds the type in its low 16 bits, so the type is joined to the
            // id found for the name.
            value.tag = tag | PT_LONG;
            value.number = response;
            item->Properties().setProp(value);
            item->Save();
        }
        return id;
    }
    // The item moved to Deleted Items; its new id.
    std::string deleteItem(const std::string& id)
    {
        std::string moved;
        EXPECT_TRUE(MailboxDriver(mailbox).deleteItem(id, moved));
        return moved;
    }
    std::set<std::string> stored(int kind)
    {
        std::set<std::string> ids;
        DeletedItems(kind).GetAll(ids);
        return ids;
    }
    void fire(const std::string& id, ItemEventHub::Kind kind) { application->FireItemEvent(id, kind); }
};

}
}
