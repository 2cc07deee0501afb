#include "windows/explorerwrapper.h"
#include "windows/inspectorwrapper.h"

#include "platform/fileapplication.h"
#include "platform/hostuiloop.h"
#include "platform/mailboxdriver.h"
#include "platform/mailboxfile.h"
#include "platform/memoryclipboard.h"
#include "platform/standininspector.h"
#include "platform/standinwindow.h"

#include "tlogcapture.h"
#include "ttempfolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace wexmar {
namespace {

// The add-in object as the wrappers reach it, recording what they ask.
struct RecordingCallback : IAddinCallback
{
    HResult ShowApplication(bool bringToFront) override
    {
        shown.push_back(bringToFront);
        return S_OK_RESULT;
    }
    HResult CreateZorbelSpace(const TMeeting& meeting) override
    {
        summaries.push_back(meeting.summary.get());
        std::string to;
        for (size_t i = 0; i < meeting.recipients.size(); ++i)
            to += (i ? "," : "") + meeting.recipients.at(i).email.get() + "/" +
                  meeting.recipients.at(i).recipientName.get();
        recipients.push_back(to);
        return spaceResult;
    }
    std::vector<bool> shown;
    std::vector<std::string> summaries, recipients;
    // 0 equals S_OK_RESULT, so a meeting counts as made unless a test sets another value.
    HResult spaceResult = 0;
};

struct RecordingListener : IAddinWindowEvents
{
    void OnWindowChanged(COutlookWindowBase& wrapper) override
    {
        // Reads the state at the moment of the call, which works because the base sets its flag
        // before telling the listeners.
        heard.push_back(wrapper.initialized() ? "up" : "down");
    }
    void OnWindowDestroyed(COutlookWindowBase&) override { heard.push_back("gone"); }
    std::vector<std::string> heard;
};

// Gives every test its own mailbox file and clean recorders. The callback and the clipboard are
// members here because the wrappers keep references to them; each test closes its windows before
// it ends, so no wrapper outlives them.
class Wrappers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = makeTempFolder();
        ASSERT_FALSE(root.empty());
        mailbox = root + "/mailbox.xml";
        application = std::make_unique<FileApplication>(mailbox, loop);
    }
    void TearDown() override { removeFolder(root); }
    // By default the standard bar stands between two others, so a wrapper that took the first or
    // the last bar instead of going by the id would be noticed.
    std::shared_ptr<StandInCommandBars> bars(const std::vector<int>& ids = {1, CommandBar::kStandard, 12})
    {
        return std::make_shared<StandInCommandBars>(clipboard, ids);
    }
    std::vector<std::string> tags(const StandInCommandBar& bar)
    {
        std::vector<std::string> out;
        for (const auto& control : bar.controls())
            out.push_back(control->Tag());
        return out;
    }
    std::shared_ptr<MailboxItem> stored(const std::string& id)
    {
        // The file is read anew on each call, so the tests see what was really written and not an
        // object the application still holds.
        MailboxFile file;
        file.load(mailbox);
        return file.find(id);
    }
    std::vector<std::shared_ptr<MailboxItem>> inFolder(int folder)
    {
        MailboxFile file;
        file.load(mailbox);
        std::vector<std::shared_ptr<MailboxItem>> out;
        for (const auto& item : file.items)
            if (item->folder == folder)
                out.push_back(item);
        return out;
    }

    std::string root, mailbox;
    // Declared before the application that is built with it, and therefore destroyed after it.
    HostUiLoop loop;
    std::unique_ptr<FileApplication> application;
    MemoryClipboard clipboard;
    RecordingCallback callback;
};

