#include "addinfixture.h"

#include "platform/mailboxfile.h"
#include "platform/memoryclipboard.h"
#include "platform/standininspector.h"
#include "platform/standinwindow.h"
#include "windows/explorerwrapper.h"
#include "windows/inspectorwrapper.h"

#include "tlogcapture.h"

#include <string>
#include <vector>

namespace wexmar {
namespace test {
namespace {

// The wrappers on the add-in object, as the mail client's windows would hold
// them, against the scripted runtime.
class AddinWindows : public AddinOnMailbox
{
protected:
    void SetUp() override
    {
        AddinOnMailbox::SetUp();
        // No program path: the program is never started from here.
        ::setenv(TRegistryStore::kMachineVariable, (root + "/machine.reg").c_str(), 1);
        // The mailbox is offline before the add-in is made and connected. No folder sinks are set
        // up here; a test that needs them asks for them itself.
        MailboxDriver(mailbox).setOffline(true);
        makeAddin(true);
        ASSERT_EQ(S_OK_RESULT, addin->OnConnection(application.get(), Extensibility::AfterStartup));
    }
    void TearDown() override
    {
        ::unsetenv(TRegistryStore::kMachineVariable);
        AddinOnMailbox::TearDown();
    }
    // A new set for each window, holding only the standard bar, so the count of controls starts
    // from nothing. All of them use the fixture's one clipboard.
    std::shared_ptr<StandInCommandBars> bars()
    {
        return std::make_shared<StandInCommandBars>(clipboard, std::vector<int>{CommandBar::kStandard});
    }
    // The subjects of the folder's items.
    std::vector<std::string> subjects(int folder)
    {
        // Loads the file anew on each call, so the answer reflects what has been saved up to then.
        MailboxFile file;
        file.load(mailbox);
        std::vector<std::string> out;
        for (const auto& item : file.items)
            if (item->folder == folder)
                out.push_back(item->props[PR_SUBJECT_W].text);
        return out;
    }
    // The closing quote in the text keeps out longer paths that merely begin this way. Requests
    // pile up over a test, so callers compare with an earlier count.
    std::vector<std::string> spaceRequests()
    {
        std::vector<std::string> out;
        for (const std::string& request : runtime->sent())
            if (request.find("/ZorbelSpace\"") != std::string::npos)
                out.push_back(request);
        return out;
    }

    MemoryClipboard clipboard;
};

TEST_F(AddinWindows, AMailsButtonSendsItsProposalToTheRuntimeAndTheMailGoesWhenTheRuntimeTookIt)
{
    struct Case
    {
        const char* name;
        const char* answer;
        bool goes;
    };
    // The Deleted Items sink removes the marked mail for good.
    addin->SetupFolderEventHandlers();
    // Refused first, so that Deleted Items is empty until the proposal is taken.
    const Case cases[] = {{"refused", "FAIL", false}, {"taken", "SUCCESS", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = spaceRequests().size();
        runtime->answer([&c](const std::string&) { return std::string(c.answer); });
        const std::string id =
            MailboxDriver(mailbox).addMail("Quarterly review", {"ann@example.com", "bo@example.com"});
        auto windowBars = bars();
        auto inspector = std::make_shared<StandInInspector>(windowBars, application->GetSession().GetItemFromID(id));
        // Held weakly, so the test does not keep the wrapper alive and expired() can show that
        // closing the window released it.
        std::weak_ptr<InspectorWrapper> wrapper = InspectorWrapper::Create(*addin, clipboard, inspector);
        inspector->Fire(Inspector::Activate);
        ASSERT_EQ(1u, windowBars->bar(CommandBar::kStandard)->controls().size());

        windowBars->bar(CommandBar::kStandard)->controls()[0]->Click();
        const std::vector<std::string> sent = spaceRequests();
        // The request has already been heard when Click returns; there is no waiting here.
        ASSERT_EQ(before + 1, sent.size());
        const std::string& request = sent.back();
        EXPECT_NE(std::string::npos, request.find("Method=\"POST\""));
        EXPECT_NE(std::string::npos, request.find("<Summary>Quarterly review</Summary>"));
        EXPECT_EQ(1, RuntimeOfTest::occurrences(request, "<Email>ann@example.com</Email>"));
        EXPECT_EQ(1, RuntimeOfTest::occurrences(request, "<Email>bo@example.com</Email>"));
        // Two tags in all, with each address found once above, mean that nobody else was added as
        // a recipient.
        EXPECT_EQ(2, RuntimeOfTest::occurrences(request, "<RecipientTag>"));
        MailboxFile file;
        ASSERT_TRUE(file.load(mailbox));
        // A taken proposal must leave the mail in neither place: gone from the Inbox under its id,
        // and no remnant in Deleted Items.
        if (c.goes) {
            EXPECT_EQ(nullptr, file.find(id));
            EXPECT_TRUE(subjects(MailFolder::DeletedItems).empty()) << "the proposal's mail was not deleted for good";
        } else {
            ASSERT_NE(nullptr, file.find(id));
            // After a refusal the mail is still in the Inbox with its own subject, so the user can
            // try again.
            EXPECT_EQ(MailboxDriver::kInbox, file.find(id)->folder);
            EXPECT_EQ("Quarterly review", file.find(id)->props[PR_SUBJECT_W].text);
            EXPECT_TRUE(subjects(MailFolder::DeletedItems).empty());
        }

        inspector->Fire(Inspector::Close);
        EXPECT_TRUE(wrapper.expired());
        // Closing also takes the button off the bar.
        EXPECT_TRUE(windowBars->bar(CommandBar::kStandard)->controls().empty());
    }
}

TEST_F(AddinWindows, AnExplorersButtonAsksTheAddinToShowTheProgram)
{
    // Capturing starts before the window exists, so the error logged during Click is caught.
    TLogCapture log("addin");
    auto windowBars = bars();
    auto explorer = std::make_shared<StandInExplorer>(windowBars);
    std::weak_ptr<ExplorerWrapper> wrapper = ExplorerWrapper::Create(*addin, clipboard, explorer);
    explorer->Fire(Explorer::Activate);
    ASSERT_EQ(1u, windowBars->bar(CommandBar::kStandard)->controls().size());
    windowBars->bar(CommandBar::kStandard)->controls()[0]->Click();
    // No program path is stored, so the add-in says it could not show it.
    EXPECT_TRUE(log.contains("Couldn't bring up Zorbel Application", "ERROR")) << log.all();
    // The explorer's button only asks for the program; it sends no proposal to the runtime.
    EXPECT_TRUE(spaceRequests().empty());
    explorer->Fire(Explorer::Close);
    EXPECT_TRUE(wrapper.expired());
}

}
}
}
