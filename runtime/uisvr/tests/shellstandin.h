#pragma once
// The desktop shell's command interface: keeps the update types and the
// start-up options it is sent.
#include "command/tifcommand.h"
#include "command/ttransportmemrx.h"
#include "command/ttransportmemtx.h"
#include "core/ttaskbarclient.h"

#include <mutex>
#include <string>
#include <vector>

// Made before the shell and gone after it.
struct ShellChannels
{
    TTransportMemRx shellRx{TTaskbarClient::kShellReads};
    TTransportMemTx shellTx{TTaskbarClient::kShellWrites};
};

class ShellStandIn : private ShellChannels, public TIfCommand
{
public:
    ShellStandIn();
    ~ShellStandIn() override;

    std::vector<int> updates();
    // The "RunAtStartup" of each options record, oldest first.
    std::vector<std::string> options();

protected:
    class UpdateVerb;
    class OptionsVerb;
    class IgnoreVerb;
    void registerCommands() override;

private:
    std::mutex _mutex;
    std::vector<int> _updates;
    std::vector<std::string> _options;
};
