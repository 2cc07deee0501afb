#pragma once
#include <functional>

namespace wexmar {

// Runs work items somewhere else than on the caller's thread.
class ExecutionContext
{
public:
    using WorkItem = std::function<void()>;

    virtual ~ExecutionContext() = default;
    // False when the item will never run.
    virtual bool Post(const WorkItem& item) = 0;
};

}
