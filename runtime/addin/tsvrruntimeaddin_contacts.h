#pragma once
// The add-in's contacts: a contact from the mail client is stored under a
// ContactID equal to its SrcID, the mail client's id of the item; one the
// runtime made keeps its own ContactID and gets the SrcID later.
#include "addin/tsvrruntimeaddin.h"

#include <string>

class TContact;

// What the contact verbs share.
class TSvrRuntimeAddin::ContactUpdateBase : public TIfCommand::Verb
{
public:
    explicit ContactUpdateBase(const std::string& method) : Verb(method, true) {}

    // The ContactID of the user's contact that the add-in names by id: the
    // contact with that SrcID, else the one with that ContactID; "" when
    // neither is stored. The add-in names a contact by its SrcID, which for a
    // contact the runtime made is not its ContactID.
    static std::string resolveContactId(const std::string& userId, const std::string& id);
    // Writes the record over the contact the add-in names by id (keeping the
    // stored ContactID and primary address), or as a new row.
    static void update(const std::string& userId, const std::string& id, TContact& record);
    // The stored primary address stays primary when the record has it among
    // its alternates: it swaps places with the record's primary.
    static void keepStoredPrimaryEmail(const TContact& stored, TContact& incoming);
    // A contact the runtime handed the mail client by its address alone, and
    // named since (the service or the peer told the name), comes back
    // without one: the stored name stays.
    static void keepStoredName(const TContact& stored, TContact& incoming);

protected:
    // The session's user; asserts a session noun.
    std::string userOf(Noun* noun);
};

class TSvrRuntimeAddin::ContactDeleteBase : public TIfCommand::Verb
{
public:
    explicit ContactDeleteBase(const std::string& method) : Verb(method, true) {}

    // Removes the contact the add-in names by id from its groups, lets its
    // buddy put its access state right, removes its row and, when the user
    // can reach peers now, runs the contact's pending peer actions. 404 when
    // no such contact is stored.
    int deleteContact(const std::string& userId, const std::string& id);
};

// POST ".../Contacts/AddIn": one contact, stored unless its SrcID is; the web
// service is asked whether it is a user. A record without SrcID is refused
// (400) and nothing changes.
class TSvrRuntimeAddin::ContactPost : public TSvrRuntimeAddin::ContactUpdateBase
{
public:
    ContactPost() : ContactUpdateBase("POST") {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// POST ".../Contacts/AddIn-Multiple": a batch of the first upload, written
// over whatever is stored; shows the upload's progress.
class TSvrRuntimeAddin::ContactPostMultiple : public TSvrRuntimeAddin::ContactUpdateBase
{
public:
    ContactPostMultiple() : ContactUpdateBase("POST") {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// POST ".../Contacts/AddIn/UpdateSrc": the mail client's ids of contacts the
// runtime sent it; a contact that grants the user access has its free/busy
// address set in the mail client.
class TSvrRuntimeAddin::UpdateContactSrcIdPost : public TSvrRuntimeAddin::ContactUpdateBase
{
public:
    UpdateContactSrcIdPost() : ContactUpdateBase("POST") {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// POST ".../Contacts/AddIn/UpdateMultiple": each record by its SrcID.
class TSvrRuntimeAddin::ContactUpdateMultiple : public TSvrRuntimeAddin::ContactUpdateBase
{
public:
    ContactUpdateMultiple() : ContactUpdateBase("POST") {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// PUT ".../Contacts/AddIn/<id>/Contact".
class TSvrRuntimeAddin::ContactUpdate : public TSvrRuntimeAddin::ContactUpdateBase
{
public:
    ContactUpdate() : ContactUpdateBase("PUT") {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// DELETE ".../Contacts/AddIn/<id>/Contact": 404 when not stored.
class TSvrRuntimeAddin::ContactDelete : public TSvrRuntimeAddin::ContactDeleteBase
{
public:
    ContactDelete() : ContactDeleteBase("DELETE") {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// POST ".../Contacts/AddIn/DelMultiple": 200 whatever each deletion gave.
class TSvrRuntimeAddin::ContactDeleteMultiple : public TSvrRuntimeAddin::ContactDeleteBase
{
public:
    ContactDeleteMultiple() : ContactDeleteBase("POST") {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// POST ".../Contacts/AddIn/DelByEmail": removes the contacts whose primary or
// alternate address is exactly the record's primary one (a longer address
// that begins with it is not the same contact).
class TSvrRuntimeAddin::ContactDeleteByEmail : public TIfCommand::Verb
{
public:
    ContactDeleteByEmail() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// GET ".../NewContacts": the contacts without a mail-client item.
class TSvrRuntimeAddin::NewContactsGet : public TIfCommand::Verb
{
public:
    NewContactsGet() : Verb("GET", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};
