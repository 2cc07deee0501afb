#pragma once
#include <cstdint>

namespace wexmar {

// Whether every socket listening on the loopback port belongs to our own
// user, as the kernel's socket table tells; false when none listens or the
// table cannot be read. Asked before connecting: a sender may close its
// listener as soon as it has written.
bool listenerIsOwnUser(uint16_t port);

}
