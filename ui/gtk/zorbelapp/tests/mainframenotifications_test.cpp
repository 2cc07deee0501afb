#include "mainframe.h"
#include "platform/tdataprotection.h"
#include "recordingport.h"
#include "mainframefixture.h"
#include "registrykey.h"
#include "shellregistry.h"
#include "tlogcapture.h"
#include "ttempfolder.h"
#include "uisvr/tcliruntimeui.h"
#include "xml/tuiupdatecmdxml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {
class MainFrameNotificationsTest : public MainFrameFixture
{
protected:
    // Started in the sign-in mode with the window shown, or hidden in the
    // expanded mode for an account with its calendar.
    void start(bool initialized = false)
    {
        runtime.initialized = initialized;
        ASSERT_TRUE(frame().create());
        if (port.timers.count(MainFrame::SplashTimer))
            frame().onTimer(MainFrame::SplashTimer);
        tray.calls.clear();
        port.calls.clear();
    }
    // A new frame over new parts, started hidden: one row of a table each.
    void restartHidden()
    {
        TearDown();
        SetUp();
        port = RecordingPort();
        tray = RecordingTray();
        splash = RecordingSplash();
        start(true);
    }
    static std::unique_ptr<TUIUpdateCmdXML> update(int type, const std::string& window = "")
    {
        auto record = std::make_unique<TUIUpdateCmdXML>();
        record->updateType.set(type);
        record->uiCommand.sizing.size.window.set(window);
        return record;
    }
    static std::unique_ptr<TUIUpdateCmdXML> popup(const std::string& url, const std::string& window,
                                                  const std::string& handle = "", const std::string& modal = "")
    {
        auto record = update(9);
        record->uiCommand.popupWindow.url.set(url);
        record->uiCommand.popupWindow.window.set(window);
        record->uiCommand.popupWindow.winHandle.set(handle);
        record->uiCommand.popupWindow.modal.set(modal);
        return record;
    }

};
}

TEST_F(MainFrameNotificationsTest, StatesShowInTheTrayAndTheWindowsPicture)
{
    start();
    struct Row
    {
        int state;
        const char* tray;  // "" leaves the tray as it is
        int icon;
    };
    const Row rows[] = {
        {17, "icon 270 Zorbel - Offline", 270},
        {18, "icon 205 Zorbel - Online", 205},
        {19, "icon 206 New Messages", 206},
        {18, "", 206},
        {4, "", 206},
        {17, "icon 270 Zorbel - Offline", 270},
        // Connected again: the new messages are not left behind Offline.
        {18, "icon 206 New Messages", 206},
        {18, "", 206},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        tray.calls.clear();
        frame().onStateChange(row.state);
        EXPECT_EQ(tray.calls, row.tray[0] ? std::vector<std::string>{row.tray} : std::vector<std::string>{});
        EXPECT_EQ(port.icon, row.icon);
    }
    // Type 1 brings the online picture back; the flag stays.
    frame().onUiUpdate(update(1));
    EXPECT_EQ(tray.calls.back(), "icon 205 Zorbel - Online");
    EXPECT_TRUE(frame().newMessages());
}

// An outage (17) and the connection back (18) end on the picture the
// connected account had: New Messages until the pages had every request
// viewed (update type 1, which the acknowledgement's 18 may come before or
// after), Online from then on.
TEST_F(MainFrameNotificationsTest, AfterAnOutageTheConnectedAccountsPictureComesBack)
{
    const int viewed = -1;
    struct Row
    {
        std::vector<int> steps;
        const char* tray;
        int icon;
    };
    const Row rows[] = {
        {{19, 17, 18}, "icon 206 New Messages", 206},
        {{17, 18, 19, 17, 18}, "icon 206 New Messages", 206},
        {{19, 17, 18, 17, 18}, "icon 206 New Messages", 206},
        {{19, viewed, 17, 18}, "icon 205 Zorbel - Online", 205},
        {{19, viewed, 18}, "icon 205 Zorbel - Online", 205},
        {{19, 18, viewed}, "icon 205 Zorbel - Online", 205},
        {{19, viewed, 17, 19, 17, 18}, "icon 206 New Messages", 206},
    };
    for (const Row& row : rows) {
        std::string steps;
        for (int step : row.steps)
            steps += (step == viewed ? std::string("viewed") : std::to_string(step)) + " ";
        SCOPED_TRACE(steps);
        restartHidden();
        for (int step : row.steps) {
            if (step == viewed)
                frame().onUiUpdate(update(1));
            else
                frame().onStateChange(step);
        }
        ASSERT_FALSE(tray.calls.empty());
        EXPECT_EQ(tray.calls.back(), row.tray);
        EXPECT_EQ(port.icon, row.icon);
        EXPECT_TRUE(frame().newMessages());
    }
}

