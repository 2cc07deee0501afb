#include "platform/tuserfolders.h"

#include "platform/tappdatafolder.h"
#include "platform/tdataprotection.h"
#include "platform/topenfolder.h"
#include "platform/tprivatefolder.h"

#include <cstdlib>

namespace {
// Closed when the code that holds them goes: an add-in's unload, or a
// program's normal end (the programs end by _Exit, with threads running).
TOpenFolder::Kept& kept(TUserFolders::Kind kind)
{
    static TOpenFolder::Kept runtime;
    static TOpenFolder::Kept settings;
    return kind == TUserFolders::RuntimeFolder ? runtime : settings;
}

// The data folder may be a link; its "Zorbel" and all below it may not.
bool dataFolderIsSafe(std::string& problem)
{
    const std::string root = TAppDataFolder::localAppData(false);
    return root.empty() ||
           (TPrivateFolder::isSafe(root, false, problem) && TPrivateFolder::isPrivate(root + "/Zorbel", true, problem));
}

bool isSafeWhenNamed(const TUserFolders::Place& place, std::string& problem)
{
    return place.base.empty() || TPrivateFolder::isSafe(place.path(), true, problem);
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
}

std::string TUserFolders::Place::path() const
{
    return base.empty() ? std::string() : TOpenFolder::join(base, below);
}

bool TUserFolders::refused(Refusal& refusal)
{
    std::string problem;
    if (!dataFolderIsSafe(problem))
        refusal.kind = DataFolder;
    else if (!isSafeWhenNamed(placeOf(RuntimeFolder), problem))
        refusal.kind = RuntimeFolder;
    else if (!isSafeWhenNamed(placeOf(SettingsFolder), problem))
        refusal.kind = SettingsFolder;
    else {
        open(RuntimeFolder, false);
        open(SettingsFolder, false);
        return false;
    }
    refusal.problem = problem;
    return true;
}

const char* TUserFolders::nameOf(Kind kind)
{
    switch (kind) {
    case RuntimeFolder: return "runtime folder";
    case SettingsFolder: return "settings folder";
    default: return "data folder";
    }
}

TUserFolders::Place TUserFolders::placeOf(Kind kind)
{
    if (kind == SettingsFolder) {
        const std::string folder = TDataProtection::configFolder();
        const std::string::size_type slash = folder.find_last_of('/');
        if (slash == std::string::npos)
            return Place();
        return Place{slash == 0 ? "/" : folder.substr(0, slash), folder.substr(slash + 1)};
    }
    const std::string data = TAppDataFolder::localAppData(false);
    if (kind == DataFolder)
        return data.empty() ? Place() : Place{data, "Zorbel"};
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        return Place{withoutTrailingSlashes(runtime), "zorbel"};
    return data.empty() ? Place() : Place{data, "Zorbel/pipes"};
}

std::shared_ptr<TOpenFolder> TUserFolders::open(Kind kind, bool create)
{
    const Place place = placeOf(kind);
    if (place.base.empty() || kind == DataFolder)
        return nullptr;
    std::string problem;
    return kept(kind).get(place.base, place.below, create, problem);
}

std::string TUserFolders::pathOf(Kind kind)
{
    const Place place = placeOf(kind);
    if (place.base.empty())
        return std::string();
    if (const std::shared_ptr<TOpenFolder> folder = open(kind, false))
        return folder->path();
    // Not there yet: where it will be made, unless it would be refused.
    std::string problem;
    return TPrivateFolder::isSafe(place.path(), true, problem) ? place.path() : std::string();
}
