#pragma once
#include <mutex>
#include <string>
#include <vector>

// What a fake was asked, in order, kept safe for calls from any thread.
class TCallLog
{
public:
    void add(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _calls.push_back(call);
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _calls;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _calls.clear();
    }
    // How many calls start with the prefix.
    int count(const std::string& prefix)
    {
        int n = 0;
        for (const std::string& call : all())
            n += call.rfind(prefix, 0) == 0;
        return n;
    }

private:
    std::mutex _mutex;
    std::vector<std::string> _calls;
};
