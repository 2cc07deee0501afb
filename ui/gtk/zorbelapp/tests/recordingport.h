#pragma once
#include "popupport.h"
#include "popupwindowfactory.h"
#include "shellruntime.h"
#include "splashwindow.h"
#include "trayicon.h"
#include "uisvr/tcliruntimeui.h"
#include "windowport.h"

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Every call the frame makes, in order, as text; the window's state as the
// calls leave it.
class RecordingPort : public WindowPort
{
public:
    std::vector<std::string> calls;
    WindowRect area{0, 0, 1024, 768};
    WindowRect rect{100, 100, 300, 300};
    WindowBorders frameBorders;
    bool visible = false;
    bool minimized = false;
    bool resizable = true;
    std::string title;
    std::string page;
    std::map<int, int64_t> timers;
    std::vector<bool> answers;
    int ended = -1;
    int icon = 0;
    std::vector<std::string> browsed;

    WindowRect workArea() override { return area; }
    bool isVisible() override { return visible; }
    bool isMinimized() override { return minimized; }
    WindowRect normalRect() override { return rect; }
    WindowBorders borders() override { return frameBorders; }
    void setNormalRect(const WindowRect& r) override
    {
        rect = r;
        calls.push_back("place " + text(r));
    }
    void show() override { visible = true, calls.push_back("show"); }
    void hide() override { visible = false, calls.push_back("hide"); }
    void restore() override { minimized = false, calls.push_back("restore"); }
    void bringToFront() override { calls.push_back("front"); }
    void setResizable(bool value) override { resizable = value; }
    void setMinimumSize(int w, int h) override { calls.push_back("minimum " + std::to_string(w) + "x" + std::to_string(h)); }
    void setTitle(const std::string& value) override { title = value; }
    void setIcon(int value) override { icon = value; }
    void openInBrowser(const std::string& address) override { browsed.push_back(address); }
    void createBrowser(const std::string& url) override { page = url, calls.push_back("browser"); }
    void reloadBrowser() override { calls.push_back("reload"); }
    void startTimer(int id, int64_t us) override { timers[id] = us; }
    void killTimer(int id) override { timers.erase(id); }
    bool askOkCancel(const std::string&, const std::string&) override
    {
        calls.push_back("ask");
        const bool answer = !answers.empty() && answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return answer;
    }
    bool askYesNo(const std::string&, const std::string&) override { return askOkCancel("", ""); }
    void crashReport(const std::string& reason) override { calls.push_back("crash " + reason); }
    void destroy() override { visible = false, calls.push_back("destroy"); }
    void endProcess(int code) override { ended = code; }

    bool called(const std::string& call) const
    {
        for (const std::string& c : calls)
            if (c == call)
                return true;
        return false;
    }
    static std::string text(const WindowRect& r)
    {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    }
};

class RecordingTray : public TrayIcon
{
public:
    std::vector<std::string> calls;
    bool install(const std::string& tip, int icon, unsigned id) override
    {
        calls.push_back("install " + std::to_string(icon) + " " + std::to_string(id) + " " + tip);
        return true;
    }
    bool changeIcon(int icon, const std::string& tip) override
    {
        calls.push_back("icon " + std::to_string(icon) + " " + tip);
        return true;
    }
    void remove() override { calls.push_back("remove"); }
    void enable() override { calls.push_back("enable"); }
    bool shown() const override { return trayShown; }
    bool trayShown = true;
};

class RecordingSplash : public SplashWindow
{
public:
    int opened = 0;
    bool openNow = false;
    void open(const std::string&, int) override { ++opened, openNow = true; }
    void close(bool) override { openNow = false; }
    bool isOpen() const override { return openNow; }
};

class FakeRuntime : public ShellRuntime
{
public:
    std::vector<bool> firewall{true};
    bool starts = true;
    bool throws = false;
    bool initialized = false;
    std::string email = "ann@example.com";
    std::string session = "12";
    std::vector<std::string> signIns;
    bool hasLogin = true;
    std::string password = "sealed-pwd";
    std::string secureUrl = "https://profile.example.com/ann";
    int started = 0;
    int goodbyes = 0;
    // The exit's steps in their order: "beginStop", "goodbye".
    std::vector<std::string> calls;
    // How many more looks find the goodbye still waiting for the add-in.
    int pendingLooks = 0;
    int stops = 0;

    bool firewallTest(int64_t) override
    {
        const bool result = firewall.empty() || firewall.front();
        if (!firewall.empty())
            firewall.erase(firewall.begin());
        return result;
    }
    // What pageServerOrigin answers, one a call; the last stays.
    std::vector<std::string> pageServer{TCliRuntimeUI::getOrigin()};
    std::string pageServerOrigin() override
    {
        const std::string origin = pageServer.empty() ? std::string() : pageServer.front();
        if (pageServer.size() > 1)
            pageServer.erase(pageServer.begin());
        return origin;
    }
    bool start(bool) override
    {
        ++started;
        if (throws)
            throw std::runtime_error("no database");
        return starts;
    }
    void storeOptions(const TZorbelOption&) override {}
    bool hasInitializedAccount() override { return initialized; }
    std::string accountEmail() override { return email; }
    bool loginValues(std::string& p, std::string& e, std::string& url) override
    {
        p = password, e = email, url = secureUrl;
        return hasLogin;
    }
    std::string signIn(const std::string& e, const std::string& p) override
    {
        signIns.push_back(e + "/" + p);
        return session;
    }
    void beginStop() override { calls.push_back("beginStop"); }
    void goodbye() override
    {
        calls.push_back("goodbye");
        ++goodbyes;
    }
    bool goodbyePending() override { return pendingLooks > 0 && pendingLooks--; }
    void stop() override { ++stops; }
};

// The pop-ups' windows as text: "open <rect> <address> flash modal",
// "front", "close"; shared by every pop-up of one factory.
class RecordingPopups
{
public:
    std::vector<std::string> calls;
    PopupWindowFactory factory{[this](std::function<void()> onClosed) {
        return std::unique_ptr<PopupPort>(new Port(*this, std::move(onClosed)));
    }};

private:
    class Port : public PopupPort
    {
    public:
        Port(RecordingPopups& owner, std::function<void()> onClosed) : _owner(owner), _onClosed(std::move(onClosed)) {}
        void open(const WindowRect& r, const std::string& address, bool flash, bool modal) override
        {
            _owner.calls.push_back("open " + RecordingPort::text(r) + " " + address + (flash ? " flash" : "") +
                                   (modal ? " modal" : ""));
        }
        void bringToFront() override { _owner.calls.push_back("front"); }
        void close() override { _owner.calls.push_back("close"), _onClosed(); }

    private:
        RecordingPopups& _owner;
        std::function<void()> _onClosed;
    };
};
