/*
 * Drives the main frame without a display: the recording port, tray and splash note what the frame
 * asks of them, and a fake runtime plays its answers. Timers do not run by themselves; a test
 * reads the time the frame set in port.timers and then calls onTimer. Lists such as port.answers
 * and runtime.firewall hold the replies to successive questions. Tests that need several starts
 * put new recorders in place and reset _frame, so that the next frame() is a new one.
 */
#include "base/ttimings.h"
#include "log/performancetimer.h"
#include "mainframe.h"
#include "platform/tdataprotection.h"
#include "recordingport.h"
#include "mainframefixture.h"
#include "shellregistry.h"
#include "tlogcapture.h"
#include "ttempfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
class MainFrameTest : public MainFrameFixture
{
protected:
    // Creates the frame and lets the splash time run out when it is waited on.
    bool createShown()
    {
        const bool created = frame().create();
        // The timer is set when a window is due to show; an initialized account without an open
        // request sets none.
        if (port.timers.count(MainFrame::SplashTimer))
            frame().onTimer(MainFrame::SplashTimer);
        return created;
    }

};
}

// The account's initialization decides the mode and whether the window shows. The stored password
// decides whether a sign-in is tried, and it saves the splash when the account is initialized as
// well.
TEST_F(MainFrameTest, CreationChoosesSplashModeAndShowing)
{
    struct Row
    {
        bool storedPassword;
        bool initialized;
        int splashes;  // at creation without a stored password, or at the first showing
        int mode;
        bool shown;
    };
    const Row rows[] = {
        {false, false, 1, UiMode::SignIn, true},
        {false, true, 1, UiMode::Expanded, false},
        {true, false, 1, UiMode::SignIn, true},
        {true, true, 0, UiMode::Expanded, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.storedPassword) + std::to_string(row.initialized));
        // Every row is a start of its own: new folders, new recorders and a new frame, so that
        // counts such as splash.opened belong to this row alone.
        TearDown();
        SetUp();
        port = RecordingPort();
        tray = RecordingTray();
        splash = RecordingSplash();
        runtime = FakeRuntime();
        _frame.reset();
        runtime.initialized = row.initialized;
        if (row.storedPassword) {
            ASSERT_TRUE(registry.storeLogin("pw 1", "ann@example.com", "https://profile"));
        }
        ASSERT_TRUE(frame().create());
        EXPECT_EQ(splash.opened, row.splashes);
        EXPECT_EQ(frame().mode().id(), row.mode);
        // The window shows only once the splash time has passed.
        EXPECT_FALSE(port.visible);
        EXPECT_EQ(port.timers.count(MainFrame::SplashTimer), row.shown ? 1u : 0u);
        if (row.shown) {
            // Compared with the timing table rather than a fixed number, so a changed or scaled
            // hold time does not break the test.
            EXPECT_EQ(port.timers[MainFrame::SplashTimer], TTimings::get(TTimings::SplashHold));
            frame().onTimer(MainFrame::SplashTimer);
            EXPECT_TRUE(port.visible);
            EXPECT_FALSE(splash.isOpen());
        }
        EXPECT_EQ(runtime.signIns.size(), row.storedPassword ? 1u : 0u);
        // The tray sees the same three calls in each row: the icon is there and enabled even when
        // the window stays hidden.
        EXPECT_EQ(tray.calls, (std::vector<std::string>{"install 270 287 Zorbel - Loading ....",
                                                          "icon 270 Zorbel - Offline ", "enable"}));
    }
}

TEST_F(MainFrameTest, StoredLoginSignsInAndGivesTheSessionToThePages)
{
    // Stored in sealed form here, in clear in the test above; the sign-in below must receive the
    // clear "pw 1" either way.
    ASSERT_TRUE(registry.storeLogin(TDataProtection::protect("pw 1"), "ann@example.com", "https://profile"));
    runtime.session = "12";
    ASSERT_TRUE(createShown());
    EXPECT_EQ(runtime.signIns, std::vector<std::string>{"ann@example.com/pw 1"});
    // The session id reaches the pages by two ways, the shared id and the page's address.
    EXPECT_EQ(uiSessionId(), "12");
    EXPECT_NE(port.page.find("signin.htm?session=12&state=initialize"), std::string::npos) << port.page;
}

