#pragma once
#include <string>
#include <vector>

// What every start of the program does first, with or without windows: the
// allocator settings (TMallocPolicy), the open-files limit raised to the
// hard one (TOpenFiles), the data folder of "--data <folder>", logging, the
// crash writer and the log upload settings.
class TProgramSetup
{
public:
    // The arguments after the program's name; "--data <folder>" is taken
    // out, the rest is answered in order. "--help" prints the usage and ends
    // the process with 0; an unknown option, or "--data" without a folder,
    // ends it with 2 and a line on standard error.
    static std::vector<std::string> prepare(int argc, char** argv);
    // The text of "--help".
    static std::string usage(const std::string& program);
    // Writes what the loggers hold; the process may end right after.
    static void flushLogs();
};
