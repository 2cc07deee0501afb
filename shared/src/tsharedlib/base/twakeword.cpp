/*
 * Threads sleep on an atomic word through the Linux futex call. A waiter counts itself in before
 * it checks the word, and a mover changes the word before it reads that count, so at least one of
 * them notices the other.
 */
#include "base/twakeword.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the kernel waits on the word itself");

uint32_t* address(std::atomic<uint32_t>& word)
{
    return reinterpret_cast<uint32_t*>(&word);
}
}

bool TWakeWord::waitWhile(uint32_t seen, int64_t timeout)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::microseconds(timeout);
    ++_sleepers;
    // The kernel sleeps only while the word still reads seen, so a move
    // between the look and the sleep ends the sleep at once.
    while (_word.load() == seen) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        timespec span{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        // Only a timeout leaves the loop here; after a wake, a signal or a mismatch the word is
        // checked again, with the time left worked out afresh from the fixed deadline.
        if (::syscall(SYS_futex, address(_word), FUTEX_WAIT_PRIVATE, seen, &span, nullptr, 0) != 0 &&
            errno == ETIMEDOUT)
            break;
    }
    --_sleepers;
    return _word.load() != seen;
}

void TWakeWord::_move(int count)
{
    _word.fetch_add(1);
    if (_sleepers.load() == 0)
        return;
    ::syscall(SYS_futex, address(_word), FUTEX_WAKE_PRIVATE, count < 0 ? INT_MAX : count, nullptr, nullptr, 0);
}
