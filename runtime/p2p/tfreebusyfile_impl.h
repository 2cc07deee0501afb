/*
 * Splits the owner-dependent part of TFreeBusyFile into a base with one implementation for the
 * local user and one for a contact. TFreeBusyFile holds one of them through a base pointer and
 * calls it for the address, imports, removal and the last-update document. The base keeps the user
 * id and logger that both need; the contact's version adds the contact id.
 */
#pragma once
#include "p2p/tfreebusyfile.h"

// What differs between the local user's file and a contact's.
class TFreeBusyFile::FBFileImpl
{
public:
    FBFileImpl(const std::string& userId, const TLoggerPtr& logger) : _userId(userId), _logger(logger) {}
    // Virtual because TFreeBusyFile deletes the object through a pointer to this base.
    virtual ~FBFileImpl() = default;

    virtual std::string url() = 0;
    virtual bool importEvents(const EventList& events) = 0;
    virtual void removeAll() = 0;
    // Null when the file has no last-update document.
    virtual std::unique_ptr<TXMLStorage> lastUpdateDocument() = 0;
    // Selects the table rows that loadBusyEvents reads, so it must be the id under which the
    // owner's rows are stored.
    virtual std::string ownerContactId() = 0;

    const std::string& userId() const { return _userId; }

protected:
    const TLoggerPtr& logger() const { return _logger; }

private:
    std::string _userId;
    TLoggerPtr _logger;
};

class TFreeBusyFile::LocalFBFile : public TFreeBusyFile::FBFileImpl
{
public:
    using FBFileImpl::FBFileImpl;

    std::string url() override;
    bool importEvents(const EventList& events) override;
    void removeAll() override;
    std::unique_ptr<TXMLStorage> lastUpdateDocument() override;
    std::string ownerContactId() override;
};

class TFreeBusyFile::ContactFBFile : public TFreeBusyFile::FBFileImpl
{
public:
    ContactFBFile(const std::string& userId, const std::string& contactId, const TLoggerPtr& logger)
        : FBFileImpl(userId, logger), _contactId(contactId) {}

    std::string url() override;
    bool importEvents(const EventList& events) override;
    void removeAll() override;
    std::unique_ptr<TXMLStorage> lastUpdateDocument() override;
    std::string ownerContactId() override { return _contactId; }

    // Whether a network user id may name a folder of its own.
    static bool isFolderName(const std::string& zorbelId);

private:
    std::string _contactId;
};
