#pragma once
// The add-in's base layer: the shared threads, mailbox threads and events
// with the add-in's own log lines, and its own lock, module and millisecond
// clock.
#include "base/tevent.h"
#include "link/base/currenttimeus.h"
#include "link/base/tlock.h"
#include "link/base/tmboxthread.h"
#include "link/base/tmodule.h"
#include "link/base/tsignal.h"
#include "link/base/tthread.h"

namespace wexmar {
using ::TEvent;
}
