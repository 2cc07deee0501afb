/*
 * Checks how often waitForAddin asks a mail-client watcher about the add-in, what it returns when
 * the time runs out, and that a shutdown notice releases the mail client. A counting watcher takes
 * the place of a real one, and a table of rows gives the timeouts in poll steps. The time scale is
 * static state, so the wait test shrinks it and sets it back to 1 at its end.
 */
#include "addin/tcliaddin.h"
#include "base/ttimings.h"
#include "core/mailclientwatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Reports the add-in present from its n-th question on (never for -1).
class CountingWatcher : public MailClientWatcher
{
public:
    explicit CountingWatcher(int presentFrom) : _presentFrom(presentFrom) {}
    bool isAddinRunning() override
    {
        // Counting starts at 1, so a presentFrom of 3 answers false, false, true.
        const int asked = ++questions;
        return _presentFrom >= 0 && asked >= _presentFrom;
    }
    void requestMailClient() override { ++requests; }
    void releaseMailClient() override { ++releases; }
    std::atomic<int> questions{0};
    std::atomic<int> requests{0};
    std::atomic<int> releases{0};

private:
    const int _presentFrom;
};

TEST(TCliAddinWait, AsksForTheMailClientOnceAndLooksOncePerStep)
{
    // The scale is set before the step is read, so that the timeouts in the rows are multiples of
    // the shortened step.
    TTimings::setScale(0.01);
    const int64_t step = TTimings::get(TTimings::AddinPresencePollStep);
    struct Row
    {
        bool watched;
        int presentFrom;
        int64_t timeout;
        bool result;
        int requests;
        int questions;
    };
    // With five steps and presentFrom 3, the third question ends the wait early; with -1, three
    // steps allow three questions and the result is false.
    const Row rows[] = {
        {false, -1, 3 * step, true, 0, 0},
        {true, 1, 3 * step, true, 1, 1},
        {true, 3, 5 * step, true, 1, 3},
        {true, -1, 3 * step, false, 1, 3},
        // Less than one step: asked for, never looked at.
        {true, 1, step / 2, false, 1, 0},
    };
    for (const Row& row : rows) {
        TCliAddin client;
        auto watcher = std::make_shared<CountingWatcher>(row.presentFrom);
        if (row.watched)
            client.setMailClientWatcher(watcher);
        EXPECT_EQ(client.waitForAddin(row.timeout), row.result) << row.presentFrom << " " << row.timeout;
        EXPECT_EQ(watcher->requests, row.requests) << row.presentFrom << " " << row.timeout;
        EXPECT_EQ(watcher->questions, row.questions) << row.presentFrom << " " << row.timeout;
    }
    TTimings::setScale(1);
}

TEST(TCliAddinWait, TheShutdownLetsTheMailClientGo)
{
    TCliAddin client;
    // No watcher is set yet, so this call only has to pass; the one release counted below comes
    // from the second call.
    client.notifyWatcherShutdown();
    auto watcher = std::make_shared<CountingWatcher>(1);
    client.setMailClientWatcher(watcher);
    client.notifyWatcherShutdown();
    EXPECT_EQ(watcher->releases, 1);
    EXPECT_EQ(watcher->requests, 0);
}

}
