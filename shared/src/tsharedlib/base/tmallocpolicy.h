#pragma once

// The allocator settings of the long-running program, set once at the start
// of a process before its threads allocate: the program's start-up and the
// programs that stand in for it (the peer hosts of the benchmark and the
// tests) take them from here.
class TMallocPolicy
{
public:
    // The malloc arenas the process's threads share.
    static const int kArenas = 2;

    static void apply();
};
