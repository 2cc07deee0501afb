#pragma once
#include <functional>

class ShellCommandLine;

// The program with its window: the main frame on the GTK main loop, with
// the runtime it hosts, the hand-over from later starts and the clock watch.
class GtkShell
{
public:
    // Opens the display (gtk_init_check); false when there is none.
    static bool openDisplay(int& argc, char**& argv);
    // After TProgramSetup::prepare and the single-instance check; does not
    // return: the process ends through the frame's exit (code 1) or a start
    // the frame gave up (code 0).
    [[noreturn]] static void run(const ShellCommandLine& commandLine);
    // Runs the call on the main loop; from any thread.
    static void post(std::function<void()> call);
};
