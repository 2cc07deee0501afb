/*
 * Drives the main window from start to exit, through ports for the window, tray, splash, registry,
 * runtime and pop-ups. create() installs the tray icon, gets past the firewall test, starts the
 * runtime and checks its page server, then picks the mode that gives the window its size, page and
 * title. From then on commands, timers, runtime states and UI updates act on shared state: the
 * mode, the style, the icon fields and the new-messages flag. The first showing, the key sequence
 * and the exit are spread over timers and go on in onTimer().
 */
#include "mainframe.h"

#include "base/ttimings.h"
#include "log/performancetimer.h"
#include "log/tlogtext.h"
#include "mailclientutility.h"
#include "popupaddress.h"
#include "popupwindowfactory.h"
#include "shellregistry.h"
#include "shellruntime.h"
#include "splashwindow.h"
#include "trayicon.h"
#include "uisvr/tcliruntimeui.h"
#include "xml/tuiupdatecmdxml.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include <exception>

// _mode starts as the sign-in mode so that it is set before create() has chosen one; the other
// methods use it without a null check.
MainFrame::MainFrame(WindowPort& port, TrayIcon& tray, SplashWindow& splash, ShellRegistry& registry,
                     ShellRuntime& runtime, PopupWindowFactory& popups)
    : _port(port), _tray(tray), _splash(splash), _registry(registry), _runtime(runtime), _popups(popups),
      _logger(getLogger("Zorbel.App")), _mode(createUiMode(UiMode::SignIn))
{
    getPerformanceTimers().init();
    LOG4CXX_INFO(_logger, "ZorbelApp Constructed");
}

MainFrame::~MainFrame() = default;

bool MainFrame::create()
{
    LOG4CXX_INFO(_logger, "OnCreate Start");
    if (!_tray.install("Zorbel - Loading ....", IconOffline, kTrayId))
        LOG4CXX_ERROR(_logger, "Unable to install tray icon");
    if (!_registry.hasStoredPassword())
        _splash.open(kSplashPicture, kSplashTimeoutMs);

    // Each Ok runs the test again with the same time-out. The loop ends with a passed test or with
    // Cancel, which begins the exit before false is returned.
    const int64_t timeout = TTimings::get(_startFlag ? TTimings::FirewallTestInitTimeout : TTimings::FirewallTestTimeout);
    while (!_runtime.firewallTest(timeout)) {
        LOG4CXX_ERROR(_logger, "Blocked by firewall");
        if (!_port.askOkCancel("Communication problem",
                               "Zorbel is being blocked by the firewall, please insure that Zorbel is added to the "
                               "firewall's \"Allow\" list.\nClick Ok to try again or Cancel to exit Zorbel")) {
            exitApplication();
            return false;
        }
    }
    // The page server is asked only when the runtime has started. exitApplication() merely begins
    // the exit; the process ends later, when ExitTimer fires.
    if (!initializeRuntime() || !pageServerIsUp()) {
        exitApplication();
        return false;
    }

    // With an initialized account the program starts hidden, in expanded mode; without one the
    // sign-in window is asked for straight away.
    _mode = createUiMode(_runtime.hasInitializedAccount() ? UiMode::Expanded : UiMode::SignIn);
    LOG4CXX_INFO(_logger, "OnCreate Mode = " << _mode->id());
    if (_mode->id() == UiMode::SignIn)
        onShowWindow();
    else
        _port.hide();
    if (!_tray.changeIcon(IconOffline, "Zorbel - Offline "))
        LOG4CXX_ERROR(_logger, "Unable to change tray icon state");
    _tray.enable();
    return true;
}

