/*
 * Checks the verbs with which a page steers the shell's window and pop-ups, asks for a contact's
 * sharing status and gets the secured page's address. The two functions behind UICommand, one
 * turning a command into update numbers and one judging pop-up addresses, are first tested on
 * tables without a session. The fixture's tests then post whole commands and compare the numbers
 * that reached the shell. Updates arrive there with a delay, so the test waits for them before
 * comparing.
 */
#include "uisessiontest.h"

#include "tlogcapture.h"
#include "uisvr/tcliruntimeui.h"
#include "uisvr/tsvrruntimeui_pagecommands.h"
#include "xml/tuicommandxml.h"

namespace {
class PageCommandVerbsTest : public UiSessionTest
{
protected:
    void SetUp() override { UiSessionTest::SetUp(); startShell(); openAnn(); }
};

// Fills only the fields that updateTypes looks at in these cases; an empty text yields no update.
TUICommandXML command(const std::string& mode, const std::string& sliding, const std::string& sizable,
                      const std::string& action, const std::string& open)
{
    TUICommandXML cmd;
    cmd.sizing.size.mode = mode;
    cmd.sizing.sliding = sliding;
    cmd.sizable = sizable;
    cmd.action = action;
    cmd.popupWindow.open = open;
    return cmd;
}
}

