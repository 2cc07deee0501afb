#include "common/truntimesettings.h"

#include "base/tsystemsettings.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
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

// The "key=value" lines of the settings file.
std::map<std::string, std::string> readFile()
{
    std::map<std::string, std::string> values;
    std::ifstream file(TRuntimeSettings::fileName());
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string::size_type equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

void load()
{
    int offset = 0;
    int mode = 0;
    const std::map<std::string, std::string> values = readFile();
    if (values.count("portOffset"))
        parseInt(values.at("portOffset"), offset);
    if (values.count("runtimeMode"))
        parseInt(values.at("runtimeMode"), mode);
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

std::string TRuntimeSettings::value(const std::string& key, const char* environmentVariable)
{
    const char* fromEnvironment = environmentVariable ? std::getenv(environmentVariable) : nullptr;
    if (fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    const std::map<std::string, std::string> values = readFile();
    auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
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
