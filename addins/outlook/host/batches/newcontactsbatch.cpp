/*
 * Sends new contacts in one request, with zeros in place of progress.
 */
#include "host/batches/newcontactsbatch.h"

namespace wexmar {

bool NewContactsBatch::Send()
{
    return checked(client().addContacts(list(), 0, 0), "runtime->addContacts failed");
}

}
