/*
 * Appends to the mailbox file, on each activation, how many items had been displayed by then: 2
 * after two.
 */
#include "platform/fileexplorer.h"

#include "platform/mailboxfile.h"

namespace wexmar {

HResult FileExplorer::ActivateWindow()
{
    StandInExplorer::ActivateWindow();
    MailboxFile file;
    if (!file.load(_mailbox))
        return E_FAIL_RESULT;
    file.explorerActivations.push_back(file.displayed.size());
    return file.store(_mailbox) ? S_OK_RESULT : E_FAIL_RESULT;
}

}
