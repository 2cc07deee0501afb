#pragma once
#include "link/command/tifcommandnode.h"
#include "link/interface/txmlinterface.h"

#include <memory>

namespace wexmar {

// An interface with a command tree: requests read by its server thread run
// the verb of their URL and method word and are answered on the sending
// transport, one connection per answer. Verbs are registered only in
// registerCommands, before the server thread starts.
class TIfCommand : public TXMLInterface
{
public:
    TIfCommand(const std::string& name, TTransport* incoming, TTransport* outgoing);
    ~TIfCommand() override;

    void addVerb(const std::string& path, std::unique_ptr<TIfCommandVerb> verb);
    void reply(std::unique_ptr<TResponse> response);

protected:
    bool OnInitialize() override;
    virtual void registerCommands() {}

private:
    class CommandListener;
    std::unique_ptr<TIfCommandNode> _root;
    std::unique_ptr<CommandListener> _listener;
};

}
