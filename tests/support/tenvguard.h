/*
 * Records the old value of each variable before changing it, and puts the old values back on
 * destruction. The environment belongs to the whole process, so guards on the same variable must
 * end in reverse order of creation.
 */
#pragma once
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

// Sets the given variables (a null value unsets) and restores them all.
class EnvGuard
{
public:
    EnvGuard(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& value : values) {
            const char* old = std::getenv(value.first);
            // The flag tells an unset variable from an empty one. The text is copied because
            // setenv may invalidate the pointer getenv gave.
            _saved[value.first] = old ? std::make_pair(true, std::string(old)) : std::make_pair(false, std::string());
            if (value.second)
                ::setenv(value.first, value.second, 1);
            else
                ::unsetenv(value.first);
        }
    }
    ~EnvGuard()
    {
        for (const auto& saved : _saved) {
            if (saved.second.first)
                ::setenv(saved.first.c_str(), saved.second.second.c_str(), 1);
            else
                ::unsetenv(saved.first.c_str());
        }
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::map<std::string, std::pair<bool, std::string>> _saved;
};
