#pragma once

namespace wexmar {

class COutlookWindowBase;

// A listener of the window wrappers.
class IAddinWindowEvents
{
public:
    virtual ~IAddinWindowEvents() = default;
    // After the wrapper has put up or taken down its button.
    virtual void OnWindowChanged(COutlookWindowBase& wrapper) = 0;
    // The wrapper is about to go.
    virtual void OnWindowDestroyed(COutlookWindowBase& wrapper) = 0;
};

}
