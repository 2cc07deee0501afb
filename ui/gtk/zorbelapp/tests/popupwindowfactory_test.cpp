#include "popupwindowfactory.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Every window call of every pop-up, in order, as text; "closebox <n>"
// closes the n-th window made as its close box would.
struct Windows
{
    std::vector<std::string> calls;
    std::vector<std::function<void()>> closeBoxes;
};

class RecordingPopupPort : public PopupPort
{
public:
    RecordingPopupPort(Windows& windows, std::function<void()> onClosed)
        : _windows(windows), _number(std::to_string(windows.closeBoxes.size() + 1)), _onClosed(std::move(onClosed))
    {
        _windows.closeBoxes.push_back([this] { close(); });
    }
    void open(const WindowRect& r, const std::string& address, bool flash, bool modal) override
    {
        _windows.calls.push_back(_number + " open " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                                 std::to_string(r.width()) + "x" + std::to_string(r.height()) + " " +
                                 (address.empty() ? "(empty)" : address) + (flash ? " flash" : "") +
                                 (modal ? " modal" : ""));
    }
    void bringToFront() override { _windows.calls.push_back(_number + " front"); }
    void close() override
    {
        _windows.calls.push_back(_number + " close");
        _onClosed();
    }

private:
    Windows& _windows;
    std::string _number;
    std::function<void()> _onClosed;
};
}

TEST(PopupWindowFactory, PopupsByAddressWithTheirIds)
{
    const std::string page = "http://localhost:9050/TFile1/contact.htm";
    const std::string longPage = page + "?x=" + std::string(5120 - page.size() - 3 - 12, 'a');
    struct Step
    {
        const char* what;
        std::string address;
        WindowRect rect;
        bool flash;
        bool modal;
        int closeBox;  // 0: none; n: the n-th window's close box afterwards
        std::vector<std::string> calls;
    };
    const Step steps[] = {
        {"no query: after ?", page, {10, 20, 310, 220}, false, false, 0,
         {"1 open 10,20,300x200 " + page + "?winhandle=1"}},
        {"same address: the same window", page, {0, 0, 50, 50}, true, true, 0, {"1 front"}},
        {"a query: after &", page + "?c=7", {0, 0, 200, 100}, true, false, 0,
         {"2 open 0,0,200x100 " + page + "?c=7&winhandle=2 flash"}},
        {"width 5: empty", page + "?w=5", {0, 0, 5, 100}, false, true, 2,
         {"3 open 0,0,5x100 (empty) modal", "2 close"}},
        {"width 6 has its view", page + "?w=6", {0, 0, 6, 100}, false, false, 0,
         {"4 open 0,0,6x100 " + page + "?w=6&winhandle=4"}},
        {"after the close box: a new window", page + "?c=7", {0, 0, 200, 100}, false, false, 0,
         {"5 open 0,0,200x100 " + page + "?c=7&winhandle=5"}},
        // With "&winhandle=6" the address has 5121 characters.
        {"too long", longPage + "a", {0, 0, 200, 100}, false, false, 0, {}},
        {"just fits", longPage, {0, 0, 200, 100}, false, false, 0,
         {"6 open 0,0,200x100 " + longPage + "&winhandle=6"}},
    };
    ASSERT_EQ(longPage.size() + std::string("&winhandle=6").size(), 5120u);

    Windows windows;
    PopupWindowFactory factory([&windows](std::function<void()> onClosed) {
        return std::unique_ptr<PopupPort>(new RecordingPopupPort(windows, std::move(onClosed)));
    });
    TLogCapture log("Zorbel.App");
    std::size_t seen = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::shared_ptr<PopupWindow> popup = factory.getOrCreate(step.address, step.rect, step.flash, step.modal);
        if (popup)
            popup->show();
        if (step.closeBox)
            windows.closeBoxes[step.closeBox - 1]();
        EXPECT_EQ(std::vector<std::string>(windows.calls.begin() + seen, windows.calls.end()), step.calls);
        seen = windows.calls.size();
        EXPECT_EQ(popup == nullptr, step.calls.empty());
    }
    EXPECT_TRUE(log.contains("pop-up refused", "ERROR"));

    // Closed ones go with a purge; the open ones stay.
    EXPECT_EQ(factory.size(), 5u);
    factory.purge();
    EXPECT_EQ(factory.size(), 5u);
    factory.getOrCreate(page, {0, 0, 10, 10}, false, false)->close();
    factory.purge();
    EXPECT_EQ(factory.size(), 4u);
}
