/*
 * Sends the collected contacts in one request that carries the load's progress.
 */
#include "host/batches/bulkcontactsbatch.h"

namespace wexmar {

bool BulkContactsBatch::Send()
{
    return checked(client().addContacts(list(), _total, count()), "runtime->addContacts failed");
}

}
