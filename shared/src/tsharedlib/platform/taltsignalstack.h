#pragma once
#include <csignal>
#include <memory>
#include <thread>

// An alternate signal stack owned by one thread, so that a handler asked to
// run on it (SA_ONSTACK) still runs after a stack overflow. The kernel keeps
// using a registered stack, so the memory goes only once the stack found
// before (none, or one of a runtime library) is back in place. Released on
// another thread than the installing one, it cannot be unregistered: the
// memory is then left behind rather than freed under the registration.
class TAltSignalStack
{
public:
    TAltSignalStack() = default;
    ~TAltSignalStack();
    TAltSignalStack(const TAltSignalStack&) = delete;
    TAltSignalStack& operator=(const TAltSignalStack&) = delete;

    // Registers the stack for the calling thread; true when it is in place.
    bool install();
    // Puts back the stack found at install, on the installing thread.
    void uninstall();
    bool installed() const { return _memory != nullptr; }

private:
    std::unique_ptr<char[]> _memory;
    stack_t _previous{};
    std::thread::id _owner;
};
