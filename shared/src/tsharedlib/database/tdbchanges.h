#pragma once
// The interface of a change-list builder: the records of one user's observed
// table changed after a time, as one record the browser interface writes.
#include "base/ttimestamp.h"
#include "xml/tserialxml.h"

#include <memory>
#include <string>

class TDbChanges
{
public:
    virtual ~TDbChanges() = default;

    // The change list, owned by the caller; null when nothing changed after
    // since, or when the request was refused (then error() says why). where
    // is a condition from the request, admitted only through
    // TDatabase::Condition::fromFilter; order is the program's own text.
    virtual std::unique_ptr<TSerialXML::Branch> getChanges(const TTimestamp& since, const std::string& where,
                                                           const std::string& order) = 0;

    // Why the last request was refused; "" when it was not.
    const std::string& error() const { return _error; }

protected:
    std::string _error;
};
