/*
 * Keeps registry-like keys and values in text files, one per hive, and matches names without
 * regard to case. Reads go through readOnly, which parses the whole file into a map for that one
 * call; changes go through changeHive, which locks, reads, parses, edits and replaces the whole
 * file, so nothing is cached between calls. The LocalMachine hive is only read, from a file that
 * an environment variable names. The Run key of the CurrentUser hive is special: creating it and
 * writing or deleting its values go to TAutostartEntry. In the files, a key must exist before
 * writeValue can put a value in it.
 */
#include "platform/tregistrystore.h"

#include "platform/tatomicfile.h"
#include "platform/tautostartentry.h"
#include "platform/topenfolder.h"
#include "platform/tuserfolders.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace {
const char* const kHeader = "ZorbelRegistry 1";

struct Key
{
    // The path as it was first written; the map's own key holds the lower-case form.
    std::string path;
    // lower-case name -> (name as written, value)
    std::map<std::string, std::pair<std::string, TRegistryStore::Value>> values;
};
// lower-case path -> key
using Hive = std::map<std::string, Key>;

std::string lower(const std::string& text)
{
    std::string out = text;
    // tolower is undefined for negative values, hence unsigned char. The length never changes,
    // which subKeys needs to cut the written path at an offset found in the lower-case one.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string normalPath(const std::string& path)
{
    std::string out = path;
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

// "=" and the bytes, with "%", blanks, controls and bytes above 0x7e as %XX.
std::string escape(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    // The leading "=" keeps an empty text visible as a field, since parseHive splits lines at
    // blanks. For example "a b%" becomes "=a%20b%25".
    std::string out = "=";
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7f || c == '%') {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool unescape(const std::string& field, std::string& out)
{
    if (field.empty() || field[0] != '=')
        return false;
    out.clear();
    for (std::size_t i = 1; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        // Two characters must follow the "%": "=%41" gives "A", while "=%4" is refused.
        if (i + 2 >= field.size())
            return false;
        const std::string hex = field.substr(i + 1, 2);
        // strtol alone would also take a sign or a blank, as in "%+1".
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1])))
            return false;
        out += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
        i += 2;
    }
    return true;
}

// Adds the key and each key above it: "A\B\C" makes "A", "A\B" and "A\B\C". A key that is already
// there keeps its values and its first spelling.
void addKey(Hive& hive, const std::string& path)
{
    std::string::size_type from = 0;
    while (true) {
        const std::string::size_type slash = path.find('\\', from);
        const std::string prefix = path.substr(0, slash);
        Key& key = hive[lower(prefix)];
        if (key.path.empty())
            key.path = prefix;
        if (slash == std::string::npos)
            return;
        from = slash + 1;
    }
}

// The text of a file, read as it is opened: through the folder when one is
// given (never through a link), else by its path. A missing file is empty;
// false when it is there but cannot be read.
bool readFile(const TOpenFolder* folder, const std::string& file, std::string& text)
{
    text.clear();
    const int fd = folder ? ::openat(folder->descriptor(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                          : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    char buffer[8192];
    ssize_t got;
    // A read broken off by a signal is tried again. The loop leaves got at 0 at the end of the
    // file and at -1 on an error, which the return value tells apart.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return got == 0;
}

// Lines that do not parse are skipped; text without the header is an empty hive.
Hive parseHive(const std::string& text)
{
    Hive hive;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader)
        return hive;
    // The key that the next V lines belong to; V lines before the first K line are dropped. The
    // pointer stays valid while keys are added, because a std::map does not move its elements.
    Key* current = nullptr;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string tag, first, type, data;
        fields >> tag >> first;
        std::string path, name, bytes;
        if (tag == "K" && unescape(first, path) && !path.empty()) {
            addKey(hive, path);
            current = &hive[lower(path)];
        } else if (tag == "V" && current && (fields >> type >> data) && unescape(first, name) &&
                   unescape(data, bytes)) {
            const int number = std::atoi(type.c_str());
            if (number >= TRegistryStore::Text && number <= TRegistryStore::Dword)
                current->values[lower(name)] = {name, {static_cast<TRegistryStore::Type>(number), bytes}};
        }
    }
    return hive;
}

