/*
 * Drives a small TModule subclass through lists of lifecycle steps, then compares the hooks that
 * ran and the two state flags with a table. Each table case builds its own module, so no state
 * passes from one to the next. Two further tests capture the logger named after the module and
 * check the lines written for steps that succeed and for one that fails.
 */
#include "link/base/tmodule.h"

#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingModule : public wexmar::TModule
{
public:
    // Both results are fixed for the module's life, so a hook set to fail fails again on each
    // retry.
    explicit RecordingModule(bool initOk = true, bool startOk = true)
        : TModule("addin.test.module"), _initOk(initOk), _startOk(startOk)
    {
    }
    // One word per hook that ran; a step the base class skips leaves no entry.
    std::vector<std::string> trace;

protected:
    bool OnInitialize() override { trace.push_back("init"); return _initOk; }
    bool OnStart() override { trace.push_back("start"); return _startOk; }
    void OnStop() override { trace.push_back("stop"); }
    void OnTerminate() override { trace.push_back("term"); }

private:
    bool _initOk;
    bool _startOk;
};

enum Step { Init, Start, Stop, Term };

// Ignores what Initialize returns, so the list goes on after a failure. {Init, Start} with initOk
// false relies on this to show that Start is then skipped.
void run(RecordingModule& module, const std::vector<Step>& steps)
{
    for (Step step : steps) {
        switch (step) {
        case Init: module.Initialize(); break;
        case Start: module.Start(); break;
        case Stop: module.Stop(); break;
        case Term: module.Terminate(); break;
        }
    }
}

struct LifecycleCase
{
    const char* name;
    bool initOk;
    bool startOk;
    std::vector<Step> steps;
    // The hooks expected to run, in order; shorter than steps where a guard in TModule returns
    // early.
    std::vector<std::string> trace;
    bool initialised;
    bool started;
};

TEST(AddinModule, LifecycleSteps)
{
    const LifecycleCase cases[] = {
        {"second initialise is a no-op", true, true, {Init, Init}, {"init"}, true, false},
        {"start before initialise does nothing", true, true, {Start}, {}, false, false},
        {"failed initialise blocks start", false, true, {Init, Start}, {"init"}, false, false},
        {"failed initialise is tried again", false, true, {Init, Init}, {"init", "init"}, false, false},
        {"second start is a no-op", true, true, {Init, Start, Start}, {"init", "start"}, true, true},
        {"failed start may be retried", true, false, {Init, Start, Start}, {"init", "start", "start"}, true, false},
        {"stop without start does nothing", true, true, {Init, Stop}, {"init"}, true, false},
        {"terminate without initialise does nothing", true, true, {Term}, {}, false, false},
        {"stopped module starts again", true, true, {Init, Start, Stop, Start},
         {"init", "start", "stop", "start"}, true, true},
        {"terminated module initialises again", true, true, {Init, Start, Stop, Term, Init, Start},
         {"init", "start", "stop", "term", "init", "start"}, true, true},
        {"second terminate is a no-op", true, true, {Init, Term, Term}, {"init", "term"}, false, false},
    };
    for (const LifecycleCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingModule module(c.initOk, c.startOk);
        run(module, c.steps);
        EXPECT_EQ(c.trace, module.trace);
        EXPECT_EQ(c.initialised, module.IsInitialized());
        EXPECT_EQ(c.started, module.IsStarted());
    }
}

TEST(AddinModule, LogsEachStepOnTheModulesOwnLogger)
{
    TLogCapture capture("addin.test.module");
    RecordingModule module;
    run(module, {Init, Start, Stop, Term});
    // Stop and Terminate have hooks without a result, so once past their guards they log "ok"
    // unconditionally.
    EXPECT_EQ((std::vector<std::string>{"attempting initializing", "ok", "attempting starting", "ok",
                                        "attempting stopping", "ok", "attempting terminating", "ok"}),
              capture.texts());
}

TEST(AddinModule, LogsAFailedStepAsAnError)
{
    TLogCapture capture("addin.test.module");
    RecordingModule module(false);
    EXPECT_FALSE(module.Initialize());
    EXPECT_TRUE(capture.contains("FAILED", "ERROR"));
}

}