bool MainFrame::initializeRuntime()
{
    // _runtimeStarted is set only after a start without failure, so a second call after success
    // does nothing and a failed one can be repeated. A sign-in that throws does not count as a
    // failure: startRuntimeSession() catches that itself.
    if (_runtimeStarted)
        return true;
    LOG4CXX_DEBUG(_logger, "initialize runtime start...");
    try {
        if (!_runtime.start(_startFlag)) {
            LOG4CXX_FATAL(_logger, "the runtime did not start");
            return false;
        }
        _runtime.storeOptions(_registry.readOptions());
        startRuntimeSession();
    } catch (const std::exception& error) {
        LOG4CXX_FATAL(_logger, "runtime initialisation failed: " << error.what());
        return false;
    } catch (...) {
        LOG4CXX_FATAL(_logger, "runtime initialisation failed");
        return false;
    }
    _runtimeStarted = true;
    LOG4CXX_DEBUG(_logger, "initialize runtime end...");
    return true;
}

bool MainFrame::pageServerIsUp()
{
    // Pages come only from where this runtime listens: whoever took the port
    // first would be handed the session.
    const std::string origin = TCliRuntimeUI::getOrigin();
    // Ok only compares again: the runtime is asked anew for its origin, while the expected one was
    // read once before the loop.
    while (_runtime.pageServerOrigin() != origin) {
        LOG4CXX_ERROR(_logger, "the browser interface does not listen on " << origin << ": its port is taken");
        if (!_port.askOkCancel("Communication problem",
                               "Zorbel cannot show its window: the address " + origin +
                                   " it serves its pages on is taken by another program.\nClick Ok to try again "
                                   "or Cancel to exit Zorbel"))
            return false;
    }
    return true;
}

void MainFrame::startRuntimeSession()
{
    std::string email;
    std::string password;
    bool signOut = true;
    // A missing login is no error here: the method returns without setting a UI session id, and
    // the start of the runtime goes on.
    if (!_registry.hasStoredPassword() || !_registry.readStoredLogin(email, password, signOut)) {
        LOG4CXX_DEBUG(_logger, "Unable to load Login information from registry on StartRuntimeSession");
        return;
    }
    try {
        setUiSessionId(_runtime.signIn(email, password));
    } catch (...) {
        LOG4CXX_ERROR(_logger, "[Zorbel] Login Error");
    }
}

void MainFrame::onCommand(int command)
{
    switch (command) {
    case Open:
        onShowWindow();
        break;
    case Exit:
        exitApplication();
        break;
    case SendLogs:
        onSendLogs();
        break;
    case KeyL:
    case KeyO:
    case KeyG:
        onKeySequence(command);
        break;
    default:
        LOG4CXX_DEBUG(_logger, "command " << command << " not handled");
    }
}

void MainFrame::onShowWindow()
{
    // The window is gone once the exit began.
    if (_exiting)
        return;
    LOG4CXX_INFO(_logger, "OnShowWindow.  Current Mode is:" << _mode->id() << " Width: " << _mode->width()
                                                             << " Height: " << _mode->height());
    // The browser is created once, with the page of the mode in force at the first request. It
    // comes before the splash check, so the page has the splash's time to load.
    if (!_browserCreated) {
        _port.createBrowser(_mode->pageUrl());
        _browserCreated = true;
    }
    if (_splashPending)
        return;
    WindowRect rect;
    if (_shownOnce) {
        const WindowRect placed = _port.normalRect();
        rect = keepInWorkArea({placed.left, placed.top, placed.left + _mode->width(), placed.top + _mode->height()});
    } else {
        rect = defaultWindowRect();
    }
    _port.setNormalRect(rect);
    if (!_shownOnce) {
        // The splash stays up a while longer, on a timer: the main loop goes on.
        if (!_splash.isOpen())
            _splash.open(kSplashPicture, kSplashTimeoutMs);
        // The first showing stops here and is finished by onTimer(), which sets _shownOnce. Until
        // then _splashPending turns further requests away, so the timer is not started twice.
        _splashPending = true;
        _port.startTimer(SplashTimer, TTimings::get(TTimings::SplashHold));
        return;
    }
    finishShowing();
}

void MainFrame::finishShowing()
{
    if (!_port.isVisible())
        _port.show();
    if (_port.isMinimized())
        _port.restore();
    else
        applyModeToWindow();
    _port.bringToFront();
}

