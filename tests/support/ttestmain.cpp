// The main of every test program: log4cxx is configured once, on this thread,
// before any test starts threads that look up loggers.
#include "log/tlogconfig.h"

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    TLogConfig::configureConsole();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
