/*
 * Turns requests of the runtime's taskbar client into calls on the main frame. registerCommands
 * binds each verb to a function that runs on the server thread; three of them post their work to
 * the main thread, the fourth writes the registry itself.
 */
#include "taskbarsvr.h"

#include "core/ttaskbarclient.h"
#include "mainframe.h"
#include "shellregistry.h"
#include "xml/tuiupdatecmdxml.h"
#include "xml/tzorbeloption.h"

#include <memory>

namespace {
// A verb that runs a function of the request on the server thread.
class CallVerb : public TIfCommand::Verb
{
public:
    explicit CallVerb(std::function<int(TRequest&)> call) : Verb("POST", true), _call(std::move(call)) {}
    int execute(TIfCommand::Noun*, TRequest& request, TResponse&) override { return _call(request); }

private:
    std::function<int(TRequest&)> _call;
};
}

TaskbarSvr::TaskbarSvr(MainFrame& frame, ShellRegistry& registry, Post post, std::string program)
    : TIfCommand("TaskbarSvr", &receiver, &sender, 0), _frame(frame), _registry(registry), _post(std::move(post)),
      _program(std::move(program))
{
    // Comes last, when the members that the verbs reach through this are set.
    createServer();
}

TaskbarSvr::~TaskbarSvr()
{
    // Stopped here, while the members the verbs use still exist.
    Stop();
    if (getServer())
        getServer()->stop();
}

void TaskbarSvr::registerCommands()
{
    addVerb("StateChangeNotif", new CallVerb([this](TRequest& request) {
                TTaskbarClient::StateChangeXML body;
                request.getBody(&body);
                const int state = body.state.get();
                // state is a copy, since body is gone once the verb has answered.
                _post([this, state] { _frame.onStateChange(state); });
                return 200;
            }));
    addVerb("UIUpdate", new CallVerb([this](TRequest& request) {
                // The record passes to the frame.
                auto update = std::make_shared<std::unique_ptr<TUIUpdateCmdXML>>(new TUIUpdateCmdXML());
                request.getBody(update->get());
                // std::function needs a copyable call and a unique_ptr cannot be copied, hence the
                // shared_ptr around it. The call moves the record out, so it is good for one run.
                _post([this, update] { _frame.onUiUpdate(std::move(*update)); });
                return 200;
            }));
    addVerb("ShowUI", new CallVerb([this](TRequest&) {
                _post([this] { _frame.onCommand(MainFrame::Open); });
                return 200;
            }));
    addVerb("SetZorbelOptions", new CallVerb([this](TRequest& request) {
                TZorbelOption options;
                request.getBody(&options);
                // Not posted, because the answer depends on whether the write worked.
                return _registry.writeStartOption(options.general.runAtStartup.get(), _program) ? 200 : 500;
            }));
}
