#include "uimode.h"

#include "uisvr/tcliruntimeui.h"

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

namespace {
struct Size
{
    int width;
    int height;
    const int defaultWidth;
    const int defaultHeight;
};

std::mutex g_mutex;
Size g_sizes[3] = {{310, 540, 310, 540}, {850, 700, 850, 700}, {310, 580, 310, 580}};
std::string g_sessionId;

Size& sizeOf(int id)
{
    return g_sizes[id >= 0 && id < 3 ? id : 0];
}

class SignInMode : public UiMode
{
public:
    SignInMode() : UiMode(SignIn) {}
    uint32_t adjustStyle(uint32_t style) const override { return style & ~kSizingBits; }
    std::string windowTitle(const std::string&) const override { return std::string(); }
    std::string pageUrl() const override
    {
        const std::string session = uiSessionId();
        if (session.empty())
            return TCliRuntimeUI::getIndexPage();
        return TCliRuntimeUI::getSigninPage() + "?session=" + session + "&state=initialize";
    }
};

class ExpandedMode : public UiMode
{
public:
    ExpandedMode() : UiMode(Expanded) {}
    uint32_t adjustStyle(uint32_t style) const override { return style | kSizingBits; }
    std::string windowTitle(const std::string& email) const override { return "Zorbel - " + email; }
    std::string pageUrl() const override
    {
        return TCliRuntimeUI::getIndexPage() + "?session=" + uiSessionId() + "&expanded=true";
    }
};

class NormalMode : public UiMode
{
public:
    NormalMode() : UiMode(Normal) {}
    uint32_t adjustStyle(uint32_t style) const override { return style | kSizingBits; }
    std::string windowTitle(const std::string& email) const override { return "Zorbel - " + email; }
    std::string pageUrl() const override { return TCliRuntimeUI::getIndexPage() + "?session=" + uiSessionId(); }
};
}

int UiMode::width() const
{
    std::lock_guard<std::mutex> guard(g_mutex);
    return sizeOf(_id).width;
}

int UiMode::height() const
{
    std::lock_guard<std::mutex> guard(g_mutex);
    return sizeOf(_id).height;
}

int UiMode::defaultWidth() const
{
    return sizeOf(_id).defaultWidth;
}

int UiMode::defaultHeight() const
{
    return sizeOf(_id).defaultHeight;
}

void UiMode::setSize(int width, int height)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    sizeOf(_id).width = width;
    sizeOf(_id).height = height;
}

bool UiMode::isAtDefaultSize() const
{
    std::lock_guard<std::mutex> guard(g_mutex);
    const Size& size = sizeOf(_id);
    return size.width == size.defaultWidth && size.height == size.defaultHeight;
}

void UiMode::applyGeometry(const std::string& text)
{
    std::vector<int> fields;
    std::stringstream stream(text);
    std::string field;
    while (std::getline(stream, field, ','))
        fields.push_back(std::atoi(field.c_str()));
    if (fields.size() < 4)
        return;
    const int height = fields[3] - fields[1];
    setSize(fields[2] - fields[0], height);
    if (_id == Expanded) {
        std::lock_guard<std::mutex> guard(g_mutex);
        sizeOf(Normal).height = height;
    }
}

void UiMode::resetSizes()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    for (Size& size : g_sizes) {
        size.width = size.defaultWidth;
        size.height = size.defaultHeight;
    }
}

std::unique_ptr<UiMode> createUiMode(int id)
{
    switch (id) {
    case UiMode::Expanded:
        return std::make_unique<ExpandedMode>();
    case UiMode::Normal:
        return std::make_unique<NormalMode>();
    default:
        return std::make_unique<SignInMode>();
    }
}

void setUiSessionId(const std::string& sessionId)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_sessionId = sessionId;
}

std::string uiSessionId()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_sessionId;
}
