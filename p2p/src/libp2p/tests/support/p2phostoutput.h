#pragma once
#include <cstdio>
#include <mutex>
#include <string>

// The host programs' answers: one line each on standard output, whole even
// when written from several threads.
inline void P2PHostSay(const std::string& line)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> guard(mutex);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}