WindowRect MainFrame::defaultWindowRect()
{
    const WindowRect area = _port.workArea();
    const WindowBorders frame = _port.borders();
    // Puts the frame into the lower right corner of the work area. With a right edge of 1920, side
    // borders of 4 each and a mode 300 wide, left is 1920 - 4 - 4 - 300 = 1612 and the content's
    // right is 1912; the borders fill the last 8.
    const int left = area.right - frame.left - frame.right - _mode->width();
    const int top = area.bottom - frame.top - frame.bottom - _mode->height();
    return {left, top, left + _mode->width(), top + _mode->height()};
}

// The rectangle's left and top are the frame's; its right and bottom the
// content's, so the frame's own edges lie further by the borders.
WindowRect MainFrame::keepInWorkArea(WindowRect rect)
{
    const WindowRect area = _port.workArea();
    const WindowBorders frame = _port.borders();
    // With a work area ending at 1920 and side borders of 4 each, a right of 2000 lies 2000 + 8 -
    // 1920 = 88 too far, so left and right both move by 88 and the width stays. Zero or less means
    // it fits, and nothing moves.
    const int beyondRight = rect.right + frame.left + frame.right - area.right;
    if (beyondRight > 0) {
        rect.left -= beyondRight;
        rect.right -= beyondRight;
    }
    const int beyondBottom = rect.bottom + frame.top + frame.bottom - area.bottom;
    if (beyondBottom > 0) {
        rect.top -= beyondBottom;
        rect.bottom -= beyondBottom;
    }
    return rect;
}

void MainFrame::onBordersChanged()
{
    if (_exiting || !_port.isVisible())
        return;
    // Wider borders can push a window that fitted over the edge: a right of 1912 fits 1920 with
    // borders of 4 and 4, but with 8 and 8 it has to move left by 8. The place is written back
    // only when it differs.
    const WindowRect placed = _port.normalRect();
    const WindowRect kept = keepInWorkArea(placed);
    if (!(kept == placed))
        _port.setNormalRect(kept);
}

void MainFrame::applyModeToWindow()
{
    // The mode works from the current style and its answer is kept, so what updates 6 and 7 did to
    // the thick frame is the input here. An empty title leaves the old one standing.
    _style = _mode->adjustStyle(_style);
    _port.setResizable((_style & UiMode::kThickFrame) != 0);
    _port.setMinimumSize(_mode->defaultWidth(), _mode->defaultHeight());
    const std::string title = _mode->windowTitle(_runtime.accountEmail());
    if (!title.empty())
        _port.setTitle(title);
}

WindowRect MainFrame::limitSizing(const WindowRect& proposed) const
{
    WindowRect rect = proposed;
    // Left and top stay fixed and only the far edges give way: with a default width of 300, a
    // proposal from 100 to 250 becomes 100 to 400.
    if (rect.height() < _mode->defaultHeight())
        rect.bottom = rect.top + _mode->defaultHeight();
    if (rect.width() < _mode->defaultWidth())
        rect.right = rect.left + _mode->defaultWidth();
    return rect;
}

void MainFrame::onTimer(int id)
{
    switch (id) {
    case KeyTimerL:
    case KeyTimerO:
        // Both timers are stopped whichever one fired. With _keySequence at 0, O and G are ignored
        // until L starts the sequence again.
        _port.killTimer(KeyTimerL);
        _port.killTimer(KeyTimerO);
        _keySequence = 0;
        break;
    case SplashTimer:
        _port.killTimer(SplashTimer);
        _splash.close(true);
        _splashPending = false;
        // Set before finishShowing(), so that later requests keep the window's place and skip the
        // splash.
        _shownOnce = true;
        finishShowing();
        break;
    case ExitTimer:
        // The add-in's goodbye is waited for while the add-in runs and has
        // neither answered nor been given up; the window is gone meanwhile.
        if (_runtime.goodbyePending()) {
            _port.startTimer(ExitTimer, TTimings::get(TTimings::ExitGoodbyeCheckStep));
            break;
        }
        // No thread of the runtime runs on, unjoined, into the end.
        _runtime.stop();
        _port.endProcess(1);
        break;
    default:
        break;
    }
}

