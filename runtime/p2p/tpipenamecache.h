#pragma once
#include <string>

// The pipe names of one network user: its user pipe (the control plane) and
// its group pipe (the buddy pipe). Both service ids, once asked, are the
// network user id itself.
class TPipeNameCache
{
public:
    explicit TPipeNameCache(const std::string& zorbelId) : _zorbelId(zorbelId) {}
    virtual ~TPipeNameCache() = default;

    const std::string& getId() const { return _zorbelId; }
    const std::string& userPipeServiceId();
    const std::string& groupPipeServiceId();
    std::string userPipeName() const { return _zorbelId + "UserPipe"; }
    std::string groupPipeName() const { return _zorbelId + "GroupPipe"; }

private:
    std::string _userPipeServiceId;
    std::string _groupPipeServiceId;
    std::string _zorbelId;
};
