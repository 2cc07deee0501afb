#pragma once
#include <string>
#include <vector>

namespace wexmar {

// Starts a program that outlives its starter: by absolute path with an
// argument vector (no shell reads them), in a working folder, detached so
// that nothing has to wait for it.
class ProgramLauncher
{
public:
    // False when the path is not absolute or the program could not be run.
    static bool Start(const std::string& path, const std::vector<std::string>& arguments,
                      const std::string& workingDirectory);
};

}
