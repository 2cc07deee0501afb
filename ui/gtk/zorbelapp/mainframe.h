#pragma once
#include "log/tloggerptr.h"
#include "uimode.h"
#include "windowport.h"

#include <cstdint>
#include <memory>
#include <string>

class MailClientUtility;
class PopupWindowFactory;
class ShellRegistry;
class TUIUpdateCmdXML;
class ShellRuntime;
class SplashWindow;
class TrayIcon;

// The logic of the program's one top-level window: start-up (tray icon,
// splash, firewall self-test, runtime, mode), showing and hiding, the hidden
// key sequence and the exit command. It draws nothing itself: every effect
// goes through the window port. Main thread only; the objects given live
// longer than the frame.
class MainFrame
{
public:
    enum Command { Open = 57601, SendLogs = 32780, Exit = 57665, KeyL = 32772, KeyO = 32773, KeyG = 32774 };
    enum Timer { KeyTimerL = 32772, KeyTimerO = 32773, SplashTimer = 1001, ExitTimer = 1002 };
    enum Icon { IconOnline = 205, IconNewMessages = 206, IconOffline = 270 };
    static constexpr unsigned kTrayId = 287;
    static constexpr const char* kSplashPicture = "splash.png";
    static constexpr int kSplashTimeoutMs = 20000;
    static constexpr const char* kNoTrayTitle = "Close Zorbel";
    static constexpr const char* kNoTrayQuestion =
        "This desktop shows no tray icon of Zorbel, so a closed window cannot be opened from there.\n\n"
        "Click Yes to quit Zorbel.\nClick No to keep it running without a window: it goes on sharing your "
        "free/busy time, and starting Zorbel again opens the window.";
    static constexpr uint32_t kDefaultStyle = 0x00CF0000;

    MainFrame(WindowPort& port, TrayIcon& tray, SplashWindow& splash, ShellRegistry& registry,
              ShellRuntime& runtime, PopupWindowFactory& popups);
    ~MainFrame();

    void setStartFlag(bool flag) { _startFlag = flag; }
    // The mail-client utility whose posted requests the frame carries out;
    // shared with the runtime, which holds it as its mail-client watcher.
    void setMailClient(std::shared_ptr<MailClientUtility> mailClient) { _mailClient = std::move(mailClient); }
    // A request the utility posted: attach to or start the mail client, or
    // let go of it.
    void onMailClientRequest(int request);
    // The start-up sequence; false when it ended the program (the self-test
    // given up, or the runtime not started).
    bool create();

    void onCommand(int command);
    void onTimer(int id);
    // The window's close box: it only hides, where a tray shows the icon to
    // open it again; elsewhere the user chooses between quitting and running
    // on without a window.
    void onClose();
    // The window manager framed the window or changed its frame: the frame is
    // held inside the work area.
    void onBordersChanged();
    void onTimeChange();
    // A second start asked for the window: opened unless already in view.
    void onHandover();
    void onShowWindow();
    void exitApplication();
    // What the runtime tells the shell: its state in the tray and the
    // window's picture, the stored login; the pages' window requests.
    void onStateChange(int state);
    void onUiUpdate(std::unique_ptr<TUIUpdateCmdXML> update);
    // To the mode (0, 1 or 2); a geometry "left,top,right,bottom" is taken
    // only while the current mode is at its default size.
    void changeMode(int id, const std::string& geometry);
    // The window's present size becomes the current mode's.
    void saveModeSize();
    void showPopup(const std::string& address, const std::string& geometry, bool modal);
    // A proposed window rectangle, held at the mode's default size at least.
    WindowRect limitSizing(const WindowRect& proposed) const;

    const UiMode& mode() const { return *_mode; }
    bool keySequenceArmed() const { return _keySequence != 0; }
    bool shownOnce() const { return _shownOnce; }
    bool newMessages() const { return _newMessages; }
    // -1 before the first state change.
    int lastState() const { return _lastState; }
    const TUIUpdateCmdXML* lastUiUpdate() const { return _lastUiUpdate.get(); }

private:
    bool initializeRuntime();
    // Until the runtime's browser interface listens where the pages are
    // opened from, the user is told and may try again; false: cancelled.
    bool pageServerIsUp();
    void startRuntimeSession();
    WindowRect defaultWindowRect();
    WindowRect keepInWorkArea(WindowRect rect);
    void finishShowing();
    void applyModeToWindow();
    void onKeySequence(int command);
    void onSendLogs();
    void setIcons(int icon, const std::string& tip);
    // Online or New Messages, in the tray and the window.
    void showConnected(int icon);
    void storeLogin();
    void onPopupRequest(const TUIUpdateCmdXML& update);

    WindowPort& _port;
    TrayIcon& _tray;
    SplashWindow& _splash;
    ShellRegistry& _registry;
    ShellRuntime& _runtime;
    PopupWindowFactory& _popups;
    TLoggerPtr _logger;
    std::unique_ptr<UiMode> _mode;
    uint32_t _style = kDefaultStyle;
    bool _startFlag = false;
    bool _runtimeStarted = false;
    bool _browserCreated = false;
    bool _shownOnce = false;
    bool _splashPending = false;
    bool _exiting = false;
    // Set by the state "incoming"; cleared when a pop-up opens the window.
    bool _newMessages = false;
    // The picture shown now, and the connected account's last one: New
    // Messages from the state "incoming" until the pages had every request
    // viewed (update type 1). State 18 brings it back after an outage.
    int _shownIcon = IconOffline;
    int _connectedIcon = IconOnline;
    int _keySequence = 0;
    int _lastState = -1;
    std::unique_ptr<TUIUpdateCmdXML> _lastUiUpdate;
    std::shared_ptr<MailClientUtility> _mailClient;
};
