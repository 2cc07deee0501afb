/*
 * Sends the collected appointment changes to the runtime in one update request.
 */
#include "host/batches/modifiedeventsbatch.h"

namespace wexmar {

bool ModifiedEventsBatch::Send()
{
    return checked(client().updateCalendarEventsMultiple(list()), "Failed to update calendar events.");
}

}
