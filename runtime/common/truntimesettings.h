#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The program's settings: the environment variable when set, else the line
// "name = value" of the settings file "runtime.conf" of the data folder
// (blanks around name and value do not count; blank lines and lines that
// begin with "#" are skipped). The central service's addresses are taken
// only as absolute http or https addresses. The process-wide port offset and
// runtime mode are read once, at first use (ZORBEL_PORT_OFFSET,
// ZORBEL_RUNTIME_MODE, "portOffset", "runtimeMode"); both are 0 otherwise.
// Several runtimes can so run side by side on one machine.
class TRuntimeSettings
{
public:
    static int portOffset();
    static int runtimeMode();
    static void setPortOffset(int offset);
    static void setRuntimeMode(int mode);

    // base plus the port offset, as a 16-bit number.
    static uint16_t port(int base);

    // Reads the settings again from the environment and the file.
    static void reload();
    // The file's path.
    static std::string fileName();
    // A setting: the environment variable when set, else the file's "key=" line, else "".
    static std::string value(const std::string& key, const char* environmentVariable);
    // A count setting, found as value finds it: a decimal number from 1 to
    // most, else fallback. A value set that is no such number is named in
    // one WARN, with where it came from and the fallback used.
    static std::size_t count(const std::string& key, const char* environmentVariable, std::size_t fallback,
                             std::size_t most);
    // Logs, once at start, what a user wrote that the program will not use:
    // WARN for a file line without "=" or with a name the program does not
    // read (file and line named), ERROR for a service address that is not
    // an absolute http(s) address (the setting named).
    static void check();
    // "http://" or "https://" (any case), a host, and no blank or control character.
    static bool isServiceAddress(const std::string& text);
};
