#pragma once
// The add-in's base layer. Locks, threads, mailbox threads and events behave
// as the shared ones do, so the add-in uses them as they are; its module and
// its millisecond clock are its own.
#include "base/tevent.h"
#include "base/tlock.h"
#include "base/tlockguard.h"
#include "base/tmboxthread.h"
#include "base/tthread.h"
#include "link/base/currenttimeus.h"
#include "link/base/tmodule.h"
#include "link/base/tsignal.h"

namespace wexmar {
using ::TEvent;
using ::TLock;
using ::TLockGuard;
using ::TMBoxThread;
using ::TThread;
}
