#pragma once
// The start both programs share: "zorbel" (desktop shell, or no windows) and
// "zorbel_headless" (no windows, without the toolkit's libraries).
class ProgramStart
{
public:
    // The program file that runs without windows, beside this one.
    static constexpr const char* kHeadlessProgram = "zorbel_headless";

    // With "--headless" among the arguments, the program without the
    // toolkit's libraries takes over this process (same process id, same
    // arguments and environment), so a window-less run does not map them.
    // Returns when it is not asked for or that program is not beside this one.
    static void handOverHeadless(int argc, char** argv);

    // After TProgramSetup::prepare: one running copy per user. False when
    // another copy runs; it was asked to open its window and this one ends.
    static bool claimInstance();

    // The runtime without windows until it is told to exit; initFlag is the
    // command line's "/init".
    [[noreturn]] static void runHeadless(bool initFlag);
};
