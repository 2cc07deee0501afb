/*
 * Joins all arguments but "--headless" with single spaces, so a switch matches, in any letter
 * case, only when it is the whole rest.
 */
#include "shellcommandline.h"

#include <strings.h>

ShellCommandLine::ShellCommandLine(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments) {
        if (argument == "--headless") {
            _headless = true;
            continue;
        }
        if (!_line.empty())
            _line += ' ';
        _line += argument;
    }
}

bool ShellCommandLine::is(const std::string& sw) const
{
    return ::strcasecmp(_line.c_str(), sw.c_str()) == 0;
}
