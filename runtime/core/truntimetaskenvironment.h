#pragma once
#include "core/ttaskfsm.h"

// The task state machines' view of the runtime: the runtime mode from the
// settings, state reports to the user's desktop notification client and the
// root's start flag. The add-in answers absent until the add-in interface
// exists. Install with TTaskFsm::setEnvironment.
class TRuntimeTaskEnvironment : public TTaskFsm::Environment
{
public:
    int runtimeMode() override;
    void notifyState(const std::string& userId, int state) override;
    bool startFlag() override;
};
