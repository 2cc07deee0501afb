#pragma once
// Test and diagnostic verbs of the browser interface server; in the tree
// only when the runtime's test setting is on.
#include "uisvr/tsvrruntimeui.h"

class TSvrRuntimeUI::SpoofServerPost : public TIfCommand::Verb
{
public:
    SpoofServerPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::ValidateP2PConnected : public TIfCommand::Verb
{
public:
    ValidateP2PConnected() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

class TSvrRuntimeUI::SimulateNwConnectionPost : public TIfCommand::Verb
{
public:
    SimulateNwConnectionPost() : Verb("POST", true) {}
    int execute(Noun* noun, TRequest& request, TResponse& response) override;
};

// The test setting: "testRoutes=1" in the settings, or ZORBEL_TEST_ROUTES=1.
bool testRoutesEnabled();
