#pragma once
#include <string>
#include <vector>

// What every start of the program does first, with or without windows: the
// allocator settings (TMallocPolicy), the data folder of "--data <folder>",
// logging, the crash writer and the log upload settings.
class TProgramSetup
{
public:
    // The arguments after the program's name; "--data <folder>" is taken
    // out, the rest is answered in order.
    static std::vector<std::string> prepare(int argc, char** argv);
    // Writes what the loggers hold; the process may end right after.
    static void flushLogs();
};
