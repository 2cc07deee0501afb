/*
 * Tells observers through plain pointers it does not own, so each must stay alive while attached;
 * one attached twice is told twice.
 */
#include "command/ctsubject.h"

#include <algorithm>

void CTSubject::attach(Observer* observer)
{
    _observers.push_back(observer);
}

void CTSubject::detach(Observer* observer)
{
    auto found = std::find(_observers.begin(), _observers.end(), observer);
    if (found != _observers.end())
        _observers.erase(found);
}

void CTSubject::notify()
{
    for (Observer* observer : _observers)
        observer->update(*this);
}