TEST_F(MainFrameTest, FirewallAndRuntimeFailuresEndTheStart)
{
    // Two failed self-tests are each answered with Yes, which means another try; the third one
    // passes. That makes two questions and a successful start.
    runtime.firewall = {false, false, true};
    port.answers = {true, true};
    ASSERT_TRUE(frame().create());
    EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(), "ask"), 2);

    TLogCapture log("Zorbel.App");
    port = RecordingPort();
    tray = RecordingTray();
    runtime = FakeRuntime();
    _frame.reset();
    // One failure answered with No: the start ends before the runtime is started, and the window
    // is destroyed.
    runtime.firewall = {false};
    port.answers = {false};
    EXPECT_FALSE(frame().create());
    EXPECT_TRUE(log.contains("Blocked by firewall", "ERROR"));
    EXPECT_EQ(runtime.started, 0);
    EXPECT_TRUE(port.called("destroy"));

    port = RecordingPort();
    tray = RecordingTray();
    runtime = FakeRuntime();
    _frame.reset();
    // The runtime's start throws. create() has to catch it, log it as fatal and take back the tray
    // icon that was already installed.
    runtime.throws = true;
    EXPECT_FALSE(frame().create());
    EXPECT_TRUE(log.contains("no database", "FATAL"));
    EXPECT_EQ(tray.calls.back(), "remove");
}

// Pages come only from where the runtime's own server listens: while its port
// is taken the user is told, no page is loaded, and cancelling ends the start.
TEST_F(MainFrameTest, NoPageIsShownUntilTheRuntimesServerListensWhereThePagesComeFrom)
{
    EXPECT_EQ(TCliRuntimeUI::getBaseUrl().rfind("http://127.0.0.1:", 0), 0u) << TCliRuntimeUI::getBaseUrl();
    TLogCapture log("Zorbel.App");
    // Three looks: nobody listens, then the right port under the name localhost, then the exact
    // origin. The second does not count although the port is the same, so the user is asked twice
    // before the start goes on.
    runtime.pageServer = {"", "http://localhost:" + std::to_string(TIfRuntimeUI::uiPort()), TCliRuntimeUI::getOrigin()};
    port.answers = {true, true};
    ASSERT_TRUE(frame().create());
    EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(), "ask"), 2);
    EXPECT_TRUE(log.contains("its port is taken", "ERROR"));
    frame().onCommand(MainFrame::Open);
    EXPECT_EQ(port.page.rfind(TCliRuntimeUI::getBaseUrl(), 0), 0u) << port.page;

    port = RecordingPort();
    tray = RecordingTray();
    runtime = FakeRuntime();
    _frame.reset();
    // The server never listens and the user cancels: neither a browser nor a page may have been
    // asked for.
    runtime.pageServer = {""};
    port.answers = {false};
    EXPECT_FALSE(frame().create());
    EXPECT_FALSE(port.called("browser"));
    EXPECT_TRUE(port.page.empty());
    EXPECT_TRUE(port.called("destroy"));
}

// The position is corrected at each opening, so every row hides the window, moves it and opens it
// again.
TEST_F(MainFrameTest, PlacementKeepsTheWindowInTheWorkArea)
{
    ASSERT_TRUE(createShown());
    // First showing: the mode's size in the work area's bottom-right corner.
    EXPECT_EQ(RecordingPort::text(port.rect), "714,228,1024,768");
    struct Row
    {
        WindowRect moved;
        const char* placed;
    };
    // Just the right and bottom edges pull the window back. In the second row the right edge 1210
    // lies 186 beyond 1024, so left goes from 900 to 714; top stays at 100.
    const Row rows[] = {
        {{100, 100, 410, 640}, "100,100,410,640"},
        {{900, 100, 1210, 640}, "714,100,1024,640"},   // beyond the right edge: pulled back
        {{100, 500, 410, 1040}, "100,228,410,768"},    // beyond the bottom
        {{900, 600, 1210, 1140}, "714,228,1024,768"},  // both
        {{-50, -20, 260, 520}, "-50,-20,260,520"},     // beyond left and top: left as it is
        {{100, 100, 200, 200}, "100,100,410,640"},     // the mode's size comes back
    };
    for (const Row& row : rows) {
        frame().onClose();
        EXPECT_FALSE(port.visible);
        // Set behind the frame's back, as if the user had moved the window.
        port.rect = row.moved;
        frame().onCommand(MainFrame::Open);
        EXPECT_EQ(RecordingPort::text(port.rect), row.placed);
        EXPECT_TRUE(port.visible);
    }
}