TEST_F(Wrappers, AnExplorerGetsOneButtonOnItsStandardBarWhichALaterWrapperReplaces)
{
    auto windowBars = bars();
    auto explorer = std::make_shared<StandInExplorer>(windowBars);
    StandInCommandBar& standard = *windowBars->bar(CommandBar::kStandard);
    // A button of the user's own stays where it is.
    std::shared_ptr<CommandBarControl> own;
    ASSERT_EQ(S_OK_RESULT, standard.Add(CommandBarControl::Button, 0, false, own));
    own->AsButton()->SetTag("mine");

    RecordingListener listener;
    // The temporary shared pointer ends with this statement; from here on only the wrapper's
    // reference to itself keeps it alive.
    std::weak_ptr<ExplorerWrapper> first = ExplorerWrapper::Create(callback, clipboard, explorer);
    first.lock()->AddListener(listener);
    explorer->Fire(Explorer::Activate);
    ASSERT_TRUE(first.lock()->initialized());
    const std::string firstTag =
        std::string(COutlookWindowBase::kTagPrefix) + "|Show Zorbel|" + first.lock()->Address();
    // The order matters too: the new button was appended behind the user's own.
    ASSERT_EQ((std::vector<std::string>{"mine", firstTag}), tags(standard));
    const StandInControl& button = *standard.controls().back();
    EXPECT_EQ("Zorbel", button.caption());
    EXPECT_EQ("My Zorbel", button.tooltip());
    EXPECT_EQ(CommandBarButton::kStyleIconAndCaption, button.style());
    EXPECT_TRUE(button.enabled() && button.visible() && button.beginsGroup() && button.temporary());
    std::vector<uint8_t> face;
    // The face stays on the clipboard after pasting, so it can be compared with what the button
    // took from there.
    ASSERT_TRUE(clipboard.getData(clipboard.registerFormat("Toolbar Button Face"), face));
    EXPECT_EQ(face, button.face());
    EXPECT_FALSE(button.mask().empty());
    EXPECT_TRUE(standard.visible());
    EXPECT_TRUE(windowBars->bar(1)->controls().empty() && windowBars->bar(12)->controls().empty());
    // A second activation puts up nothing more.
    explorer->Fire(Explorer::Activate);
    EXPECT_EQ(2u, standard.controls().size());

    std::weak_ptr<ExplorerWrapper> second = ExplorerWrapper::Create(callback, clipboard, explorer);
    // Both wrappers follow this explorer and both get the event. The first is already initialized
    // and does nothing; the second finds the first one's button by its identity and replaces it.
    explorer->Fire(Explorer::Activate);
    const std::string secondTag =
        std::string(COutlookWindowBase::kTagPrefix) + "|Show Zorbel|" + second.lock()->Address();
    // Both wrappers are alive here, so their addresses, and with them the tags, must differ.
    ASSERT_NE(firstTag, secondTag);
    EXPECT_EQ((std::vector<std::string>{"mine", secondTag}), tags(standard));

    standard.controls().back()->Click();
    // Exactly one entry: the click reaches the second wrapper alone, since the first one's button
    // has been deleted.
    EXPECT_EQ((std::vector<bool>{true}), callback.shown);
    EXPECT_TRUE(callback.summaries.empty());

    explorer->Fire(Explorer::Close);
    EXPECT_TRUE(first.expired() && second.expired());
    EXPECT_EQ((std::vector<std::string>{"mine"}), tags(standard));
    EXPECT_EQ(0u, explorer->adviseCount());
    EXPECT_EQ(0u, windowBars->adviseCount());
    // No "down" is heard because the first wrapper's UninitializeWindow fails, which makes
    // Uninitialize skip the change notice. Destroy goes on regardless and reports "gone".
    EXPECT_EQ((std::vector<std::string>{"up", "gone"}), listener.heard)
        << "the first wrapper's button had gone with the second's";
}

TEST_F(Wrappers, AnExplorerWithoutAUsableStandardBarStaysWithoutAButton)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<StandInCommandBars> bars;
        const char* error;
    };
    auto withPopup = bars();
    std::shared_ptr<CommandBarControl> popup;
    // The popup makes the search for an earlier button fail before anything is added, so it
    // remains the only control on that bar.
    ASSERT_EQ(S_OK_RESULT, withPopup->bar(CommandBar::kStandard)->Add(CommandBarControl::Popup, 0, false, popup));
    auto unfollowed = bars();
    unfollowed->setRefuseAdvice(true);
    auto unclickable = bars();
    // Here the button does get onto the bar, and PutButton has to take it off again when its
    // subscription returns 0.
    unclickable->bar(CommandBar::kStandard)->setRefuseClicks(true);
    // Each case fails at a different step of putting the button up. The texts are matched as parts
    // of a log line, which is why the last one can stop before the wrapper's address.
    const Case cases[] = {
        {"no bars", nullptr, " Failed to retrieve Outlook CommandBars"},
        {"bars that cannot be followed", unfollowed, "Failed to advise to receive events from m_spCommandBars"},
        {"no standard bar", bars({1, 12}), " Failed to find Advanced Toolbar"},
        {"a control that is no button", withPopup, "Failed to query interface for button"},
        {"a button whose click cannot be followed", unclickable, " Failed to advise the button for "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that an error logged by an earlier case cannot satisfy
        // this one.
        TLogCapture log("addin.explorer");
        auto explorer = std::make_shared<StandInExplorer>(c.bars);
        std::weak_ptr<ExplorerWrapper> wrapper = ExplorerWrapper::Create(callback, clipboard, explorer);
        explorer->Fire(Explorer::Activate);
        // Locking is possible because a failed start does not release the wrapper; only Destroy
        // does.
        EXPECT_FALSE(wrapper.lock()->initialized());
        EXPECT_TRUE(log.contains(c.error, "ERROR")) << log.all();
        EXPECT_TRUE(log.contains("[TError][COutlookWindowBase Initialize] Failed to initialize.")) << log.all();
        if (c.bars) {
            EXPECT_EQ(0u, c.bars->adviseCount());
            // Nothing of the add-in stays on any bar.
            for (int id : {1, CommandBar::kStandard, 12}) {
                // The case without a standard bar has no bar for that id, hence the test for null.
                if (auto bar = c.bars->bar(id)) {
                    // The popup passes because it was never tagged, whereas a button of the add-in
                    // would show its prefix.
                    for (const auto& control : bar->controls())
                        EXPECT_EQ("", control->Tag());
                }
            }
        }
        // Close must release even a wrapper that never had a button.
        explorer->Fire(Explorer::Close);
        EXPECT_TRUE(wrapper.expired());
    }
}

