/*
 * Gives the command classes their common base, which reads records from the request and passes
 * work to the server's runOnMailClientThread. A command reaches the add-in, the client and the
 * logger through its reference to the server. Commands that must recognise a repeated request
 * derive from StampedCommand, the others directly from Command.
 */
#pragma once
// The command server's commands, one class per URL; only tsvraddin.cpp and
// tsvraddin_commands.cpp see them.
#include "client/tsvraddin.h"

#include <cstdint>
#include <string>

namespace wexmar {

class TSvrAddin::Command : public TIfCommandVerb
{
public:
    explicit Command(TSvrAddin& server) : TIfCommandVerb("POST"), _server(server) {}

protected:
    // Reads the record from element 0's child of its tag.
    static void readBody(TXMLDoc& request, TSerialXML::Leaf& record);
    static int32_t readTimestamp(TXMLDoc& request);
    TAddinOperations& addin() { return _server._addin; }
    TCliRuntimeAddin& client() { return _server._client; }
    int32_t run(const std::function<int32_t()>& work) { return _server.runOnMailClientThread(work); }
    // Reads the body record and runs the method with it.
    template <class Record>
    int32_t runWith(TXMLDoc& request, int32_t (TAddinOperations::*method)(Record&))
    {
        // Record must be default-constructible and carry its tag as its name from the start, since
        // readBody builds the path from it.
        Record record;
        readBody(request, record);
        // The lambda refers to the record on this stack frame, so the work must not run after
        // run() has returned.
        return run([&] { return (addin().*method)(record); });
    }
    const TLoggerPtr& logger() const { return _server.logger(); }

private:
    // Borrowed: the server must outlive its commands.
    TSvrAddin& _server;
};

// For commands without state of their own; one that needs members is written out as a class, like
// the two at the end.
#define WEXMAR_SVR_COMMAND(Name)                                                                                  \
    class TSvrAddin::Name : public TSvrAddin::Command                                                           \
    {                                                                                                           \
    public:                                                                                                     \
        using Command::Command;                                                                                 \
        int32_t execute(TXMLDoc& request, TResponse& response) override;                                       \
    }

WEXMAR_SVR_COMMAND(BookMeetingPost);
WEXMAR_SVR_COMMAND(ContactPost);
WEXMAR_SVR_COMMAND(CalendarEventPost);
WEXMAR_SVR_COMMAND(GoodbyePost);
WEXMAR_SVR_COMMAND(SetFreeBusyPost);
WEXMAR_SVR_COMMAND(HandshakePost);
WEXMAR_SVR_COMMAND(OpenContactWindowPost);
#undef WEXMAR_SVR_COMMAND

// Both keep the last timestamp they acted on, apart from each other.
class TSvrAddin::StampedCommand : public TSvrAddin::Command
{
public:
    using Command::Command;

protected:
    // Lives as long as the command object. It starts at 0, so a first SynchronizeContacts stamped
    // 0 counts as already done.
    int32_t _lastTimestamp = 0;
};

class TSvrAddin::SynchronizeContactsPost : public TSvrAddin::StampedCommand
{
public:
    using StampedCommand::StampedCommand;
    int32_t execute(TXMLDoc& request, TResponse& response) override;
};

class TSvrAddin::HelloPost : public TSvrAddin::StampedCommand
{
public:
    using StampedCommand::StampedCommand;
    int32_t execute(TXMLDoc& request, TResponse& response) override;
};

}
