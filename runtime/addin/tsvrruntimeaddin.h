#pragma once
#include "addin/tifruntimeaddin.h"
#include "core/tsessionnode.h"

#include <memory>
#include <string>
#include <vector>

// The runtime's server for the mail-client add-in: the log-in and the
// handshake without a session, then the add-in's calendar events, contacts,
// milestones and toolbar requests below "/Session/<id>/". Every request runs
// on the receive thread, one at a time.
class TSvrRuntimeAddin : private TXMLInterfaceTransports, public TIfRuntimeAddin
{
public:
    class SessionNode;
    class SessionNoun;
    class UniqueIdNoun;
    class ContactFactory;
    class SpaceConflictObserver;

    // Without a session.
    class LoginPost;
    class HandshakePost;
    // Calendar events.
    class CalendarEditBase;
    class CalendarEventPost;
    class CalendarEventPut;
    class CalendarEventDel;
    class CalendarEventMultipleDel;
    class CalendarEventMultipleUpdate;
    // Contacts.
    class ContactUpdateBase;
    class ContactDeleteBase;
    class ContactPost;
    class ContactPostMultiple;
    class UpdateContactSrcIdPost;
    class ContactDeleteMultiple;
    class ContactUpdateMultiple;
    class ContactUpdate;
    class ContactDelete;
    class ContactDeleteByEmail;
    class NewContactsGet;
    // Milestones and toolbar requests.
    class InitComplete;
    class SyncComplete;
    class ShowUICmd;
    class CreateZorbelSpace;

    // The transports of the server side.
    TSvrRuntimeAddin();
    // Given transports (tests); not owned, they outlive the server.
    TSvrRuntimeAddin(TTransportRx* receiver, TTransportTx* sender);
    ~TSvrRuntimeAddin() override;

    // The handshake is answered although the add-in marks it "Async": the
    // add-in credits no transaction with it.
    bool answersAsync(TCommandMsgBase& message) override;

    // The noun of a session verb and of a unique-id verb; a noun of another
    // kind is a broken invariant (logged assertion "sNoun", "iNoun").
    static SessionNoun& sessionNounOf(Noun* noun, const TLoggerPtr& logger);
    static UniqueIdNoun& uniqueIdNounOf(Noun* noun, const TLoggerPtr& logger);
    // A first upload's batch: when the request holds "Progress" with a total
    // above 0, the user's task state machine shows it under the label.
    static void showProgress(const std::string& userId, TRequest& request, const std::string& label);

protected:
    void registerCommands() override;

private:
    explicit TSvrRuntimeAddin(TXMLInterfaceTransports transports);
};

// Checks the session id after "Session" before anything below it is found;
// a refused one is logged at ERROR.
class TSvrRuntimeAddin::SessionNode : public TSessionNode
{
public:
    SessionNode();
};

class TSvrRuntimeAddin::SessionNoun : public TIfCommand::XMLNoun
{
public:
    explicit SessionNoun(const std::shared_ptr<StorageFactory>& factory = nullptr)
        : XMLNoun(factory, "/", "/TMsg/TReq")
    {
    }
    std::string getSessionId() const { return getPath().getValue("Session"); }
    // "" once the session has ended.
    std::string getUserId() const;
};

// A session noun that also yields the segment after its name.
class TSvrRuntimeAddin::UniqueIdNoun : public TSvrRuntimeAddin::SessionNoun
{
public:
    explicit UniqueIdNoun(const std::string& name, const std::shared_ptr<StorageFactory>& factory = nullptr)
        : SessionNoun(factory), _name(name)
    {
    }
    std::string getUniqueId() const { return getPath().getValue(_name); }

private:
    std::string _name;
};

// The Contacts row of the session's user whose ContactID is the unique id.
class TSvrRuntimeAddin::ContactFactory : public TIfCommand::XMLNoun::StorageFactory
{
public:
    std::shared_ptr<TXMLStorage> create(XMLNoun& noun) override;
};

// After a calendar verb succeeded: the user's one stored event conflict
// check is stored anew and run.
class TSvrRuntimeAddin::SpaceConflictObserver : public TIfCommand::Observer
{
public:
    void after(Noun* noun, const std::string& method, TRequest& request, TResponse& response) override;
};
