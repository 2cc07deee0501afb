/*
 * Sends new events through the plain call, which takes no progress figures.
 */
#include "host/batches/neweventsbatch.h"

namespace wexmar {

bool NewEventsBatch::Send()
{
    return checked(client().addCalendarEvents(list(), false), "runtime->addCalendarEvent failed");
}

}