std::string hiveText(const Hive& hive)
{
    std::string text = std::string(kHeader) + "\n";
    for (const auto& entry : hive) {
        // A path that starts with a backslash makes addKey enter an empty prefix; parseHive would
        // refuse a K line for it.
        if (entry.second.path.empty())
            continue;
        text += "K " + escape(entry.second.path) + "\n";
        for (const auto& value : entry.second.values)
            text += "V " + escape(value.second.first) + " " + std::to_string(value.second.second.type) + " " +
                    escape(value.second.second.data) + "\n";
    }
    return text;
}

const char* fileName(TRegistryStore::Hive which)
{
    return which == TRegistryStore::CurrentUser ? "user.reg" : "classes.reg";
}

// Runs the change on the hive's current content under the lock of all
// writers and stores the result when the change says so. The settings folder
// is reached only as it was opened.
bool changeHive(TRegistryStore::Hive which, const std::function<bool(Hive&)>& change)
{
    // The machine's hive cannot be changed, so each caller that gets here with it returns false.
    if (which == TRegistryStore::LocalMachine)
        return false;
    std::string problem;
    const std::shared_ptr<TOpenFolder> folder = TUserFolders::open(TUserFolders::SettingsFolder, true, problem);
    if (!folder)
        return false;
    const std::string file = fileName(which);
    // The lock is on a file of its own because the hive's file is replaced while the lock is held.
    // Closing the descriptor releases it; the lock file stays.
    const int lock =
        ::openat(folder->descriptor(), (file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0)
        return false;
    int locked;
    do {
        locked = ::flock(lock, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    std::string text;
    // A file that is there but cannot be read is not written over.
    bool ok = locked == 0 && readFile(folder.get(), file, text);
    if (ok) {
        Hive hive = parseHive(text);
        // When the change returns false the file is left as it was, and the caller gets false.
        ok = change(hive) && TAtomicFile::replaceIn(*folder, file, hiveText(hive), 0600);
    }
    ::close(lock);
    return ok;
}

// Takes no lock and does not make the settings folder. A missing or unreadable file gives an empty
// hive, so callers cannot tell it from one without keys.
Hive readOnly(TRegistryStore::Hive which)
{
    std::string text;
    if (which == TRegistryStore::LocalMachine) {
        const std::string file = TRegistryStore::fileOf(which);
        return !file.empty() && readFile(nullptr, file, text) ? parseHive(text) : Hive();
    }
    std::string problem;
    const std::shared_ptr<TOpenFolder> folder = TUserFolders::open(TUserFolders::SettingsFolder, false, problem);
    return folder && readFile(folder.get(), fileName(which), text) ? parseHive(text) : Hive();
}

bool isRunKey(TRegistryStore::Hive hive, const std::string& path)
{
    return hive == TRegistryStore::CurrentUser && lower(normalPath(path)) == lower(TRegistryStore::kRunKey);
}

// The result points into the hive and must not outlive it: readValue therefore keeps its hive in a
// local variable, while keyExists only compares the pointer with null.
const Key* findKey(const Hive& hive, const std::string& path)
{
    const auto key = hive.find(lower(normalPath(path)));
    return key == hive.end() ? nullptr : &key->second;
}
}

std::string TRegistryStore::fileOf(Hive hive)
{
    if (hive == LocalMachine) {
        const char* file = std::getenv(kMachineVariable);
        // Only an absolute path counts; otherwise the result is "" and readOnly takes the hive as
        // empty.
        return file && file[0] == '/' ? std::string(file) : std::string();
    }
    const std::string folder = TUserFolders::pathOf(TUserFolders::SettingsFolder);
    return folder.empty() ? std::string() : folder + "/" + fileName(hive);
}

bool TRegistryStore::keyExists(Hive hive, const std::string& path)
{
    if (isRunKey(hive, path))
        return TAutostartEntry::folderExists();
    // The empty path is the hive's root, which exists even when there is no file.
    return normalPath(path).empty() || findKey(readOnly(hive), path) != nullptr;
}

bool TRegistryStore::createKey(Hive hive, const std::string& path)
{
    const std::string normal = normalPath(path);
    if (normal.empty())
        return true;
    if (isRunKey(hive, normal))
        return TAutostartEntry::createFolder();
    // Spares the lock and a rewrite when the key is there. Should another process add it after
    // this test, addKey leaves it as it is.
    if (keyExists(hive, normal))
        return true;
    // "::Hive" is the map type defined above; inside the class plain Hive means the enum that
    // picks a hive.
    return changeHive(hive, [&](::Hive& content) {
        addKey(content, normal);
        return true;
    });
}

bool TRegistryStore::readValue(Hive hive, const std::string& path, const std::string& name, Value& value)
{
    if (isRunKey(hive, path))
        return false;
    const ::Hive content = readOnly(hive);
    const Key* key = findKey(content, path);
    if (!key)
        return false;
    const auto found = key->values.find(lower(name));
    if (found == key->values.end())
        return false;
    value = found->second.second;
    return true;
}

bool TRegistryStore::writeValue(Hive hive, const std::string& path, const std::string& name, const Value& value)
{
    if (value.type < Text || value.type > Dword || normalPath(path).empty())
        return false;
    if (isRunKey(hive, path))
        return value.type == Text && TAutostartEntry::write(name, value.data);
    return changeHive(hive, [&](::Hive& content) {
        auto key = content.find(lower(normalPath(path)));
        // A missing key is not made here: the write fails and the file stays unchanged.
        if (key == content.end())
            return false;
        // An existing value of that name in other case is replaced, and the new spelling of the
        // name is kept.
        key->second.values[lower(name)] = {name, value};
        return true;
    });
}

bool TRegistryStore::deleteValue(Hive hive, const std::string& path, const std::string& name)
{
    if (isRunKey(hive, path))
        return TAutostartEntry::remove(name);
    return changeHive(hive, [&](::Hive& content) {
        auto key = content.find(lower(normalPath(path)));
        // erase returns 0 when no such value exists, so deleting a missing value returns false
        // without a rewrite.
        return key != content.end() && key->second.values.erase(lower(name)) == 1;
    });
}

bool TRegistryStore::deleteKey(Hive hive, const std::string& path)
{
    const std::string normal = lower(normalPath(path));
    if (normal.empty() || isRunKey(hive, normal))
        return false;
    // Unlike in deleteValue, a key that is already missing counts as success.
    if (!keyExists(hive, normal))
        return true;
    return changeHive(hive, [&](::Hive& content) {
        // The closing backslash keeps siblings out: deleting "a\b" also removes "a\b\c" but not
        // "a\bc".
        const std::string below = normal + "\\";
        for (auto key = content.begin(); key != content.end();) {
            if (key->first == normal || key->first.compare(0, below.size(), below) == 0)
                key = content.erase(key);
            else
                ++key;
        }
        return true;
    });
}

std::vector<std::string> TRegistryStore::subKeys(Hive hive, const std::string& path)
{
    std::vector<std::string> names;
    const std::string normal = lower(normalPath(path));
    const std::string below = normal.empty() ? std::string() : normal + "\\";
    for (const auto& key : readOnly(hive)) {
        // Skips the key itself and whatever does not lie below it. For "Software", the key
        // "Software\App" gives "App", while "Software\App\X" leaves "App\X", whose backslash marks
        // it as deeper. A missing key gives an empty list, just like one without subkeys.
        if (key.first.size() <= below.size() || key.first.compare(0, below.size(), below) != 0)
            continue;
        const std::string rest = key.second.path.substr(below.size());
        if (rest.find('\\') == std::string::npos)
            names.push_back(rest);
    }
    return names;
}

TRegistryStore::Value TRegistryStore::dword(uint32_t value)
{
    std::string data(4, '\0');
    // The lowest byte goes first whatever the machine's byte order: 0x12345678 is stored as 78 56
    // 34 12.
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return Value{Dword, data};
}

uint32_t TRegistryStore::toDword(const std::string& data)
{
    uint32_t value = 0;
    // Shorter data leaves the upper bytes 0, so the bytes 01 02 give 0x0201, or 513; bytes after
    // the fourth are ignored. The cast to unsigned char stops a byte from 0x80 up from spreading
    // its sign into the higher bits.
    for (std::size_t i = 0; i < data.size() && i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    return value;
}
