/*
 * Gives the calling thread a heap block as its alternate signal stack and later puts back the one
 * it displaced. A non-null _memory marks the installed state; _previous and _owner have a meaning
 * only while it is set.
 */
#include "platform/taltsignalstack.h"

#include <thread>

namespace {
const size_t kStackSize = 64 * 1024;
}

TAltSignalStack::~TAltSignalStack()
{
    uninstall();
}

bool TAltSignalStack::install()
{
    if (_memory)
        return true;
    std::unique_ptr<char[]> memory(new char[kStackSize]);
    stack_t ss{};
    ss.ss_sp = memory.get();
    ss.ss_size = kStackSize;
    ss.ss_flags = 0;
    // The block moves into the member only once the kernel has accepted it, so on failure the
    // local pointer frees it and installed() stays false.
    if (sigaltstack(&ss, &_previous) != 0)
        return false;
    _memory = std::move(memory);
    _owner = std::this_thread::get_id();
    return true;
}

void TAltSignalStack::uninstall()
{
    if (!_memory)
        return;
    if (std::this_thread::get_id() != _owner) {
        // Still registered on its own thread: never freed.
        static_cast<void>(_memory.release());
        return;
    }
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || current.ss_sp != _memory.get()) {
        // Another stack took its place here: nothing to put back.
        _memory.reset();
        return;
    }
    if (_previous.ss_flags & SS_DISABLE) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    } else {
        _previous.ss_flags = 0;
        sigaltstack(&_previous, nullptr);
    }
    _memory.reset();
}
