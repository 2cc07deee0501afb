#pragma once
#include "mainframe.h"
#include "platform/tdataprotection.h"
#include "recordingport.h"
#include "shellregistry.h"
#include "ttempfolder.h"
#include "uimode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

// A main frame over recording parts, made at its first use; each test with
// a config folder of its own, the modes at their default sizes and no session.
class MainFrameFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempFolder();
        ::setenv(TDataProtection::kRootVariable, (folder + "/config").c_str(), 1);
        UiMode::resetSizes();
        setUiSessionId("");
    }
    void TearDown() override
    {
        _frame.reset();
        ::unsetenv(TDataProtection::kRootVariable);
        removeFolder(folder);
        UiMode::resetSizes();
        setUiSessionId("");
    }

    MainFrame& frame()
    {
        if (!_frame)
            _frame = std::make_unique<MainFrame>(port, tray, splash, registry, runtime, popups.factory);
        return *_frame;
    }

    std::string folder;
    RecordingPort port;
    RecordingTray tray;
    RecordingSplash splash;
    ShellRegistry registry;
    FakeRuntime runtime;
    RecordingPopups popups;
    std::unique_ptr<MainFrame> _frame;
};
