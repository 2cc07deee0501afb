#pragma once
#include "platform/appointmentitem.h"
#include "platform/mailtypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wexmar {

struct MailboxFile;
struct MailboxItem;

// Writes the stand-in's mailbox file for tests: adds, changes and deletes
// appointments, sets the host's clock and zone and the profile's identity.
// Each call reads the file and writes it back whole.
class MailboxDriver
{
public:
    struct Changed
    {
        double originalDate = 0;  // local midnight of the replaced occurrence
        bool deleted = false;
        int64_t startUtc = 0, endUtc = 0;  // seconds since 1970
        std::string subject;
    };
    struct Appointment
    {
        std::string subject;  // UTF-8
        int64_t startUtc = 0, endUtc = 0;
        int32_t busyStatus = 2;
        bool recurring = false;
        RecurrencePattern pattern;  // its exceptions are not used
        // The blob's end type when the pattern has no end.
        uint32_t noEndType = 0x2023;
        std::vector<Changed> exceptions;
        // Written as the 48-byte zone structure when set.
        bool hasOrganizerZone = false;
        TimeZoneInfo organizerZone;
        // Written when not empty; else the add-in makes one for a current item.
        std::vector<uint8_t> globalObjectId;
    };

    struct Email
    {
        std::string type = "SMTP", address, displayName;
    };
    struct Contact
    {
        std::string firstName, middleName, lastName;  // UTF-8
        Email emails[3];
        std::string zorbelId;  // the user property; none when empty
    };

    explicit MailboxDriver(const std::string& path) : _path(path) {}

    // A contact of folder 10; its entry id.
    std::string addContact(const Contact& contact);
    // Many in one write; their entry ids in order, none when the write failed.
    std::vector<std::string> addContacts(const std::vector<Contact>& contacts);

    // The new item's entry id.
    std::string addAppointment(const Appointment& appointment);
    std::vector<std::string> addAppointments(const std::vector<Appointment>& appointments);
    bool changeAppointment(const std::string& entryId, const Appointment& appointment);
    bool deleteAppointment(const std::string& entryId);

    void setClock(int64_t nowUtc);
    void setZone(const TimeZoneInfo& zone);
    // The machine's zone becomes the process's zone again.
    void useProcessZone();
    void setProfileId(const std::string& id);
    void setOffline(bool offline);
    // Later advises of events fail while set.
    void setFailAdvise(bool fail);
    // The next count sorts and reads of contents tables answer busy.
    void setBusyAnswers(int count);
    // Later saves of items fail while set.
    void setFailSave(bool fail);
    // The address book that recipients resolve against.
    void addAddress(const std::string& name, const std::string& address);
    void setCurrentUser(const std::string& text11, const std::string& text19);
    // Sets or replaces a user property of an item.
    bool setUserProperty(const std::string& entryId, const std::string& name, const std::string& value);
    // A plain item of a default folder (a contact of folder 10, ...) with
    // these properties; its entry id.
    std::string addItem(int folder, const std::vector<PropValue>& props);

    // The zone structure of the recurrence's organiser, as appointments hold it.
    static std::vector<uint8_t> zoneStruct(const TimeZoneInfo& zone);

    // A mail message of the Inbox (folder 6) to these resolved addresses; its
    // entry id.
    static constexpr int kInbox = 6;
    std::string addMail(const std::string& subject, const std::vector<std::string>& recipients);
    // A contact's new form, changed at the mailbox's now.
    bool changeContact(const std::string& entryId, const Contact& contact);
    // As the user deletes an item: to Deleted Items under the new id, or, from
    // there, removed for good (newId "").
    bool deleteItem(const std::string& entryId, std::string& newId);

private:
    bool replace(const std::string& entryId, const std::function<std::shared_ptr<MailboxItem>(MailboxFile&)>& make);
    void change(const std::function<void(MailboxFile&)>& edit);

    std::string _path;
};

}
