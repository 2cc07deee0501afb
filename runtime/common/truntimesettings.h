#pragma once
#include <cstdint>
#include <string>

// The process-wide port offset and runtime mode. Read once, at first use:
// the environment (ZORBEL_PORT_OFFSET, ZORBEL_RUNTIME_MODE) wins over the
// settings file "runtime.conf" of the data folder ("portOffset=<n>",
// "runtimeMode=<n>" lines); both are 0 otherwise. Several runtimes can so
// run side by side on one machine.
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
};
