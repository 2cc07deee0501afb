#pragma once
#include "base/tlock.h"

#include <memory>
#include <string>
#include <vector>

// The base of the program's state machines: exactly one current state object,
// replaced on every change in the order exit, create, enter, notify.
class TFsm
{
public:
    class State
    {
    public:
        explicit State(int type) : _type(type) {}
        virtual ~State() = default;
        int getType() const { return _type; }
        virtual std::string getName() const = 0;
        virtual void onEnter() {}
        virtual void onExit() {}

    private:
        const int _type;
    };

    explicit TFsm(const std::string& name);
    virtual ~TFsm() = default;
    TFsm(const TFsm&) = delete;
    TFsm& operator=(const TFsm&) = delete;

    // A state asking for a change from inside its own operation is deleted by
    // it and must touch nothing of itself afterwards, unless the machine keeps
    // retired states (see keepRetiredStates).
    void changeState(int type);
    int getStateType();
    const std::string& getName() const { return _name; }

protected:
    // enteredType: the state this change entered, which is no longer current
    // when its onEnter changed state again.
    virtual void onStateChanged(int enteredType) { (void)enteredType; }
    // A new state object for the type; the machine owns it.
    virtual std::unique_ptr<State> createState(int type) = 0;

    // For the derived constructor: installs the initial state without onEnter.
    void setInitialState(std::unique_ptr<State> state);
    State* currentState() { return _state.get(); }
    TLock& lock() { return _lock; }
    // Replaced states stay alive until releaseRetiredStates, so that a
    // handler that changed state can finish on its own object.
    void keepRetiredStates(bool keep) { _keepRetired = keep; }
    void releaseRetiredStates();

private:
    std::unique_ptr<State> _state;
    std::vector<std::unique_ptr<State>> _retired;
    bool _keepRetired = false;
    const std::string _name;
    TLock _lock;
};
