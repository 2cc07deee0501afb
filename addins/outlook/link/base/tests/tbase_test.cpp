#include "link/base/tbase.h"

#include "twaituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

class NumberEvent : public wexmar::TEvent
{
public:
    explicit NumberEvent(int number) : TEvent(1), number(number) {}
    const int number;
};

class Mailbox : public wexmar::TMBoxThread
{
public:
    Mailbox() : TMBoxThread("addin.test.mailbox", 0, false) {}
    ~Mailbox() override { stop(); }

    std::vector<int> handled()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _handled;
    }

protected:
    void handle(wexmar::TEvent* event) override
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _handled.push_back(static_cast<NumberEvent*>(event)->number);
    }

private:
    std::mutex _mutex;
    std::vector<int> _handled;
};

TEST(AddinBase, TwoGuardsOnOneLockInOneThreadBothHold)
{
    wexmar::TLock lock("addin.test");
    wexmar::TLockGuard outer(lock);
    wexmar::TLockGuard inner(lock);
    SUCCEED();
}

TEST(AddinBase, MailboxHandlesEventsInPostingOrderAndStartsAgainAfterStop)
{
    Mailbox mailbox;
    mailbox.start();
    mailbox.post(new NumberEvent(1));
    mailbox.post(new NumberEvent(2));
    ASSERT_TRUE(waitUntil([&] { return mailbox.handled().size() == 2; }));
    mailbox.stop();
    mailbox.start();
    mailbox.post(new NumberEvent(3));
    ASSERT_TRUE(waitUntil([&] { return mailbox.handled().size() == 3; }));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), mailbox.handled());
}

}