TEST_F(MainFrameTest, TheWindowManagersFrameLiesInTheWorkAreaToo)
{
    // Borders 2 left, 20 top, 3 right, 6 bottom: the frame is 5 wider and 26
    // higher than the content, whose rectangle starts at the frame's corner.
    const WindowBorders frame{2, 20, 3, 6};
    ASSERT_TRUE(createShown());
    EXPECT_EQ(RecordingPort::text(port.rect), "714,228,1024,768") << "placed before any frame was drawn";
    port.frameBorders = frame;
    // Written with this-> because the local borders named frame hide the fixture's method of that
    // name.
    this->frame().onBordersChanged();
    // The borders take their share of the room: 1024 - 5 - 310 = 709 and 768 - 26 - 540 = 202. The
    // content keeps its size.
    EXPECT_EQ(RecordingPort::text(port.rect), "709,202,1019,742") << "pulled in once the frame is known";
    port.calls.clear();
    // A second notice with the same borders must cause no call to the port; otherwise a move that
    // brings another notice could go on without end.
    this->frame().onBordersChanged();
    EXPECT_TRUE(port.calls.empty()) << "a frame inside the area stays where it is";

    struct Row
    {
        WindowRect moved;
        const char* placed;
    };
    // In the second row 1022 + 5 = 1027 is 3 too far right, so left goes from 712 to 709. In the
    // third, 750 + 26 = 776 is 8 too low, so top goes from 210 to 202.
    const Row rows[] = {
        {{100, 100, 410, 640}, "100,100,410,640"},
        {{712, 100, 1022, 640}, "709,100,1019,640"},  // the frame 3 beyond the right edge
        {{100, 210, 410, 750}, "100,202,410,742"},    // beyond the bottom by the two borders
        {{-50, -20, 260, 520}, "-50,-20,260,520"},    // beyond left and top: left as it is
    };
    for (const Row& row : rows) {
        this->frame().onClose();
        port.rect = row.moved;
        this->frame().onCommand(MainFrame::Open);
        EXPECT_EQ(RecordingPort::text(port.rect), row.placed);
    }

    // A hidden window is not moved: its next opening places it.
    this->frame().onClose();
    port.rect = {900, 600, 1210, 1140};
    port.calls.clear();
    this->frame().onBordersChanged();
    EXPECT_TRUE(port.calls.empty());
}

TEST_F(MainFrameTest, ClosingWithoutATrayIconAsksWhetherToQuit)
{
    ASSERT_TRUE(createShown());
    // Without an icon a hidden window would be hard to find again, so closing asks; the answers
    // are No first, then Yes.
    tray.trayShown = false;
    port.answers = {false, true};

    frame().onClose();
    EXPECT_TRUE(port.called("ask"));
    EXPECT_FALSE(port.visible) << "No: hidden, running on";
    EXPECT_FALSE(port.called("destroy"));
    EXPECT_EQ(runtime.goodbyes, 0);

    frame().onCommand(MainFrame::Open);
    port.calls.clear();
    frame().onClose();
    // The question comes before anything else happens to the window.
    EXPECT_EQ(port.calls.front(), "ask") << "asked again at the next close";
    EXPECT_TRUE(port.called("destroy")) << "Yes: the exit";
    EXPECT_EQ(tray.calls.back(), "remove");
    EXPECT_EQ(runtime.goodbyes, 1);
    // Yes takes the same way as the Exit command: goodbye first, then the timer that watches for
    // its end.
    EXPECT_EQ(port.timers.count(MainFrame::ExitTimer), 1u);

    // With the icon in a tray, closing only hides, without a question.
    TearDown();
    SetUp();
    port = RecordingPort();
    tray = RecordingTray();
    // The frame before this one is already on its way out, so the case with an icon needs a new
    // one.
    _frame.reset();
    ASSERT_TRUE(createShown());
    frame().onClose();
    EXPECT_FALSE(port.called("ask"));
    EXPECT_FALSE(port.visible);
}

