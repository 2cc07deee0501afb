#pragma once
#include "link/records/tmeeting.h"
#include "platform/mailtypes.h"

namespace wexmar {

// What the window wrappers' buttons ask of the add-in object.
class IAddinCallback
{
public:
    virtual ~IAddinCallback() = default;
    // Starts the desktop program, or asks the running one to show itself
    // when bringToFront is set.
    virtual HResult ShowApplication(bool bringToFront) = 0;
    // A meeting proposal to the meeting's recipients: 0 when the runtime
    // took it, 1 otherwise.
    virtual HResult CreateZorbelSpace(const TMeeting& meeting) = 0;
};

}
