#pragma once
// Runs pieces of one piece of work at once: the first on the caller's
// thread, each other on a helper thread beside it.
#include <functional>
#include <vector>

class TBesideWork
{
public:
    using Piece = std::function<void()>;

    // Returns once every piece has ended. A piece that gets no thread runs
    // on the caller's after the first. What a piece threw is thrown here
    // (the first piece's before the others'), after all have ended.
    //
    // The helpers are kept for the next run, each waiting for its next
    // piece: a thread made anew starts on its maker's processor and waits
    // there until the scheduler moves it, which on a busy machine takes as
    // long as the piece. There are never more than the most pieces that
    // ran beside others at one time.
    static void run(const std::vector<Piece>& pieces);
};
