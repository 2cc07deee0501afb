#pragma once
// The transactions of the runtime's client of the add-in.
#include "addin/tcliaddin.h"
#include "database/tpendingaction.h"
#include "xml/tcontact.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>

// A ready request; nothing happens on its answer or its time-out.
class TCliAddin::AddinTransaction : public TXMLInterface::Client::Transaction
{
public:
    AddinTransaction(std::unique_ptr<TRequest> request, int64_t timeout);
    void onResponse(TCommandMsgBase&) override {}
    void onTimeout() override {}
};

// The goodbye, telling its end (answer, time-out, or its drop unsent).
class TCliAddin::GoodbyeTransaction : public TCliAddin::AddinTransaction
{
public:
    explicit GoodbyeTransaction(std::shared_ptr<std::promise<void>> over);
    ~GoodbyeTransaction() override;
    void onResponse(TCommandMsgBase&) override { tellOver(); }
    void onTimeout() override { tellOver(); }

private:
    void tellOver();
    std::shared_ptr<std::promise<void>> _over;
    std::atomic<bool> _told{false};
};

// Adds a contact to the mail client. The request is made only when it is
// about to be sent: not while the add-in is away, and not once the contact
// has a mail-client id (the mail client has it then). Until then only the
// contact is kept: a bulk add while the add-in is away builds no request
// documents at all.
class TCliAddin::AddContactTransaction : public TXMLInterface::Client::Transaction
{
public:
    // What the contacts queued together share. They are started one after
    // another; when one finds the add-in away nothing is sent, so the next
    // starts at once and takes that look as its own.
    struct Batch
    {
        bool away = false;
    };

    // client outlives the transaction (it is the one sending it); batch is
    // null for a contact queued alone.
    AddContactTransaction(TCliAddin& client, const std::string& userId, std::unique_ptr<TContact> contact,
                          std::shared_ptr<Batch> batch = nullptr);
    std::unique_ptr<TCommandMsgBase> buildRequest() override;
    void onResponse(TCommandMsgBase&) override {}
    void onTimeout() override;

private:
    TCliAddin& _client;
    const std::string _userId;
    const std::string _contactId;
    const std::unique_ptr<const TContact> _contact;
    const std::shared_ptr<Batch> _batch;
};

// A command of a pending action: any answer to it, whatever its status,
// clears the action (only while the stored one is still this copy); an
// unanswered one stays stored for the next synchronisation.
class TCliAddin::AddinMarkerTransaction : public TXMLInterface::Client::Transaction
{
public:
    AddinMarkerTransaction(std::unique_ptr<TRequest> request, std::unique_ptr<TPendingAction> action);
    void onResponse(TCommandMsgBase&) override;
    void onTimeout() override;

private:
    std::unique_ptr<TPendingAction> _action;
};
