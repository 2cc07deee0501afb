/*
 * Sends the collected events in one request that carries the load's progress.
 */
#include "host/batches/bulkeventsbatch.h"

namespace wexmar {

bool BulkEventsBatch::Send()
{
    return checked(client().addCalendarEventsBulk(list(), _total, count()), "runtime->addCalendarEvent failed");
}

}
