#pragma once
#include <atomic>
#include <cstdint>

// A word that threads sleep on until another thread moves it on. Unlike a
// condition variable it has no mutex: a move with nobody asleep costs no
// system call, and a woken sleeper has no lock to take back (whose release
// would cost another). A sleeper that read the word before a move either
// sees the move or is woken by it.
class TWakeWord
{
public:
    TWakeWord() = default;
    TWakeWord(const TWakeWord&) = delete;
    TWakeWord& operator=(const TWakeWord&) = delete;

    uint32_t value() const { return _word.load(); }
    // Sleeps while the word still reads seen, for at most timeout
    // microseconds; whether it moved.
    bool waitWhile(uint32_t seen, int64_t timeout);
    // Moves the word on and wakes one sleeper, or all of them.
    void moveAndWakeOne() { _move(1); }
    void moveAndWakeAll() { _move(-1); }

private:
    void _move(int count);

    std::atomic<uint32_t> _word{0};
    // Counted before a sleeper looks at the word, so a move that sees none
    // here is seen by any sleeper still to look.
    std::atomic<int> _sleepers{0};
};
