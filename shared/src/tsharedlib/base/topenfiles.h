#pragma once
#include <sys/resource.h>

// The process's open files against its limit. At start the program raises
// its soft limit to the hard one; the programs it starts get back the limit
// it started with. What strangers can make it open (the peer port's
// connections) is taken only while a reserve stays free, so that running
// short never costs its own work: the database, the key file, the browser
// interface, the service client.
class TOpenFiles
{
public:
    // Raises the soft limit to the hard one, once; false when it stays
    // below (errno tells why). Before any thread opens a file or starts a
    // program.
    static bool raiseLimit();
    // The soft limit now; 0 for none.
    static long limit();
    // The soft limit the process started with, before raiseLimit; 0 for none.
    static long startLimit();
    // The limits a program the process starts is given: those it started
    // with. False when they were never raised (a child keeps its parent's).
    static bool startLimits(rlimit& limits);
    // Between fork and exec: the start limits back (only async-signal-safe
    // calls).
    static void restoreStartLimits();

    // The files open now; -1 when they cannot be counted (no file left to
    // look with, above all).
    static long count();
    // What stays for the program's own work under a limit: a quarter of it.
    static long reserve(long limit);
    // Whether one more file leaves the reserve free; true when the files
    // cannot be counted (the caller's own attempt then tells). The files are
    // counted anew only near that edge or once the last count is older than
    // OpenFilesRecountPeriod: in between, the last count with the port's
    // files taken and given back since (portOpened, portClosed) is enough.
    static bool roomForStrangers();
    // A file of the peer port's (an accepted connection) opened, and closed.
    static void portOpened();
    static void portClosed();
};
