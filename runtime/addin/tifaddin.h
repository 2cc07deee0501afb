#pragma once
#include "command/tifcommand.h"
#include "command/trequest.h"
#include "transport/ttransportipcsockettx.h"
#include "transport/ttransportsocketrx.h"

#include <cstdint>
#include <string>

class TContact;
class TMeeting;
class TTimestamp;

// The runtime's ends of the command links to the add-in: the add-in's
// answers arrive by TCP, the commands leave through its pipe. Made before
// the interface bound to them and gone after it.
struct TIFAddinTransports
{
    TIFAddinTransports();

    TTransportSocketRx answers;
    TTransportIPCSocketTx commands;
};

// The interface "ADDIN" of the runtime's commands to the mail-client add-in
// and their requests. It has no commands of its own.
class TIFAddin : private TIFAddinTransports, public TIfCommand
{
public:
    // The pipe the add-in's command server owns.
    static constexpr const char* kCommandPipe = "tsvraddinread";
    // The base port of the add-in's answers; both sides add the port offset.
    // The commands' data port is the kernel's pick for each command: the
    // pipe names it, so no other program can hold it first.
    enum Ports { AnswerPort = 9550 };

    TIFAddin();
    ~TIFAddin() override;

    // The port the add-in's answers come to while the interface runs.
    uint16_t answerPort() const { return answers.getPort(); }

    class PopupMeeting;
    class OpenContactWindow;
    class SetFreeBusy;
    class SynchronizeContacts;
    class AddContact;
    class AddCalendarEvent;
    class Hello;
    class Goodbye;
};

class TIFAddin::PopupMeeting : public TRequest
{
public:
    explicit PopupMeeting(const TMeeting& meeting);
};

class TIFAddin::OpenContactWindow : public TRequest
{
public:
    explicit OpenContactWindow(const TContact& contact);
};

// Sets the free/busy address of the mail client's contact srcId; "" clears it.
class TIFAddin::SetFreeBusy : public TRequest
{
public:
    SetFreeBusy(const std::string& srcId, const std::string& url);
};

// Both carry the task state machine's start time in whole seconds, so the
// add-in tells a repeat of this runtime from a newly started one.
class TIFAddin::SynchronizeContacts : public TRequest
{
public:
    explicit SynchronizeContacts(const TTimestamp& time);
};

class TIFAddin::Hello : public TRequest
{
public:
    explicit Hello(const TTimestamp& time);
};

class TIFAddin::AddContact : public TRequest
{
public:
    explicit AddContact(const TContact& contact);
};

class TIFAddin::AddCalendarEvent : public TRequest
{
public:
    explicit AddCalendarEvent(const TMeeting& meeting);
};

class TIFAddin::Goodbye : public TRequest
{
public:
    Goodbye() : TRequest("Goodbye", "POST") {}
};
