/*
 * Sends the collected contact ids to the runtime in one deletion request.
 */
#include "host/batches/deletedcontactsbatch.h"

namespace wexmar {

bool DeletedContactsBatch::Send()
{
    return checked(client().deleteContacts(list()), "Failed to delete contacts.");
}

}
