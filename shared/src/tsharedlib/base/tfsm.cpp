#include "base/tfsm.h"

#include "base/tlockguard.h"
#include "log/tassert.h"

TFsm::TFsm(const std::string& name) : _name(name), _lock(name) {}

void TFsm::setInitialState(std::unique_ptr<State> state)
{
    TLockGuard guard(_lock);
    _state = std::move(state);
}

void TFsm::changeState(int type)
{
    TASSERT_DEFAULT(_state.get() != nullptr);
    _state->onExit();
    State* next = nullptr;
    {
        TLockGuard guard(_lock);
        std::unique_ptr<State> created = createState(type);
        TASSERT_DEFAULT(created != nullptr);
        next = created.get();
        // The previous state goes here, after its exit has returned.
        _state = std::move(created);
    }
    next->onEnter();
    onStateChanged();
}

int TFsm::getStateType()
{
    TLockGuard guard(_lock);
    TASSERT_DEFAULT(_state.get() != nullptr);
    return _state->getType();
}
