#pragma once
#include <string>
#include <vector>

// The program's command line: "--headless" chooses the start without windows;
// the other arguments, joined by blanks, are the command line that is
// compared as a whole with each switch ("/systray", "/init", "/show"),
// ignoring case, so a line holding two switches matches neither.
class ShellCommandLine
{
public:
    explicit ShellCommandLine(const std::vector<std::string>& arguments);

    bool headless() const { return _headless; }
    const std::string& line() const { return _line; }
    bool is(const std::string& sw) const;
    bool systray() const { return is("/systray"); }
    bool init() const { return is("/init"); }

private:
    bool _headless = false;
    std::string _line;
};
