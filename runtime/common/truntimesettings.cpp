#include "common/truntimesettings.h"

#include "base/tsystemsettings.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace {
std::atomic<int> g_portOffset{0};
std::atomic<int> g_runtimeMode{0};
std::once_flag g_loaded;

bool parseInt(const std::string& text, int& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || parsed < -65535 || parsed > 65535)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

void load()
{
    int offset = 0;
    int mode = 0;
    std::ifstream file(TRuntimeSettings::fileName());
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string::size_type equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "portOffset")
            parseInt(value, offset);
        else if (key == "runtimeMode")
            parseInt(value, mode);
    }
    if (const char* text = std::getenv("ZORBEL_PORT_OFFSET"))
        parseInt(text, offset);
    if (const char* text = std::getenv("ZORBEL_RUNTIME_MODE"))
        parseInt(text, mode);
    g_portOffset.store(offset);
    g_runtimeMode.store(mode);
}

void ensureLoaded()
{
    std::call_once(g_loaded, load);
}
}

std::string TRuntimeSettings::fileName()
{
    return TSystemSettings::getInstance().getDataFolder() + "/runtime.conf";
}

int TRuntimeSettings::portOffset()
{
    ensureLoaded();
    return g_portOffset.load();
}

int TRuntimeSettings::runtimeMode()
{
    ensureLoaded();
    return g_runtimeMode.load();
}

void TRuntimeSettings::setPortOffset(int offset)
{
    ensureLoaded();
    g_portOffset.store(offset);
}

void TRuntimeSettings::setRuntimeMode(int mode)
{
    ensureLoaded();
    g_runtimeMode.store(mode);
}

uint16_t TRuntimeSettings::port(int base)
{
    return static_cast<uint16_t>(base + portOffset());
}

void TRuntimeSettings::reload()
{
    ensureLoaded();
    load();
}
