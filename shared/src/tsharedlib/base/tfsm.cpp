/*
 * Swaps state objects for a derived machine. changeState() runs onExit, onEnter and onStateChanged
 * outside the lock; only the creation and the swap happen under it.
 */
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
    int enteredType = 0;
    {
        TLockGuard guard(_lock);
        std::unique_ptr<State> created = createState(type);
        TASSERT_DEFAULT(created != nullptr);
        next = created.get();
        // Noted now because onEnter may change state again and so delete the object behind next.
        enteredType = next->getType();
        // The previous state goes here, after its exit has returned.
        std::unique_ptr<State> previous = std::move(_state);
        _state = std::move(created);
        // Otherwise the previous state is deleted at the end of this block, still under the lock.
        if (_keepRetired)
            _retired.push_back(std::move(previous));
    }
    next->onEnter();
    onStateChanged(enteredType);
}

void TFsm::releaseRetiredStates()
{
    // Declared outside the locked block, so the states' destructors run after the lock is let go.
    std::vector<std::unique_ptr<State>> retired;
    {
        TLockGuard guard(_lock);
        retired.swap(_retired);
    }
}

int TFsm::getStateType()
{
    TLockGuard guard(_lock);
    TASSERT_DEFAULT(_state.get() != nullptr);
    return _state->getType();
}
