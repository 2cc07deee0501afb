/*
 * Sets each service id from the network user id when first asked and returns a reference to the
 * kept string.
 */
#include "p2p/tpipenamecache.h"

const std::string& TPipeNameCache::userPipeServiceId()
{
    if (_userPipeServiceId.empty())
        _userPipeServiceId = _zorbelId;
    return _userPipeServiceId;
}

const std::string& TPipeNameCache::groupPipeServiceId()
{
    if (_groupPipeServiceId.empty())
        _groupPipeServiceId = _zorbelId;
    return _groupPipeServiceId;
}
