/*
 * Sends the collected appointment UIDs to the runtime in one deletion request.
 */
#include "host/batches/deletedeventsbatch.h"

namespace wexmar {

bool DeletedEventsBatch::Send()
{
    return checked(client().deleteCalendarEventsMultiple(list()), "Failed to delete calendar events.");
}

}
