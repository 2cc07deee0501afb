// The add-in's own client of the runtime, driven one step per run:
//   addindriver <port offset> <e-mail> <password> <step> [argument]
// Steps: login (twice, prints "SESSION <first> <second>"), events (a bulk
// upload with progress 4 of 10), init, contacts (a bulk upload), put (one
// appointment's events replaced), delbyemail <address>, unknown (a contact
// sent with session 999), hold (the add-in's presence lock until killed),
// command <url> <body> (a command to the add-in as the runtime sends it, on
// the add-in's pipe; its answer goes to the runtime).
// Every step but login and hold prints "OK" or "FAIL"; unknown prints the
// answer's status word.
#include "client/tcliruntimeaddin.h"
#include "client/tifruntimeaddin.h"
#include "link/records/tsharedrecords.h"
#include "link/transport/taddinchannels.h"
#include "link/transport/tests/scriptedruntime.h"
#include "platform/tnamedlock.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>


namespace {

using namespace wexmar;
using Events = TIfRuntimeAddin::Events;

// Appends one event of an hour.
void addEvent(Events& events, const std::string& srcId, int start)
{
    events.resize(1);
    wexmar::TCalendarEvent& event = events.at(events.size() - 1);
    event.srcID = srcId;
    event.dtStart.set(start);
    event.dtEnd.set(start + 3600);
}

void addContact(wexmar::TContactList& contacts, const std::string& srcId, const std::string& address)
{
    contacts.resize(1);
    wexmar::TContact& contact = contacts.at(contacts.size() - 1);
    contact.firstName = "Eve";
    contact.lastName = srcId;
    contact.email.pri = address;
    contact.srcID.set(srcId);
}

std::string sessionOf(wexmar::TCliRuntimeAddin& client, const std::string& email, const std::string& password)
{
    TZorbelTokenField token;
    if (!client.sendAndRead(TIfRuntimeAddin::login(email, password), token))
        return std::string();
    return token.get();
}

int report(bool ok)
{
    std::cout << (ok ? "OK" : "FAIL") << std::endl;
    return ok ? 0 : 1;
}

}

int main(int argc, char** argv)
{
    using namespace wexmar;
    if (argc < 5) {
        std::cerr << "usage: addindriver <port offset> <e-mail> <password> <step> [argument]" << std::endl;
        return 2;
    }
    const std::string step = argv[4];
    if (step == "hold") {
        TNamedLock lock(channels::kAddinLock);
        if (!lock.tryAcquire())
            return 1;
        std::cout << "HOLDING" << std::endl;
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (step == "command" && argc == 7) {
        const std::string message = std::string("<TMsg><TReq Type=\"") + argv[5] + "\" Method=\"POST\">" + argv[6] +
                                    "</TReq><Client>addindriver</Client></TMsg>";
        return report(test::pipeSend(channels::kCommandPipe, message));
    }
    TCliRuntimeAddin client(std::atoi(argv[1]));
    if (!client.Initialize())
        return 1;
    client.Start();
    client.markUp();
    const std::string email = argv[2];
    const std::string password = argv[3];
    const std::string session = sessionOf(client, email, password);
    if (step == "login") {
        std::cout << "SESSION " << session << " " << sessionOf(client, email, password) << std::endl;
        return session.empty() ? 1 : 0;
    }
    if (session.empty())
        return report(false);
    if (step == "events") {
        Events events("Events", "Event");
        addEvent(events, "apptA", 1900000000);
        addEvent(events, "apptA", 1900086400);
        addEvent(events, "apptB", 1900003600);
        return report(client.sendAndCheck(TIfRuntimeAddin::addCalendarEventsBulk(session, events, 10, 4)));
    }
    if (step == "init")
        return report(client.sendAndCheck(TIfRuntimeAddin::initComplete(session)));
    if (step == "contacts") {
        wexmar::TContactList contacts;
        addContact(contacts, "src-1", "eve@example.com");
        addContact(contacts, "src-2", "eve@example.com.au");
        return report(client.sendAndCheck(TIfRuntimeAddin::addContacts(session, contacts, 2, 2)));
    }
    if (step == "put") {
        Events events("Events", "Event");
        addEvent(events, "apptA", 1900172800);
        return report(client.sendAndCheck(TIfRuntimeAddin::updateCalendarEvents(session, "apptA", events, false)));
    }
    if (step == "delbyemail" && argc == 6) {
        wexmar::TContact contact;
        contact.email.pri = argv[5];
        return report(client.sendAndCheck(TIfRuntimeAddin::deleteContactByEmail(session, contact)));
    }
    if (step == "unknown") {
        wexmar::TContactList contacts;
        addContact(contacts, "src-9", "nobody@example.com");
        std::shared_ptr<wexmar::TXMLDoc> answer = client.sendRequest(TIfRuntimeAddin::addContact("999", contacts.at(0)));
        std::cout << (answer ? answer->getAttribute("/TMsg/*[1]", "Status") : std::string("NONE")) << std::endl;
        return answer ? 0 : 1;
    }
    std::cerr << "unknown step " << step << std::endl;
    return 2;
}