TEST_F(MainFrameNotificationsTest, SomeStatesOpenTheWindowOnlyWhenItWasNeverOpened)
{
    const int rows[] = {3, 13, 15, 19, 17, 18, 5, 4};
    for (int state : rows) {
        SCOPED_TRACE(state);
        restartHidden();
        ASSERT_FALSE(port.called("browser"));
        frame().onStateChange(state);
        const bool opens = state == 3 || state == 13 || state == 15 || state == 19;
        EXPECT_EQ(port.called("browser"), opens);
        if (!opens)
            continue;
        frame().onTimer(MainFrame::SplashTimer);
        EXPECT_TRUE(port.visible);
        frame().onClose();
        port.calls.clear();
        frame().onStateChange(state);
        EXPECT_FALSE(port.visible) << "opened once already";
        EXPECT_TRUE(port.calls.empty());
    }
}

TEST_F(MainFrameNotificationsTest, GettingTheProfileStoresTheLoginSealed)
{
    start();
    runtime.password = "clear pw";
    TLogCapture log("Zorbel.App");
    frame().onStateChange(5);
    std::string email, password;
    bool signOut = false;
    ASSERT_TRUE(registry.readStoredLogin(email, password, signOut));
    EXPECT_EQ(email, "ann@example.com");
    EXPECT_EQ(password, "clear pw");
    RegistryKey key;
    key.setRootKey(RegistryKey::CurrentUser);
    ASSERT_TRUE(key.setKey(ShellRegistry::kOutlookKey, false));
    const std::string stored = key.readString("PWD", "");
    EXPECT_TRUE(TDataProtection::isProtected(stored));
    EXPECT_EQ(stored.find("clear pw"), std::string::npos);
    EXPECT_EQ(log.all().find("clear pw"), std::string::npos);

    // Without an account nothing is written and the failure is logged once.
    runtime.hasLogin = false;
    runtime.email = "bob@example.com";
    frame().onStateChange(5);
    EXPECT_TRUE(log.contains("Unable to store the login", "ERROR"));
    ASSERT_TRUE(registry.readStoredLogin(email, password, signOut));
    EXPECT_EQ(email, "ann@example.com");
}

TEST_F(MainFrameNotificationsTest, UpdatesChangeModeSizeAndWindow)
{
    struct Row
    {
        const char* what;
        std::vector<std::pair<int, std::string>> updates;
        int mode;
        const char* rect;  // the window's rectangle afterwards
        int normalHeight;  // the normal mode's height afterwards
    };
    const Row rows[] = {
        {"expanded at the default size", {{3, "0,0,1000,800"}}, UiMode::Expanded, "714,228,1714,1028", 800},
        {"expanded with three fields", {{3, "0,0,1000"}}, UiMode::Expanded, "714,228,1564,928", 580},
        {"expanded then normal", {{3, "0,0,1000,800"}, {4, ""}}, UiMode::Normal, "714,228,1024,1028", 800},
        {"normal then signed in", {{4, ""}, {5, ""}}, UiMode::SignIn, "714,228,1024,768", 580},
        {"sign-in while signing in", {{5, ""}}, UiMode::SignIn, "714,228,1024,768", 580},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        port = RecordingPort();
        port.area = {0, 0, 4000, 4000};
        start();
        port.rect = {714, 228, 1024, 768};
        for (const auto& step : row.updates)
            frame().onUiUpdate(update(step.first, step.second));
        EXPECT_EQ(frame().mode().id(), row.mode);
        EXPECT_EQ(RecordingPort::text(port.rect), row.rect);
        EXPECT_EQ(createUiMode(UiMode::Normal)->height(), row.normalHeight);
    }
}

TEST_F(MainFrameNotificationsTest, ExpandedOffTheDefaultSizeTakesItsLastSize)
{
    start();
    frame().onUiUpdate(update(3, "0,0,1000,800"));
    port.rect = {0, 0, 900, 750};
    frame().onUiUpdate(update(5));
    EXPECT_EQ(createUiMode(UiMode::Expanded)->width(), 900);
    port.rect = {0, 0, 400, 600};
    frame().onUiUpdate(update(3, "0,0,500,500"));
    EXPECT_EQ(frame().mode().id(), UiMode::Expanded);
    EXPECT_EQ(RecordingPort::text(port.rect), "0,0,900,750");
    EXPECT_EQ(port.title, "Zorbel - ann@example.com");
}

TEST_F(MainFrameNotificationsTest, NormalWhileNormalChangesNothing)
{
    start();
    frame().onUiUpdate(update(4));
    port.calls.clear();
    port.rect = {10, 10, 500, 500};
    frame().onUiUpdate(update(4));
    EXPECT_TRUE(port.calls.empty());
    EXPECT_EQ(createUiMode(UiMode::Normal)->width(), 310) << "not even the saved size";
}

