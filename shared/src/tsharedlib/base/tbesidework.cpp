#include "base/tbesidework.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
// A kept thread that runs one piece at a time. Never destroyed: it waits
// for its next piece until the process ends.
class Helper
{
public:
    // Throws std::system_error where no thread can be made.
    Helper() { std::thread(&Helper::loop, this).detach(); }

    void start(std::function<void()> piece)
    {
        {
            std::lock_guard<std::mutex> hold(_mutex);
            _piece = std::move(piece);
            _busy = true;
        }
        _changed.notify_all();
    }
    // Once the piece started last has ended.
    void finish()
    {
        std::unique_lock<std::mutex> hold(_mutex);
        _changed.wait(hold, [this] { return !_busy; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> hold(_mutex);
        for (;;) {
            _changed.wait(hold, [this] { return _busy && _piece; });
            std::function<void()> piece = std::move(_piece);
            _piece = nullptr;
            hold.unlock();
            piece();
            // Let go of what the piece holds before it is told done.
            piece = nullptr;
            hold.lock();
            _busy = false;
            _changed.notify_all();
        }
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    std::function<void()> _piece;  // under _mutex
    bool _busy = false;            // under _mutex
};

// The helpers not running a piece. Never destroyed, as the helpers.
class Idle
{
public:
    static Idle& instance()
    {
        static Idle* kept = new Idle;
        return *kept;
    }
    // A kept helper, or a new one; null where no thread can be made.
    Helper* take()
    {
        {
            std::lock_guard<std::mutex> hold(_mutex);
            if (!_helpers.empty()) {
                Helper* helper = _helpers.back();
                _helpers.pop_back();
                return helper;
            }
        }
        try {
            return new Helper;
        } catch (const std::system_error&) {
            return nullptr;
        }
    }
    void giveBack(Helper* helper)
    {
        std::lock_guard<std::mutex> hold(_mutex);
        _helpers.push_back(helper);
    }

private:
    std::mutex _mutex;
    std::vector<Helper*> _helpers;  // under _mutex
};
}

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
    std::vector<Helper*> helpers;
    std::vector<size_t> here{0};
    helpers.reserve(pieces.size());
    for (size_t at = 1; at < pieces.size(); ++at) {
        Helper* helper = Idle::instance().take();
        if (!helper) {
            here.push_back(at);
            continue;
        }
        helper->start([&runPiece, at] { runPiece(at); });
        helpers.push_back(helper);
    }
    // runPiece throws nothing: every helper is waited for.
    for (size_t at : here)
        runPiece(at);
    for (Helper* helper : helpers) {
        helper->finish();
        Idle::instance().giveBack(helper);
    }
    for (const std::exception_ptr& error : thrown)
        if (error)
            std::rethrow_exception(error);
}
