#pragma once

// The program without windows ("--headless", or when no display opens):
// initialises and starts the runtime and runs until it is told to exit (a
// signal, or the browser interface's "/Exit"). What the runtime sends to the
// shell is only logged.
class THeadlessProgram
{
public:
    // After TProgramSetup::prepare; does not return.
    [[noreturn]] static void run();
};