TEST_F(MainFrameNotificationsTest, SizingBorderHidingAndExit)
{
    start();
    frame().onUiUpdate(update(3, "0,0,1000,800"));
    EXPECT_TRUE(port.resizable);
    frame().onUiUpdate(update(7));
    EXPECT_FALSE(port.resizable);
    frame().onUiUpdate(update(6));
    EXPECT_TRUE(port.resizable);
    for (int type : {2, 8, 12, -1, 0})
        frame().onUiUpdate(update(type));
    EXPECT_TRUE(port.visible);
    frame().onUiUpdate(update(10));
    EXPECT_FALSE(port.visible);
    frame().onUiUpdate(update(11));
    EXPECT_TRUE(port.called("destroy"));
    EXPECT_EQ(tray.calls.back(), "remove");
}

TEST_F(MainFrameNotificationsTest, PopupAddressesAndGeometry)
{
    start();
    const std::string base = TCliRuntimeUI::getBaseUrl();
    const std::string origin = base.substr(0, base.find('/', 7));
    struct Row
    {
        std::string url;
        std::string window;
        std::string popup;    // the pop-up's window opened, "" for none
        std::string browsed;  // the default browser's address, "" for none
    };
    const Row rows[] = {
        {"rsvp.htm?session=7", "10,10,200", "open 20,20,300,400 " + base + "rsvp.htm?session=7&winhandle=1", ""},
        {"a.htm", "1,2,300,400,9", "open 1,2,300,400 " + base + "a.htm?winhandle=2", ""},
        {origin + "/b.htm", "", "open 20,20,300,400 " + origin + "/b.htm?winhandle=3", ""},
        {"dhttp://example.com/x", "", "", "http://example.com/x"},
        {"dhttps://example.com/x", "", "", "https://example.com/x"},
        {"https://example.com/x", "", "", "https://example.com/x"},
        {"http://example.com/x", "", "", "http://example.com/x"},
        {"c.htm?u=dhttp://example.com/", "", "open 20,20,300,400 " + base + "c.htm?u=dhttp://example.com/&winhandle=4", ""},
        {"file:///etc/passwd", "", "", ""},
        {"javascript:alert(1)", "", "", ""},
        {"d.htm\r\n", "", "", ""},
        {std::string(5200, 'e'), "", "", ""},
    };
    TLogCapture log("Zorbel.App");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url.substr(0, 40));
        popups.calls.clear();
        port.browsed.clear();
        frame().onUiUpdate(popup(row.url, row.window));
        EXPECT_EQ(popups.calls, row.popup.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.popup});
        EXPECT_EQ(port.browsed, row.browsed.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.browsed});
    }
    EXPECT_TRUE(log.contains("Open popupWindow " + base + "rsvp.htm?session=***", "DEBUG"));
    EXPECT_TRUE(log.contains("Open URL " + origin + "/b.htm", "DEBUG"));
    EXPECT_FALSE(log.contains("session=7"));
    const std::vector<TLogCapture::Line> lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const TLogCapture::Line& l) { return l.level == "ERROR"; }),
              4);

    // The same address again only brings its pop-up up.
    popups.calls.clear();
    frame().onUiUpdate(popup("a.htm", "0,0,50,50"));
    EXPECT_EQ(popups.calls, std::vector<std::string>{"front"});
}

TEST_F(MainFrameNotificationsTest, ClosingByIdClosesOnlyThatPopup)
{
    start();
    frame().onStateChange(19);
    frame().onUiUpdate(popup("a.htm", "", "0", "true"));
    frame().onUiUpdate(popup("b.htm", "", "junk"));
    EXPECT_FALSE(frame().newMessages()) << "cleared by the first pop-up";
    ASSERT_EQ(popups.calls.size(), 2u);
    EXPECT_NE(popups.calls[0].find("winhandle=1 flash modal"), std::string::npos) << popups.calls[0];
    EXPECT_NE(popups.calls[1].find("winhandle=2"), std::string::npos);
    EXPECT_EQ(popups.calls[1].find("flash"), std::string::npos);

    TLogCapture log("Zorbel.App");
    const char* unknown[] = {"3", "99999999999999999999", "4294967297", "1000000"};
    for (const char* handle : unknown)
        frame().onUiUpdate(popup("", "", handle));
    EXPECT_EQ(popups.calls.size(), 2u);
    EXPECT_TRUE(log.contains("Trying to close popup window but the window is no longer valid", "ERROR"));
    EXPECT_EQ(popups.factory.size(), 2u);

    frame().onUiUpdate(popup("", "", "2x"));
    EXPECT_EQ(popups.calls.back(), "close");
    EXPECT_EQ(popups.factory.size(), 1u) << "the closed one is forgotten";
    popups.calls.clear();
    frame().onUiUpdate(popup("", "", "2"));
    EXPECT_TRUE(popups.calls.empty()) << "closed already";
}
