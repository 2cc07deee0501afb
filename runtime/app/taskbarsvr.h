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

// Stand-in of the desktop shell's command interface "TaskbarSvr" until the
// shell exists: it logs what the runtime tells the shell and answers 200.
class TaskbarSvr : private TaskbarSvrChannels, public TIfCommand
{
public:
    TaskbarSvr();
    ~TaskbarSvr() override;

protected:
    void registerCommands() override;
};