void MainFrame::onKeySequence(int command)
{
    const int64_t step = TTimings::get(TTimings::KeySequenceStep);
    // L opens the sequence, O carries it on and G completes it with a log line. L and O each start
    // a timer of one step; when it fires first, onTimer() resets _keySequence. Pressing L again
    // starts over with a full step.
    if (command == KeyL) {
        _port.killTimer(KeyTimerL);
        _port.startTimer(KeyTimerL, step);
        _keySequence = KeyTimerL;
    } else if (command == KeyO && _keySequence != 0) {
        _port.killTimer(KeyTimerL);
        _port.startTimer(KeyTimerO, step);
        _keySequence = KeyTimerO;
    } else if (command == KeyG && _keySequence != 0) {
        _port.killTimer(KeyTimerO);
        _keySequence = 0;
        LOG4CXX_INFO(_logger, "key sequence complete: mode " << _mode->id() << ", window "
                                                               << (_port.isVisible() ? "shown" : "hidden"));
    }
}

void MainFrame::onSendLogs()
{
    LOG4CXX_INFO(_logger, "Send logs is called");
    if (_port.askYesNo("Send logs", "Please click Yes to send your logs to Zorbel Support.\nThe application will terminate."))
        _port.crashReport("send logs");
}

void MainFrame::onClose()
{
    // Hidden without a tray icon, the window could be opened only by a second
    // start, which nothing on the screen tells.
    if (!_tray.shown()) {
        LOG4CXX_INFO(_logger, "closing without a tray icon: asking");
        // Yes begins the exit; No goes on to hide the window, just as closing does with a tray
        // icon.
        if (_port.askYesNo(kNoTrayTitle, kNoTrayQuestion)) {
            exitApplication();
            return;
        }
        LOG4CXX_INFO(_logger, "running on without a window; a second start opens it");
    }
    _port.hide();
    LOG4CXX_DEBUG(_logger, "ZorbelApp is closed");
}

void MainFrame::onTimeChange()
{
    LOG4CXX_INFO(_logger, "OnTimeChange");
    if (_shownOnce)
        _port.reloadBrowser();
}

void MainFrame::onHandover()
{
    if (!_port.isVisible() || _port.isMinimized())
        onShowWindow();
}

void MainFrame::exitApplication()
{
    // The exit can be asked for by a command, by update 11, by a closing question or by a failed
    // start. The flag is set before any other step, so a repeated or nested call returns here and
    // the goodbye is sent once.
    if (_exiting)
        return;
    _exiting = true;
    // Before anything else: nothing of the runtime starts from here on.
    _runtime.beginStop();
    LOG4CXX_INFO(_logger, "exit");
    _tray.remove();
    _port.destroy();
    _runtime.goodbye();
    if (_mailClient)
        _mailClient->releaseApplication();
    // The goodbye may still be pending at this point. onTimer() looks again after each such step
    // and ends the process once it is settled.
    _port.startTimer(ExitTimer, TTimings::get(TTimings::ExitGoodbyeCheckStep));
}

void MainFrame::onMailClientRequest(int request)
{
    if (_mailClient)
        _mailClient->handle(request);
}

namespace {
enum State { LoginFail = 3, GettingProfile = 5, UpgradePrompt = 13, InstallPrompt = 15, WaitingForConnect = 17,
             Connected = 18, Incoming = 19 };

// Four decimal fields or more give the rectangle; else the default one.
WindowRect popupRect(const std::string& geometry)
{
    std::vector<int> fields;
    std::istringstream text(geometry);
    // The fields are left, top, right and bottom: "20,20,300,400" is 280 wide and 380 high.
    // "20,20,300" has too few and gives the default, an empty or non-numeric field counts as 0,
    // and fields after the fourth are ignored.
    for (std::string field; std::getline(text, field, ',');)
        fields.push_back(std::atoi(field.c_str()));
    if (fields.size() < 4)
        return {20, 20, 300, 400};
    return {fields[0], fields[1], fields[2], fields[3]};
}

// The leading digits; none gives 0, too many a number no pop-up has.
unsigned long leadingNumber(const std::string& text)
{
    unsigned long number = 0;
    for (std::size_t at = 0; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Checked before multiplying, so the largest result is 100000000 * 10 + 9 = 1000000009.
        // "1234567890" has reached 123456789 when its last digit comes and gives 0xFFFFFFFF
        // instead, while "42abc" gives 42.
        if (number > 100000000UL)
            return 0xFFFFFFFFUL;
        number = number * 10 + static_cast<unsigned long>(text[at] - '0');
    }
    return number;
}
}

