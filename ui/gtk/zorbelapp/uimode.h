#pragma once
#include <cstdint>
#include <memory>
#include <string>

// One of the main window's three modes: its style, title, size and start
// page. The current sizes live in one process-wide table, so each mode keeps
// the size last given to it during the run (not between runs).
class UiMode
{
public:
    enum Id { SignIn = 0, Expanded = 1, Normal = 2 };
    // The style bits a mode adds or removes: thick frame, minimise and
    // maximise boxes.
    static constexpr uint32_t kSizingBits = 0x70000;
    static constexpr uint32_t kThickFrame = 0x40000;

    explicit UiMode(int id) : _id(id) {}
    virtual ~UiMode() = default;

    virtual uint32_t adjustStyle(uint32_t style) const = 0;
    // "" keeps the window's present title.
    virtual std::string windowTitle(const std::string& email) const = 0;
    virtual std::string pageUrl() const = 0;

    int id() const { return _id; }
    int width() const;
    int height() const;
    int defaultWidth() const;
    int defaultHeight() const;
    void setSize(int width, int height);
    bool isAtDefaultSize() const;
    // "left,top,right,bottom"; fewer than four fields change nothing. The
    // expanded mode's height becomes the normal mode's too.
    void applyGeometry(const std::string& text);

    // Back to the default sizes (a new run).
    static void resetSizes();

private:
    int _id;
};

// 0 sign-in, 1 expanded, 2 normal; other ids give the sign-in mode.
std::unique_ptr<UiMode> createUiMode(int id);
// The UI session id of the stored account's sign-in; "" before one.
void setUiSessionId(const std::string& sessionId);
std::string uiSessionId();
