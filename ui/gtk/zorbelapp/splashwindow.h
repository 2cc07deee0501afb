#pragma once
#include <string>

// The picture shown while the program starts or its window first opens.
class SplashWindow
{
public:
    virtual ~SplashWindow() = default;
    // Shows the picture (kept beside the pages), centred over the frame.
    virtual void open(const std::string& picture, int timeoutMs) = 0;
    virtual void close(bool killTimer) = 0;
    virtual bool isOpen() const = 0;
};
