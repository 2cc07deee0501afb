#include "mainframe.h"

#include "base/ttimings.h"
#include "shellregistry.h"
#include "shellruntime.h"
#include "splashwindow.h"
#include "trayicon.h"
#include "xml/tuiupdatecmdxml.h"

#include <exception>

MainFrame::MainFrame(WindowPort& port, TrayIcon& tray, SplashWindow& splash, ShellRegistry& registry,
                     ShellRuntime& runtime)
    : _port(port), _tray(tray), _splash(splash), _registry(registry), _runtime(runtime),
      _logger(getLogger("Zorbel.App")), _mode(createUiMode(UiMode::SignIn))
{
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
    if (!initializeRuntime()) {
        exitApplication();
        return false;
    }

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

void MainFrame::startRuntimeSession()
{
    std::string email;
    std::string password;
    bool signOut = true;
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
    return {area.right - _mode->width(), area.bottom - _mode->height(), area.right, area.bottom};
}

WindowRect MainFrame::keepInWorkArea(WindowRect rect)
{
    const WindowRect area = _port.workArea();
    if (rect.right > area.right) {
        rect.left -= rect.right - area.right;
        rect.right = area.right;
    }
    if (rect.bottom > area.bottom) {
        rect.top -= rect.bottom - area.bottom;
        rect.bottom = area.bottom;
    }
    return rect;
}

void MainFrame::applyModeToWindow()
{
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
        _port.killTimer(KeyTimerL);
        _port.killTimer(KeyTimerO);
        _keySequence = 0;
        break;
    case SplashTimer:
        _port.killTimer(SplashTimer);
        _splash.close(true);
        _splashPending = false;
        _shownOnce = true;
        finishShowing();
        break;
    case ExitTimer:
        _port.endProcess(1);
        break;
    default:
        break;
    }
}

void MainFrame::onKeySequence(int command)
{
    const int64_t step = TTimings::get(TTimings::KeySequenceStep);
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
    if (_exiting)
        return;
    _exiting = true;
    LOG4CXX_INFO(_logger, "exit");
    _tray.remove();
    _port.destroy();
    _runtime.goodbye();
    _port.startTimer(ExitTimer, TTimings::get(TTimings::ExitWait));
}

void MainFrame::onStateChange(int state)
{
    LOG4CXX_INFO(_logger, "runtime state " << state);
    _lastState = state;
}

void MainFrame::onUiUpdate(std::unique_ptr<TUIUpdateCmdXML> update)
{
    if (!update)
        return;
    LOG4CXX_INFO(_logger, "UI update type " << update->updateType.get());
    _lastUiUpdate = std::move(update);
}
