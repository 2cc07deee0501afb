#pragma once
#include <string>
#include <vector>

// A subject whose observers are told of each change, in attachment order,
// on the notifying thread. Not locked: observers are attached before the
// first notification.
class CTSubject
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void update(CTSubject& subject) = 0;
    };

    virtual ~CTSubject() = default;
    virtual void attach(Observer* observer);
    // Removes the first entry of that observer.
    virtual void detach(Observer* observer);
    virtual void notify();
    virtual std::string getStateText() { return std::string(); }

private:
    std::vector<Observer*> _observers;
};
