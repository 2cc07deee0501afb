#pragma once
#include "command/tifcommand.h"

#include <cstdint>
#include <memory>
#include <string>

class TUserContext;

// The mail client's source of a contact's free/busy time: a small HTTP
// server on the loopback address (port 9150 plus the port offset) that
// answers "GET /Zorbel/FreeBusy/<ContactID>/FB.txt" with the contact's
// VFREEBUSY text, busy periods only while the contact grants the user
// access. The HTTP transport serves only connections of this user that name
// this server in Host. One per local user, a module of the user's context.
class TSvrFreeBusy : private TXMLInterfaceTransports, public TIfCommand
{
public:
    class FreeBusyGet;

    // The context owns the module and outlives it.
    explicit TSvrFreeBusy(TUserContext& context);
    ~TSvrFreeBusy() override;

    // 9150 plus the port offset.
    static uint16_t port();

    // On the connection that carried the request: the text as "text/xml",
    // anything else (the tree's refusals) as the transport writes it.
    void sendResponse(TCommandMsgBase& request, std::unique_ptr<TResponse> response) override;

protected:
    void registerCommands() override;

private:
    TUserContext& _context;
};

class TSvrFreeBusy::FreeBusyGet : public TIfCommand::Verb
{
public:
    explicit FreeBusyGet(TUserContext& context);
    int execute(Noun* noun, TRequest& request, TResponse& response) override;

private:
    TUserContext& _context;
    TLoggerPtr _logger;
};
