/*
 * Sends the collected contact changes to the runtime in one update request.
 */
#include "host/batches/modifiedcontactsbatch.h"

namespace wexmar {

bool ModifiedContactsBatch::Send()
{
    return checked(client().updateContacts(list()), "Failed to update contacts.");
}

}