TEST_F(Wrappers, OnlyTheWindowOfAMailGetsAButton)
{
    MailboxDriver driver(mailbox);
    const std::string mail = driver.addMail("Plans", {"ann@example.com"});
    const std::string appointment = driver.addItem(MailFolder::Calendar, {});
    struct Case
    {
        const char* name;
        std::string id;
        const char* error;
    };
    // A null error marks the case in which the button is expected.
    const Case cases[] = {
        {"a mail", mail, nullptr},
        {"an appointment", appointment, "Inspector is not for mail item"},
        {"no item", "", "Failed to get current item for inspector"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLogCapture log("addin.inspector");
        auto windowBars = bars();
        auto inspector = std::make_shared<StandInInspector>(
            windowBars, c.id.empty() ? nullptr : application->GetSession().GetItemFromID(c.id));
        std::weak_ptr<InspectorWrapper> wrapper = InspectorWrapper::Create(callback, clipboard, inspector);
        inspector->Fire(Inspector::Activate);
        // The wrapper ignores this event, so a button put up by the activation must still be there
        // afterwards.
        inspector->Fire(Inspector::Deactivate);
        const StandInCommandBar& standard = *windowBars->bar(CommandBar::kStandard);
        if (c.error) {
            EXPECT_TRUE(log.contains(c.error, "ERROR")) << log.all();
            EXPECT_TRUE(standard.controls().empty());
        } else {
            ASSERT_EQ(1u, standard.controls().size());
            EXPECT_EQ(std::string(COutlookWindowBase::kTagPrefix) + "|Zorbel|" + wrapper.lock()->Address(),
                      standard.controls()[0]->Tag());
            EXPECT_EQ("Zorbel", standard.controls()[0]->caption());
            EXPECT_FALSE(windowBars->bar(CommandBar::kStandard)->visible()) << "the bar is left as it was";
        }
        inspector->Fire(Inspector::Close);
        EXPECT_TRUE(wrapper.expired());
        // The bar belongs to windowBars, so the reference remains good after the wrapper has gone.
        EXPECT_TRUE(standard.controls().empty());
        EXPECT_EQ(0u, inspector->adviseCount());
    }
}

TEST_F(Wrappers, AClickOnAMailProposesAMeetingToItsRecipientsAndOnlyThenDeletesIt)
{
    MailboxDriver driver(mailbox);
    struct Case
    {
        const char* name;
        HResult spaceResult;
        bool deleted;
    };
    // The refusal uses 1, which is not negative: it checks that OnClick compares with S_OK_RESULT
    // and does not merely look for an error code.
    const Case cases[] = {{"made", 0, true}, {"refused", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in place, so the object keeps its address while the previous case's records are
        // dropped.
        callback = RecordingCallback();
        callback.spaceResult = c.spaceResult;
        // Every case adds its own mail, since the first case deletes the one it used.
        const std::string id = driver.addMail("Budget talk", {"ann@example.com", "bo@example.com"});
        std::vector<std::string> arrived;
        std::shared_ptr<MailFolder> deletedItems;
        ASSERT_EQ(S_OK_RESULT, application->GetSession().GetDefaultFolder(MailFolder::DeletedItems, deletedItems));
        auto items = deletedItems->Items();
        // Records the subject at the moment an item arrives in Deleted Items, which shows that it
        // was changed before the deletion and not after.
        const int cookie = items->Advise(
            {[&](std::shared_ptr<MailItem> item) { arrived.push_back(item->AsMail()->Subject()); }, {}, {}});
        auto windowBars = bars();
        auto inspector =
            std::make_shared<StandInInspector>(windowBars, application->GetSession().GetItemFromID(id));
        std::weak_ptr<InspectorWrapper> wrapper = InspectorWrapper::Create(callback, clipboard, inspector);
        inspector->Fire(Inspector::Activate);
        ASSERT_EQ(1u, windowBars->bar(CommandBar::kStandard)->controls().size());

        windowBars->bar(CommandBar::kStandard)->controls()[0]->Click();
        // The proposal has the original subject because OnClick reads it before overwriting it.
        EXPECT_EQ((std::vector<std::string>{"Budget talk"}), callback.summaries);
        // Nothing follows the slashes: OnClick fills in the addresses only, not the names.
        EXPECT_EQ((std::vector<std::string>{"ann@example.com/,bo@example.com/"}), callback.recipients);
        EXPECT_TRUE(callback.shown.empty());
        if (c.deleted) {
            EXPECT_EQ(nullptr, stored(id));
            EXPECT_EQ((std::vector<std::string>{InspectorWrapper::kProposalSubject}), arrived);
        } else {
            ASSERT_NE(nullptr, stored(id));
            // A refusal must leave the stored subject as it was, not just keep the item.
            EXPECT_EQ("Budget talk", stored(id)->props[PR_SUBJECT_W].text);
            EXPECT_TRUE(arrived.empty());
        }
        // The handler refers to arrived, which ends with this pass of the loop, so it is withdrawn
        // first.
        items->Unadvise(cookie);
        inspector->Fire(Inspector::Close);
        EXPECT_TRUE(wrapper.expired());
    }
}

}
}
