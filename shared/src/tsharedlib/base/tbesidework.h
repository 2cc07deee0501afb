#pragma once
// Runs pieces of one piece of work at once: the first on the caller's
// thread, each other on a thread of its own beside it.
#include <functional>
#include <vector>

class TBesideWork
{
public:
    using Piece = std::function<void()>;

    // Returns once every piece has ended. A piece that gets no thread runs
    // on the caller's after the first. What a piece threw is thrown here
    // (the first piece's before the others'), after all have ended.
    static void run(const std::vector<Piece>& pieces);
};
