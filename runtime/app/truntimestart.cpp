/*
 * Brings up the process-wide root and the shell in a fixed order, goes on after a failed init, and
 * returns just what the last step reports.
 */
#include "app/truntimestart.h"

#include "base/taprinit.h"
#include "command/tifcommand.h"
#include "core/truntimeroot.h"

bool TRuntimeStart::run(const std::shared_ptr<TRuntimeSeams>& seams, const std::shared_ptr<MailClientWatcher>& watcher,
                        bool initFlag, TIfCommand& shell)
{
    TAprInit::ensure();
    TRuntimeRoot& root = TRuntimeRoot::instance();
    root.setSeams(seams);
    if (watcher)
        root.setUiCallback(watcher);
    if (!root.init())
        LOG4CXX_ERROR(getLogger("Zorbel.App"), "a runtime module did not initialise; starting the others");
    // Set before the shell initialises, which may read it.
    root.setInitFlag(initFlag);
    shell.Initialize();
    shell.Start();
    return root.start();
}