// Width and height are limited each on its own, and left and top stay fixed while right and bottom
// give way. For {10, 20, 500, 100} the width 490 is enough, but the height 80 is not, so bottom
// becomes 20 + 540 = 560.
TEST_F(MainFrameTest, SizingHoldsTheModesDefaultSizeAtLeast)
{
    ASSERT_TRUE(createShown());
    struct Row
    {
        WindowRect proposed;
        const char* limited;
    };
    const Row rows[] = {
        {{0, 0, 310, 540}, "0,0,310,540"},
        {{10, 20, 100, 100}, "10,20,320,560"},
        {{10, 20, 500, 100}, "10,20,500,560"},
        {{10, 20, 100, 900}, "10,20,320,900"},
        {{0, 0, 800, 800}, "0,0,800,800"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RecordingPort::text(frame().limitSizing(row.proposed)), row.limited);
    EXPECT_TRUE(port.called("minimum 310x540"));
    EXPECT_FALSE(port.resizable) << "the sign-in mode has no sizing frame";
}

// L starts the sequence and G completes it. O between them is optional, but once pressed it starts
// a wait of its own, and either wait running out breaks the sequence.
TEST_F(MainFrameTest, KeySequenceNeedsEachKeyWithinTheStep)
{
    TTimings::setScale(0.1);
    ASSERT_TRUE(createShown());
    const int L = MainFrame::KeyL, O = MainFrame::KeyO, G = MainFrame::KeyG;
    // Negative ids let one list hold both key commands and timer ends; the loop turns them back
    // with -event.
    const int tL = -MainFrame::KeyTimerL, tO = -MainFrame::KeyTimerO;
    struct Row
    {
        std::vector<int> events;  // commands, or a timer's end as its negative id
        bool complete;
    };
    const Row rows[] = {
        {{L, O, G}, true},
        {{L, G}, true},
        {{O, G}, false},
        {{G}, false},
        {{L, tL, O, G}, false},
        {{L, O, tO, G}, false},
        {{L, O, O, G}, true},
        {{L, tL, L, O, G}, true},
    };
    for (const Row& row : rows) {
        TLogCapture log("Zorbel.App");
        for (int event : row.events) {
            if (event > 0) {
                frame().onCommand(event);
                const int timer = event == O ? MainFrame::KeyTimerO : MainFrame::KeyTimerL;
                // O without a running sequence may set no timer, so the time is checked just where
                // one was set.
                if (event != G && port.timers.count(timer)) {
                    EXPECT_EQ(port.timers[timer], 50000);
                }
            } else if (port.timers.count(-event)) {
                frame().onTimer(-event);
            }
        }
        EXPECT_EQ(log.contains("key sequence complete"), row.complete);
        // Ends a sequence that the row left open, so the next row starts unarmed.
        frame().onTimer(MainFrame::KeyTimerL);
        EXPECT_FALSE(frame().keySequenceArmed());
    }
    // The scale is shared by the whole test program and must go back to 1 for the tests that
    // follow.
    TTimings::setScale(1);
}

// A minimized window counts as out of view even when it is marked visible. A window in plain view
// is left alone and not brought to the front.
TEST_F(MainFrameTest, HandoverOpensOnlyAWindowOutOfView)
{
    ASSERT_TRUE(createShown());
    struct Row
    {
        bool visible;
        bool minimized;
        bool opened;
    };
    const Row rows[] = {{true, false, false}, {false, false, true}, {true, true, true}};
    for (const Row& row : rows) {
        port.visible = row.visible;
        port.minimized = row.minimized;
        port.calls.clear();
        frame().onHandover();
        EXPECT_EQ(port.called("front"), row.opened);
        // Whether opened or left alone, the window ends up visible and not minimized.
        EXPECT_FALSE(port.minimized);
        EXPECT_TRUE(port.visible);
    }
}

// The exit goes in steps: beginStop, the goodbye, a timer that looks whether the goodbye is still
// pending, then stop and the end of the process with code 1.
TEST_F(MainFrameTest, TimeChangeReloadsOnceShownAndExitEndsWithCodeOne)
{
    runtime.initialized = true;
    ASSERT_TRUE(frame().create());
    // An initialized account starts hidden and no page was shown yet, so there is nothing to
    // reload.
    frame().onTimeChange();
    EXPECT_FALSE(port.called("reload"));
    frame().onCommand(MainFrame::Open);
    frame().onTimer(MainFrame::SplashTimer);
    EXPECT_TRUE(port.resizable);
    EXPECT_EQ(port.title, "Zorbel - ann@example.com");
    frame().onTimeChange();
    EXPECT_TRUE(port.called("reload"));

    frame().onCommand(MainFrame::Exit);
    EXPECT_EQ(tray.calls.back(), "remove");
    EXPECT_TRUE(port.called("destroy"));
    EXPECT_EQ(runtime.goodbyes, 1);
    EXPECT_EQ(runtime.calls, (std::vector<std::string>{"beginStop", "goodbye"})) << "nothing starts from the first step";
    // -1 stands for a process that was not told to end.
    EXPECT_EQ(port.ended, -1) << "not before the look at the goodbye";
    EXPECT_EQ(port.timers[MainFrame::ExitTimer], TTimings::get(TTimings::ExitGoodbyeCheckStep));
    port.calls.clear();
    frame().onHandover();
    EXPECT_TRUE(port.calls.empty()) << "a hand-over while exiting opens nothing";
    EXPECT_EQ(runtime.stops, 0);
    // Two looks find the add-in there and its answer still to come.
    runtime.pendingLooks = 2;
    // Cleared so that the time found in the loop was set by the look itself, not left from the
    // exit's first step.
    port.timers.clear();
    for (int look = 0; look < 2; ++look) {
        frame().onTimer(MainFrame::ExitTimer);
        EXPECT_EQ(runtime.stops, 0) << "waiting for the goodbye";
        EXPECT_EQ(port.ended, -1);
        EXPECT_EQ(port.timers[MainFrame::ExitTimer], TTimings::get(TTimings::ExitGoodbyeCheckStep));
    }
    // The third look finds nothing pending: the runtime stops and the process ends.
    frame().onTimer(MainFrame::ExitTimer);
    EXPECT_EQ(runtime.stops, 1) << "the runtime's threads end before the process";
    EXPECT_EQ(port.ended, 1);
    // A further call after the end must not send a second goodbye.
    frame().exitApplication();
    EXPECT_EQ(runtime.goodbyes, 1) << "one exit";
}

TEST_F(MainFrameTest, SendLogsEndsThroughTheCrashWriterOnlyOnYes)
{
    ASSERT_TRUE(createShown());
    // The first request is answered No and leaves the program running; the second is answered Yes
    // and reaches the crash writer.
    port.answers = {false, true};
    frame().onCommand(MainFrame::SendLogs);
    EXPECT_FALSE(port.called("crash send logs")) << "answered No";
    frame().onCommand(MainFrame::SendLogs);
    EXPECT_TRUE(port.called("crash send logs"));
}

TEST_F(MainFrameTest, ConstructionSwitchesTheTimingLoggerOn)
{
    TLogCapture timing("Zorbel.Performance", log4cxx::Level::getInfo());
    // Making the frame is enough here; create() is not called, so the logger must be on before any
    // window exists.
    frame();
    getPerformanceTimers().log("shell started");
    EXPECT_TRUE(timing.contains("shell started", "INFO")) << timing.all();
}
