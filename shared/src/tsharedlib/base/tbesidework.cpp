#include "base/tbesidework.h"

#include <exception>
#include <system_error>
#include <thread>

void TBesideWork::run(const std::vector<Piece>& pieces)
{
    if (pieces.empty())
        return;
    // Each piece's own slot: no two threads write one.
    std::vector<std::exception_ptr> thrown(pieces.size());
    auto runPiece = [&](size_t at) {
        try {
            pieces[at]();
        } catch (...) {
            thrown[at] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::vector<size_t> here{0};
    {
        // Joined however the caller's pieces end.
        struct Joined
        {
            std::vector<std::thread>& threads;
            ~Joined()
            {
                for (std::thread& thread : threads)
                    thread.join();
            }
        } joined{threads};
        threads.reserve(pieces.size() - 1);
        for (size_t at = 1; at < pieces.size(); ++at) {
            try {
                threads.emplace_back(runPiece, at);
            } catch (const std::system_error&) {
                here.push_back(at);
            }
        }
        for (size_t at : here)
            runPiece(at);
    }
    for (const std::exception_ptr& error : thrown)
        if (error)
            std::rethrow_exception(error);
}
