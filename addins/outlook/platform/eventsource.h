#pragma once
#include "platform/mailtypes.h"

#include <functional>

namespace wexmar {

// An object that fires events as a connection point does: every sink advised
// to it hears each event by its dispatch id, on the mail client's thread.
class EventSource
{
public:
    using Sink = std::function<void(int dispatchId)>;

    virtual ~EventSource() = default;
    // The cookie (above 0) ends the advice; a failure answers 0.
    virtual int Advise(Sink sink) = 0;
    // E_FAIL for a cookie that is not advised.
    virtual HResult Unadvise(int cookie) = 0;
};

}