void MainFrame::onStateChange(int state)
{
    LOG4CXX_INFO(_logger, "runtime state " << state);
    _lastState = state;
    switch (state) {
    // Example: Incoming sets the flag and the new-messages icon, WaitingForConnect shows the
    // offline one but leaves _connectedIcon alone, and the next Connected finds the two different
    // and brings the new-messages icon back.
    case Connected:
        // With the flag set the tray keeps the connected account's picture;
        // only an outage's offline one is taken back.
        if (!_newMessages)
            showConnected(IconOnline);
        else if (_shownIcon != _connectedIcon)
            showConnected(_connectedIcon);
        break;
    case Incoming:
        showConnected(IconNewMessages);
        _newMessages = true;
        break;
    case GettingProfile:
        storeLogin();
        break;
    case WaitingForConnect:
        setIcons(IconOffline, "Zorbel - Offline");
        break;
    default:
        break;
    }
    const bool opens = state == Incoming || state == LoginFail || state == UpgradePrompt || state == InstallPrompt;
    // These states open the window only while no browser has been created; later on a hidden
    // window stays hidden.
    if (opens && !_browserCreated)
        onShowWindow();
}

void MainFrame::setIcons(int icon, const std::string& tip)
{
    // _shownIcon follows every change, offline included, while _connectedIcon is set by
    // showConnected() alone. onStateChange() tells an outage by comparing them, so icon changes
    // have to pass through here.
    _shownIcon = icon;
    _tray.changeIcon(icon, tip);
    _port.setIcon(icon);
}

void MainFrame::showConnected(int icon)
{
    _connectedIcon = icon;
    setIcons(icon, icon == IconNewMessages ? "New Messages" : "Zorbel - Online");
}

void MainFrame::storeLogin()
{
    std::string password;
    std::string email;
    std::string secureProfileUrl;
    if (!_runtime.loginValues(password, email, secureProfileUrl)) {
        LOG4CXX_ERROR(_logger, "Unable to store the login: no account");
        return;
    }
    // Written once per state change; a failure waits for the next one.
    if (!_registry.storeLogin(password, email, secureProfileUrl))
        LOG4CXX_ERROR(_logger, "Unable to store the login in the registry");
}

void MainFrame::onUiUpdate(std::unique_ptr<TUIUpdateCmdXML> update)
{
    if (!update)
        return;
    LOG4CXX_INFO(_logger, "OnUIUpdateCommand");
    switch (update->updateType.get()) {
    case 1:
        // Only the icon goes back to online; _newMessages stays set until showPopup() clears it.
        // As _connectedIcon changes too, a later Connected keeps the online icon.
        if (_newMessages)
            showConnected(IconOnline);
        break;
    case 3:
        // The old mode takes its size before changeMode() replaces it. When the mode is expanded
        // already there is nothing to save, and changeMode() leaves the window as it is.
        if (_mode->id() != UiMode::Expanded)
            saveModeSize();
        changeMode(UiMode::Expanded, update->uiCommand.sizing.size.window.get());
        break;
    case 4:
    case 5: {
        const int id = update->updateType.get() == 4 ? UiMode::Normal : UiMode::SignIn;
        if (_mode->id() == id)
            break;
        saveModeSize();
        changeMode(id, std::string());
        break;
    }
    case 6:
    case 7:
        // The flag is changed in _style as well as at the window, because applyModeToWindow() sets
        // the window's resizing from _style again.
        _style = update->updateType.get() == 6 ? (_style | UiMode::kThickFrame) : (_style & ~UiMode::kThickFrame);
        _port.setResizable(update->updateType.get() == 6);
        break;
    case 9:
        onPopupRequest(*update);
        break;
    case 10:
        _port.hide();
        break;
    case 11:
        exitApplication();
        break;
    default:
        break;
    }
    // Moved last because the cases above still read from it. Updates of an unknown type, or
    // without effect, are kept too.
    _lastUiUpdate = std::move(update);
}

