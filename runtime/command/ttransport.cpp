/*
 * Keeps a transport's open flag in line with what its kind-specific steps report: a failed doOpen
 * leaves it closed, a failed doClose leaves it open, and the next call tries the step again.
 */
#include "command/ttransport.h"

#include "base/tlockguard.h"
#include "xml/txmldoc.h"

TTransport::TTransport(int direction, const std::string& address, const std::string& id)
    : _id(id), _lock(id), _logger(getLogger("Zorbel.RT.TRN." + id)), _address(address),
      _direction(direction)
{
}

bool TTransport::open()
{
    TLockGuard guard(_lock);
    if (_open)
        return true;
    _open = doOpen();
    return _open;
}

bool TTransport::close()
{
    TLockGuard guard(_lock);
    if (!_open)
        return true;
    const bool closed = doClose();
    _open = !closed;
    return closed;
}
