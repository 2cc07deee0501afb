#pragma once
// A private data directory for one benchmark round, removed with it.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class BenchScratch
{
public:
    BenchScratch()
    {
        char pattern[] = "/tmp/zorbel-bench-XXXXXX";
        if (mkdtemp(pattern))
            path = pattern;
    }
    ~BenchScratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    BenchScratch(const BenchScratch&) = delete;
    BenchScratch& operator=(const BenchScratch&) = delete;

    std::string path;
};
