/*
 * Runs modules that append each step and their name to one shared trace, then compares the whole
 * trace, so a missing, extra or misplaced step fails the test. The list is taken through its full
 * life and through a failed initialisation; a single module is then called out of turn. Captured
 * log lines show which calls were carried out and which were silently ignored.
 */
#include "base/tmodulelist.h"

#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class RecordingModule : public TModule
{
public:
    // The trace is kept by reference and must outlive the module. Passing false for initOk makes
    // initialisation fail.
    RecordingModule(const std::string& name, std::vector<std::string>& trace, bool initOk = true)
        : TModule(name), _trace(trace), _initOk(initOk)
    {
    }

protected:
    // Traces before returning the result, so a failed attempt shows up as well.
    bool OnInitialize() override { _trace.push_back(std::string("init ") + GetName()); return _initOk; }
    bool OnStart() override { _trace.push_back(std::string("start ") + GetName()); return true; }
    void OnStop() override { _trace.push_back(std::string("stop ") + GetName()); }
    void OnTerminate() override { _trace.push_back(std::string("term ") + GetName()); }

private:
    std::vector<std::string>& _trace;
    bool _initOk;
};

TEST(TModuleList, RunsStepsForwardsThenBackwards)
{
    std::vector<std::string> trace;
    TModuleList list;
    for (const char* name : {"a", "b", "c"})
        list.add(std::make_shared<RecordingModule>(name, trace));
    EXPECT_TRUE(list.initializeAll());
    list.startAll();
    list.stopAll();
    list.terminateAll();
    EXPECT_EQ((std::vector<std::string>{"init a", "init b", "init c", "start a", "start b", "start c",
                                        "stop c", "stop b", "stop a", "term c", "term b", "term a"}),
              trace);
}

TEST(TModuleList, FailedInitialisationStopsTheListAndSkipsStart)
{
    TLogCapture capture("Zorbel.RT.INIT", log4cxx::Level::getTrace());
    std::vector<std::string> trace;
    TModuleList list;
    auto first = std::make_shared<RecordingModule>("first", trace);
    auto second = std::make_shared<RecordingModule>("second", trace, false);
    auto third = std::make_shared<RecordingModule>("third", trace);
    list.add(first);
    list.add(second);
    list.add(third);

    EXPECT_FALSE(list.initializeAll());
    // Called despite the failure on purpose: "first" was initialised and starts, while "second",
    // which failed, and "third", which was never tried, are passed over.
    list.startAll();
    EXPECT_EQ((std::vector<std::string>{"init first", "init second", "start first"}), trace);
    EXPECT_TRUE(first->IsStarted());
    EXPECT_FALSE(second->IsInitialized());
    EXPECT_FALSE(third->IsInitialized());

    auto lines = capture.lines();
    // Two lines per step carried out: 0 and 1 for initialising "first", 2 and 3 for the failure of
    // "second", 4 and 5 for starting "first". "third" logs nothing.
    ASSERT_EQ(6u, lines.size());
    EXPECT_EQ("[second]... Attempting Initializing", lines[2].text);
    EXPECT_EQ("FATAL", lines[3].level);
    EXPECT_EQ("[second]... ERROR", lines[3].text);
}

TEST(TModule, StepsRunOnlyInValidStates)
{
    TLogCapture capture("Zorbel.RT.INIT", log4cxx::Level::getTrace());
    std::vector<std::string> trace;
    RecordingModule module("m", trace);

    module.Start();     // not initialised: ignored
    module.Terminate(); // never initialised: ignored
    module.Stop();      // never started: ignored
    EXPECT_TRUE(capture.lines().empty());

    EXPECT_TRUE(module.Initialize());
    EXPECT_TRUE(module.Initialize()); // once only, no second log
    EXPECT_EQ(2u, capture.lines().size());

    module.Start();
    module.Stop();
    module.Start(); // a stopped module can start again
    EXPECT_TRUE(module.IsStarted());

    // The module is still started here, yet the trace has no "stop m" before "term m": terminating
    // does not stop it first. The second call runs OnTerminate again, and the module still counts
    // as initialised, so Initialize() returns true without another "init m".
    module.Terminate();
    module.Terminate(); // repeated
    EXPECT_TRUE(module.IsInitialized());
    EXPECT_TRUE(module.Initialize()); // not initialised again
    EXPECT_EQ((std::vector<std::string>{"init m", "start m", "stop m", "start m", "term m", "term m"}),
              trace);
}

} // namespace
