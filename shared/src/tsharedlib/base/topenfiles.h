#pragma once

// The process's open files against its limit. At start the program raises
// its soft limit to the hard one. What strangers can make it open (the peer
// port's connections) is taken only while a reserve stays free, so that
// running short never costs its own work: the database, the key file, the
// browser interface, the service client.
class TOpenFiles
{
public:
    // Raises the soft limit to the hard one; the soft limit now.
    static long raiseLimit();
    // The soft limit; 0 for none.
    static long limit();
    // The files open now; -1 when they cannot be counted (no file left to
    // look with, above all).
    static long count();
    // What stays for the program's own work under a limit: a quarter of it.
    static long reserve(long limit);
    // Whether one more file leaves the reserve free; true when the files
    // cannot be counted (the caller's own attempt then tells).
    static bool roomForStrangers();
};
