#include "../mainframefixture.h"
#include "mailclientutility.h"
#include "platform/tnamedlock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// The frame carries out what the utility posts, here at once.
class MainFrameMailClient : public MainFrameFixture
{
protected:
    void SetUp() override
    {
        MainFrameFixture::SetUp();
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        utility = std::make_shared<MailClientUtility>([this](int request) { frame().onMailClientRequest(request); });
        frame().setMailClient(utility);
    }

    std::shared_ptr<MailClientUtility> utility;
};

TEST_F(MainFrameMailClient, TheUtilitysRequestsAttachAndLetGo)
{
    TNamedLock running(MailClientUtility::kMailClientLock);
    ASSERT_TRUE(running.tryAcquire());
    utility->requestMailClient();
    EXPECT_TRUE(utility->isAttached());
    utility->releaseMailClient();
    EXPECT_FALSE(utility->isAttached());
    utility->requestMailClient();
    EXPECT_TRUE(utility->isAttached());
    // The exit lets go of the mail client too; it keeps running.
    frame().exitApplication();
    EXPECT_FALSE(utility->isAttached());
    EXPECT_TRUE(TNamedLock::isHeld(MailClientUtility::kMailClientLock));
}

}