TEST(UICommandTypesTest, EachRecognisedValueYieldsItsUpdateInOrder)
{
    struct Case
    {
        TUICommandXML cmd;
        std::vector<int> types;
    };
    // Updates come out by field: the mode first, then sliding or sizable, then the action, then
    // the pop-up, so Exit with an open pop-up gives 11 before 9. Values must match exactly:
    // "expanded", "TRUE" and "close" yield nothing. Opening and closing a pop-up both give 9.
    const Case cases[] = {
        {command("", "", "", "", ""), {}},
        {command("Expanded", "", "true", "", ""), {3, 6}},
        {command("Normal", "", "false", "", ""), {4, 7}},
        {command("Signin", "true", "", "Close", ""), {5, 8, 10}},
        {command("expanded", "TRUE", "yes", "close", "maybe"), {}},
        {command("", "", "", "Exit", "true"), {11, 9}},
        {command("", "", "", "", "false"), {9}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TSvrRuntimeUI::UICommandPost::updateTypes(c.cmd), c.types)
            << c.cmd.sizing.size.mode.get() << "/" << c.cmd.action.get() << "/" << c.cmd.popupWindow.open.get();
}

TEST(UICommandTypesTest, PopupsShowOnlyThePagesOrHttpAddresses)
{
    struct Case
    {
        std::string url;
        bool allowed;
    };
    // A page of the server passes only by its full address, so a bare profile.htm is refused. A
    // plain http address may be in capitals, but behind the single leading d the scheme must be
    // lower case. Something has to follow the slashes, and a line break or tab refuses the
    // address.
    const Case cases[] = {
        {TCliRuntimeUI::getBaseUrl() + "profile.htm", true},
        {"https://example.com/help", true},
        {"HTTP://example.com/", true},
        {"http://", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"", false},
        {"profile.htm", false},
        {"http://example.com/\nx", false},
        // The shell's default-browser form, for absolute http(s) addresses only.
        {"dhttp://example.com/a?b=1", true},
        {"dhttps://example.com/", true},
        {"dhttp://", false},
        {"dhttps://", false},
        {"dhttp:example.com", false},
        {"dfile:///etc/passwd", false},
        {"dHTTP://example.com/", false},
        {"ddhttp://example.com/", false},
        {"dhttp://example.com/\tx", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TSvrRuntimeUI::UICommandPost::isAllowedPopupUrl(c.url), c.allowed) << c.url;
}

TEST_F(PageCommandVerbsTest, UICommandsReachTheShellAndRefusedPopupsSendNothing)
{
    struct Case
    {
        std::string body;
        int status;
    };
    // The second body pairs a refused address with Close: the 400 must hold back the whole
    // command, so no 10 for Close may reach the shell.
    const Case cases[] = {
        {"<UICommand><Sizing><Size><Mode>Normal</Mode></Size></Sizing><Sizable>false</Sizable></UICommand>", 200},
        {"<UICommand><PopupWindow><Open>true</Open><Url>file:///etc/passwd</Url><WinHandle>0</WinHandle>"
         "</PopupWindow><Action>Close</Action></UICommand>",
         400},
        {"<UICommand><PopupWindow><Open>true</Open><Url>javascript:x</Url></PopupWindow></UICommand>", 400},
        // Closing a pop-up names its window, not an address.
        {"<UICommand><PopupWindow><Open>false</Open><Url>file:///x</Url><WinHandle>42</WinHandle>"
         "</PopupWindow></UICommand>",
         200},
        {"<UICommand><PopupWindow><Open>true</Open><Url>https://example.com/</Url></PopupWindow></UICommand>", 200},
        {"<UICommand/>", 200},
        {"<UICommand><PopupWindow><Open>true</Open><Url>dhttps://example.com/</Url></PopupWindow></UICommand>", 200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(server->ask(base + "/UICommand", "POST", c.body), c.status) << c.body;
    // The first command gives 4 and 7, and the three accepted pop-up commands give one 9 each; the
    // refused and the empty ones give nothing. Waiting for at least five lets a surplus update end
    // the wait and fail the comparison below.
    ASSERT_TRUE(waitUntil([&] { return shell->updates().size() >= 5; }));
    EXPECT_EQ(shell->updates(), (std::vector<int>{4, 7, 9, 9, 9}));
}

TEST_F(PageCommandVerbsTest, ARefusedPopupAddressIsLoggedWithItsSessionMasked)
{
    TLogCapture log("UI.SVR");
    // The &amp; is XML escaping and arrives as a plain &. Masking stops there, so a=1 stays
    // readable in the log.
    const std::string body = "<UICommand><PopupWindow><Open>true</Open>"
                             "<Url>file:///x?session=S3CR3T&amp;a=1</Url></PopupWindow></UICommand>";
    EXPECT_EQ(server->ask(base + "/UICommand", "POST", body), 400);
    EXPECT_TRUE(log.contains("pop-up address refused: file:///x?session=***&a=1", "WARN")) << log.all();
    // Searches everything captured, so the value may not turn up in another line either.
    EXPECT_EQ(log.all().find("S3CR3T"), std::string::npos) << log.all();
}

TEST_F(PageCommandVerbsTest, SharingStatusAndSecuredPage)
{
    addContact("C1", "Bob", "bob@example.com", "zid-bob");
    struct Case
    {
        std::string body;
        int status;
    };
    // An unknown id gets 404, and so does the one with quotes, which is taken literally; an empty
    // or absent id gets 400.
    for (const Case& c : {Case{"<ContactID>C1</ContactID>", 200}, Case{"<ContactID>nobody</ContactID>", 404},
                          Case{"<ContactID>C1' OR '1'='1</ContactID>", 404}, Case{"<ContactID/>", 400},
                          Case{"", 400}})
        EXPECT_EQ(server->ask(base + "/BuddyStatus", "POST", c.body), c.status) << c.body;
    // Asked again because the last reply now belongs to the final case of the loop.
    ASSERT_EQ(server->ask(base + "/BuddyStatus", "POST", "<ContactID>C1</ContactID>"), 200);
    EXPECT_EQ(server->last().getValue("/TMsg/TRes/StatusEntry/ZorbelID"), "zid-bob");

    ASSERT_EQ(server->ask(base + "/SecuredPageUrl", "GET"), 200);
    const std::string path =
        server->last().getValue("/TMsg/TRes/SecuredPageUrlAndTimestampFilePath/TimestampFilePath");
    const std::string tail = "/tdata/apo.htm";
    // The length is compared first because the unsigned subtraction would wrap for a path shorter
    // than the tail; such a path is compared whole and shown in the failure.
    EXPECT_EQ(path.size() > tail.size() ? path.substr(path.size() - tail.size()) : path, tail);
    EXPECT_EQ(path.find('\\'), std::string::npos);
    EXPECT_TRUE(server->last().exists("/TMsg/TRes/SecuredPageUrlAndTimestampFilePath/SecuredPageUrl"));
}
