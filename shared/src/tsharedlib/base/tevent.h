#pragma once
#include <string>

// The base of every message posted to a mailbox thread.
class TEvent
{
public:
    explicit TEvent(int type) : _type(type) {}
    virtual ~TEvent() = default;

    int getType() const { return _type; }
    virtual std::string getName() const { return "Unknown"; }

private:
    const int _type;
};
