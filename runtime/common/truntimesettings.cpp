#include "common/truntimesettings.h"

#include "base/tsystemsettings.h"
#include "log/tloggerptr.h"
#include "log/tlogtext.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <vector>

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

const char* const kBlanks = " \t\r";

std::string trimmed(const std::string& text)
{
    const std::string::size_type first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// What the program reads; the two service addresses with their variables.
const char* const kNames[] = {"serviceUrl", "serviceSecureUrl", "caFile", "peerCertificateKey", "p2pListenHost",
                              "p2pListenPort", "p2pAllowLocalPeers", "p2pHalfOpenLimit",
                              "p2pHalfOpenPerAddress", "stunServers", "mailClient",
                              "mailClientArguments", "portOffset", "runtimeMode", "connectionState",
                              "upgradePublisherKey", "testRoutes", "pageLogLineLimit"};
const char* const kAddresses[][2] = {{"serviceUrl", "ZORBEL_SERVICE_URL"},
                                     {"serviceSecureUrl", "ZORBEL_SERVICE_SECURE_URL"}};

bool isAddressSetting(const std::string& key)
{
    for (const auto& address : kAddresses)
        if (key == address[0])
            return true;
    return false;
}

struct Line
{
    int number;
    std::string text;
};

// The file's lines that hold a setting or a mistake: not blank, no comment.
std::vector<Line> readLines()
{
    std::vector<Line> lines;
    std::ifstream file(TRuntimeSettings::fileName());
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        line = trimmed(line);
        if (!line.empty() && line[0] != '#')
            lines.push_back({number, line});
    }
    return lines;
}

// The "name = value" lines of the settings file; a later line wins.
std::map<std::string, std::string> readFile()
{
    std::map<std::string, std::string> values;
    for (const Line& line : readLines()) {
        const std::string::size_type equals = line.text.find('=');
        if (equals != std::string::npos)
            values[trimmed(line.text.substr(0, equals))] = trimmed(line.text.substr(equals + 1));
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

namespace {
// The variable's text when set and not empty, else the file's value, else "".
std::string lookUp(const std::string& key, const char* environmentVariable, bool& fromEnvironment)
{
    const char* variable = environmentVariable ? std::getenv(environmentVariable) : nullptr;
    fromEnvironment = variable && *variable;
    if (fromEnvironment)
        return variable;
    const std::map<std::string, std::string> values = readFile();
    const auto line = values.find(key);
    return line != values.end() ? line->second : std::string();
}

// The decimal number of text, within 1 to most; 0 when it is none.
std::size_t countOf(const std::string& text, std::size_t most)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    std::size_t count = 0;
    for (char digit : text) {
        count = count * 10 + static_cast<std::size_t>(digit - '0');
        if (count > most)
            return 0;
    }
    return count;
}
}

std::string TRuntimeSettings::value(const std::string& key, const char* environmentVariable)
{
    bool fromEnvironment = false;
    const std::string found = lookUp(key, environmentVariable, fromEnvironment);
    // An address that is not one is not taken (check() told why).
    if (isAddressSetting(key) && !found.empty() && !isServiceAddress(found))
        return std::string();
    return found;
}

std::size_t TRuntimeSettings::count(const std::string& key, const char* environmentVariable, std::size_t fallback,
                                    std::size_t most)
{
    bool fromEnvironment = false;
    const std::string text = lookUp(key, environmentVariable, fromEnvironment);
    if (text.empty())
        return fallback;
    if (const std::size_t count = countOf(text, most))
        return count;
    LOG4CXX_WARN(getLogger("Zorbel.RT.SETTINGS"),
                 key << " \"" << TLogText::loggable(text) << "\" ("
                     << (fromEnvironment ? std::string(environmentVariable) : fileName())
                     << ") is not a whole number from 1 to " << most << "; the default " << fallback << " is used");
    return fallback;
}

bool TRuntimeSettings::isServiceAddress(const std::string& text)
{
    const std::string::size_type separator = text.find("://");
    if (separator == std::string::npos)
        return false;
    std::string scheme = text.substr(0, separator);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https")
        return false;
    const std::string rest = text.substr(scheme.size() + 3);
    if (rest.empty() || rest.find_first_of("/?#") == 0)
        return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return false;
    return true;
}

void TRuntimeSettings::check()
{
    const TLoggerPtr logger = getLogger("Zorbel.RT.SETTINGS");
    const std::string file = fileName();
    const std::set<std::string> names(std::begin(kNames), std::end(kNames));
    for (const Line& line : readLines()) {
        const std::string where = file + ":" + std::to_string(line.number) + ": ";
        const std::string::size_type equals = line.text.find('=');
        if (equals == std::string::npos) {
            LOG4CXX_WARN(logger, where << "no \"=\" in the line; a setting is written name=value");
            continue;
        }
        const std::string name = trimmed(line.text.substr(0, equals));
        if (!names.count(name))
            LOG4CXX_WARN(logger, where << "\"" << name << "\" is no setting of Zorbel; the line is not used");
    }
    const std::map<std::string, std::string> values = readFile();
    for (const auto& address : kAddresses) {
        const char* variable = std::getenv(address[1]);
        const bool fromEnvironment = variable && *variable;
        const auto line = values.find(address[0]);
        const std::string text = fromEnvironment ? variable : line == values.end() ? std::string() : line->second;
        if (text.empty() || isServiceAddress(text))
            continue;
        LOG4CXX_ERROR(logger, (fromEnvironment ? std::string(address[1]) : address[0] + std::string(" in ") + file)
                                  << " is not an absolute http or https address (such as https://host/service);"
                                     " the setting is not used");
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
