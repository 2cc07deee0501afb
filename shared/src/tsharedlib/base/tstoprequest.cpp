#include "base/tstoprequest.h"

namespace {
// The request the calling thread works under; none outside a scope.
thread_local const TStopRequest* t_current = nullptr;
}

bool TStopRequest::current()
{
    return t_current && t_current->raised();
}

TStopRequest::Scope::Scope(const TStopRequest& request) : _previous(t_current)
{
    t_current = &request;
}

TStopRequest::Scope::~Scope()
{
    t_current = _previous;
}
