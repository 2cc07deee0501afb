#pragma once
#include "command/tifcommand.h"
#include "command/ttransportmemrx.h"
#include "command/ttransportmemtx.h"

// Made before the command interface and gone after it.
struct TaskbarSvrChannels
{
    TTransportMemRx receiver;
    TTransportMemTx sender;
    TaskbarSvrChannels();
};

// The desktop shell's command interface "TaskbarSvr" where no shell acts on
// it (the program without windows, and the shell until it carries the
// runtime's notifications out): it logs what the runtime tells the shell and
// answers 200; like the shell it stores the add-in's login when the account
// gets its profile (GETTING_PROFILE_FROM_SERVER).
class LoggingTaskbarSvr : private TaskbarSvrChannels, public TIfCommand
{
public:
    LoggingTaskbarSvr();
    ~LoggingTaskbarSvr() override;

protected:
    void registerCommands() override;
};
