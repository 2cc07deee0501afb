#include "runtimehost.h"

#include "command/tifcommand.h"
#include "core/truntimeroot.h"
#include "core/truntimeseams.h"
#include "tdatafolderenvironment.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {
// A module whose initialisation fails.
class FailingModule : public TStandInModule
{
public:
    explicit FailingModule(const std::string& name) : TStandInModule(name) {}

protected:
    bool OnInitialize() override { return false; }
};

// The browser interface server fails to initialise; the start's later steps
// are seen through the peer id the root asks for.
class FailingUiSeams : public TRuntimeSeams
{
public:
    std::shared_ptr<TModule> makeUiServer() override { return std::make_shared<FailingModule>("UI"); }
    std::shared_ptr<TModule> makeWebClient() override
    {
        web = std::make_shared<TStandInModule>("WEB");
        return web;
    }
    std::string getLocalPeerIdText() override
    {
        askedForPeerId = true;
        return std::string();
    }
    std::atomic<bool> askedForPeerId{false};
    std::shared_ptr<TModule> web;
};

// The desktop command interface without transports.
class QuietTaskbar : public TIfCommand
{
public:
    QuietTaskbar() : TIfCommand("TaskbarSvr", nullptr, nullptr, 1) {}
};
}

TEST(RuntimeHost, AModuleThatFailsToInitialiseDoesNotKeepTheRuntimeFromStarting)
{
    ASSERT_FALSE(testDataRoot().empty());
    auto seams = std::make_shared<FailingUiSeams>();
    RuntimeHost host(seams);
    host.setCommandInterface(std::make_unique<QuietTaskbar>());
    EXPECT_TRUE(host.start(false));
    EXPECT_TRUE(seams->askedForPeerId);
    // The modules behind the failed one stay uninitialised and unstarted.
    ASSERT_NE(seams->web, nullptr);
    EXPECT_FALSE(seams->web->IsStarted());
    TRuntimeRoot::instance().stop();
    TRuntimeRoot::instance().terminate();
}