void MainFrame::saveModeSize()
{
    const WindowRect rect = _port.normalRect();
    LOG4CXX_DEBUG(_logger, "mode " << _mode->id() << " keeps " << rect.width() << "x" << rect.height());
    _mode->setSize(rect.width(), rect.height());
}

void MainFrame::changeMode(int id, const std::string& geometry)
{
    LOG4CXX_INFO(_logger, "changing mode to: " << id);
    const WindowRect rect = _port.normalRect();
    std::unique_ptr<UiMode> mode = createUiMode(id);
    // The geometry sent along counts only if the current mode is at its default size; otherwise
    // the new mode keeps the size it was created with.
    if (_mode->isAtDefaultSize() && !geometry.empty())
        mode->applyGeometry(geometry);
    if (id == _mode->id())
        return;
    // The window keeps its upper left corner and takes the new mode's size, moved back if that
    // reaches beyond the work area. _mode has to be replaced before applyModeToWindow(), which
    // reads minimum size and title from it.
    _port.setNormalRect(keepInWorkArea({rect.left, rect.top, rect.left + mode->width(), rect.top + mode->height()}));
    _port.show();
    _mode = std::move(mode);
    applyModeToWindow();
}

void MainFrame::onPopupRequest(const TUIUpdateCmdXML& update)
{
    const auto& popup = update.uiCommand.popupWindow;
    const unsigned long handle = leadingNumber(popup.winHandle.get());
    // No handle, or one without leading digits, asks for a new pop-up; any other number asks to
    // close that one. An overlong number comes back as 0xFFFFFFFF and is reported as not valid
    // without a search.
    if (handle == 0) {
        showPopup(popup.url.get(), popup.window.get(), popup.modal.get() == "true");
        return;
    }
    if (handle > 0xFFFFFFFEUL || !_popups.closeById(static_cast<unsigned>(handle)))
        LOG4CXX_ERROR(_logger, "Trying to close popup window but the window is no longer valid");
    _popups.purge();
}

void MainFrame::showPopup(const std::string& address, const std::string& geometry, bool modal)
{
    LOG4CXX_INFO(_logger, "ShowPopup");
    const WindowRect rect = popupRect(geometry);
    const PopupAddress::Target target = PopupAddress::resolve(address, TCliRuntimeUI::getBaseUrl());
    // The address is resolved against the base URL before anything opens. A refused one is logged
    // without its text, and one meant for the browser leaves the pop-ups and the new-messages flag
    // untouched.
    if (target.kind == PopupAddress::Refused) {
        LOG4CXX_ERROR(_logger, "pop-up address refused: not a page, an http(s) address or too long");
        return;
    }
    if (target.kind == PopupAddress::Browser) {
        _port.openInBrowser(target.address);
        return;
    }
    const bool absolute = target.address == address;
    LOG4CXX_DEBUG(_logger, (absolute ? "Open URL " : "Open popupWindow ") << TLogText::loggable(target.address));
    _popups.purge();
    const std::shared_ptr<PopupWindow> window = _popups.getOrCreate(target.address, rect, _newMessages, modal);
    if (!window)
        return;
    // A window that is not closed is just shown. For a closed one the flag is cleared, so the next
    // Connected shows the online icon, and the main window is asked for before the pop-up.
    if (!window->isClosed()) {
        window->show();
        return;
    }
    _newMessages = false;
    onShowWindow();
    window->show();
}
