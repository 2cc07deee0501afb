/*
 * Keeps one desktop entry per name in the user's autostart folder. Writing and removing both turn
 * the name into a file name first, then open the folder and work through the held descriptor.
 * Neither of them makes the folder, so createFolder has to succeed before the first write. An
 * empty string from a helper means refusal and stops the operation before the disk is touched.
 */
#include "platform/tautostartentry.h"

#include "platform/tatomicfile.h"
#include "platform/topenfolder.h"
#include "platform/tprivatefolder.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The lead byte tells the length of a sequence, and each byte after it must have 10 as its top
// bits. For C3 A9, C3 >> 5 is 6, so the length is 2, and A9 >> 6 is 2, so the pair passes.
bool isUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
                return false;
        i += length;
    }
    return true;
}

// The folder, opened as the user's folders are (TPrivateFolder::open) and
// made when create; null when it is missing (problem "") or refused.
std::shared_ptr<TOpenFolder> openFolder(bool create, std::string& problem)
{
    // Cleared first so that a null result with an empty problem means "no folder", which remove()
    // counts as success.
    problem.clear();
    const std::string path = TAutostartEntry::folder();
    return path.empty() ? nullptr : TPrivateFolder::open(path, create, problem);
}

// The entry's name in the folder; "" for a name that is refused.
std::string entryName(const std::string& name)
{
    if (name.empty() || name[0] == '.')
        return std::string();
    std::string base;
    for (unsigned char c : name) {
        if (!std::isalnum(c) && c != '-' && c != '_' && c != '.')
            return std::string();
        // Names that differ only in case share one file: "Zorbel" and "zorbel" both give
        // "zorbel.desktop", and the later write replaces the earlier.
        base += static_cast<char>(std::tolower(c));
    }
    return base + ".desktop";
}
}

std::string TAutostartEntry::folder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return std::string(config) + "/autostart";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config/autostart";
    return std::string();
}

bool TAutostartEntry::folderExists()
{
    std::string problem;
    return openFolder(false, problem) != nullptr;
}

bool TAutostartEntry::createFolder()
{
    std::string problem;
    return openFolder(true, problem) != nullptr;
}

std::string TAutostartEntry::fileOf(const std::string& name)
{
    const std::string entry = entryName(name);
    return entry.empty() || folder().empty() ? std::string() : folder() + "/" + entry;
}

std::string TAutostartEntry::execField(const std::string& program)
{
    if (program.empty() || !isUtf8(program))
        return std::string();
    // Quoted as one argument; then "%" doubled for the field codes; then the
    // string escapes of a value, which a reader undoes first.
    std::string quoted = "\"";
    for (char c : program) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return std::string();
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string field;
    // A second pass, because the backslashes added above need escaping too: /a$b% becomes "/a\$b%"
    // in the first loop and "/a\\$b%%" here.
    for (char c : quoted) {
        if (c == '%')
            field += "%%";
        else if (c == '\\')
            field += "\\\\";
        else
            field += c;
    }
    return field;
}

bool TAutostartEntry::write(const std::string& name, const std::string& program)
{
    const std::string entry = entryName(name);
    const std::string exec = execField(program);
    std::string problem;
    const std::shared_ptr<TOpenFolder> held = entry.empty() || exec.empty() ? nullptr : openFolder(false, problem);
    if (!held)
        return false;
    // The name goes in unescaped and in its own case. entryName has already refused line breaks
    // and other special characters, so it cannot start another key.
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n";
    return TAtomicFile::replaceIn(*held, entry, text, 0600);
}

bool TAutostartEntry::remove(const std::string& name)
{
    const std::string entry = entryName(name);
    std::string problem;
    const std::shared_ptr<TOpenFolder> held = entry.empty() ? nullptr : openFolder(false, problem);
    // Without the folder there is no entry; a refused folder is not touched.
    if (!held)
        return !entry.empty() && problem.empty();
    return ::unlinkat(held->descriptor(), entry.c_str(), 0) == 0 || errno == ENOENT;
}
