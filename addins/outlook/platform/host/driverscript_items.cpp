// The user's changes to the mailbox in a driver script.
#include "platform/host/driverscript.h"

#include "platform/mailboxdriver.h"

#include <sstream>

namespace wexmar {

namespace {
// "-" stands for an empty word.
std::string word(std::istream& in)
{
    // With no word left, text is empty as for "-", but the stream is marked as failed, which is
    // how callers tell the two apart.
    std::string text;
    in >> text;
    return text == "-" ? std::string() : text;
}

bool readContact(std::istream& in, MailboxDriver::Contact& contact)
{
    contact.firstName = word(in);
    contact.lastName = word(in);
    contact.emails[0].address = word(in);
    // A failed stream stays failed, so one check covers all three words. "Ann - x" gives an empty
    // last name; "Ann x" lacks a word and is refused.
    return !in.fail();
}

bool readAppointment(std::istream& in, MailboxDriver::Appointment& appointment)
{
    // Both times must be whole numbers. The subject is the rest of the line and may be missing.
    if (!(in >> appointment.startUtc >> appointment.endUtc))
        return false;
    std::getline(in >> std::ws, appointment.subject);
    return true;
}
}

// Each branch reads its words from the one stream, in order. False sends runCommand on to its
// remaining branches and, if none fits, to the warning.
bool DriverScript::runItemCommand(MailboxDriver& driver, const std::string& command, const std::string& argument)
{
    std::istringstream in(argument);
    std::string id;
    if (command == "clock") {
        int64_t now = 0;
        if (!(in >> now))
            return false;
        // Setting the clock concerns no single item, so no event is fired.
        driver.setClock(now);
        return true;
    }
    if (command == "add-contact" || command == "add-appointment") {
        MailboxDriver::Contact contact;
        MailboxDriver::Appointment appointment;
        // Only the structure that fits the command is filled; the other stays unused.
        if (command == "add-contact" ? !readContact(in, contact) : !readAppointment(in, appointment))
            return false;
        id = command == "add-contact" ? driver.addContact(contact) : driver.addAppointment(appointment);
        if (id.empty())
            return false;
        LOG4CXX_INFO(_logger, "added item " << id);
        _application.FireItemEvent(id, ItemEventHub::Added);
        return true;
    }
    if (command == "change-contact" || command == "change-appointment") {
        MailboxDriver::Contact contact;
        MailboxDriver::Appointment appointment;
        // The id is read first, as the readers go on from where the stream then stands: in
        // "change-appointment 7 100 200 Lunch", 7 is the id and 100 the start.
        if (!(in >> id) ||
            (command == "change-contact" ? !readContact(in, contact) : !readAppointment(in, appointment)))
            return false;
        // The event follows only a change the driver accepted, so followers are not told of one it
        // refused.
        if (command == "change-contact" ? !driver.changeContact(id, contact) : !driver.changeAppointment(id, appointment))
            return false;
        LOG4CXX_INFO(_logger, "changed item " << id);
        _application.FireItemEvent(id, ItemEventHub::Changed);
        return true;
    }
    if (command == "delete-item" && (in >> id)) {
        // The folder it leaves hears of it while it is still there.
        _application.FireItemEvent(id, ItemEventHub::Removed);
        std::string moved;
        if (!driver.deleteItem(id, moved))
            return false;
        // An empty moved means the item is gone for good. Otherwise it lives on under a new id,
        // and followers of the folder it is now in are told of an added item by that id.
        if (moved.empty()) {
            LOG4CXX_INFO(_logger, "removed item " << id);
            return true;
        }
        LOG4CXX_INFO(_logger, "moved item " << id << " to " << moved);
        _application.FireItemEvent(moved, ItemEventHub::Added);
        return true;
    }
    return false;
}

}
