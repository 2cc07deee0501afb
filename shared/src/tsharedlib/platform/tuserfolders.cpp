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

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// What is wrong with the folder or anything in it, judged through the folder
// as it is held (where it is now); "" when nothing is, or it is missing. The data folder's
// root may be a link, but it must be the user's own; its "Zorbel" and all
// below it may not be links.
std::string problemOf(TUserFolders::Kind kind)
{
    const TUserFolders::Place place = TUserFolders::placeOf(kind);
    if (place.base.empty())
        return std::string();
    std::string problem;
    const std::shared_ptr<TOpenFolder> folder =
        kind == TUserFolders::DataFolder
            ? TPrivateFolder::open(place.base, place.below, false, problem, TPrivateFolder::Base::Own)
            : TUserFolders::open(kind, false, problem);
    return folder ? TPrivateFolder::problemWith(*folder) : problem;
}
}

std::string TUserFolders::Place::path() const
{
    return base.empty() ? std::string() : TOpenFolder::join(base, below);
}

bool TUserFolders::refused(Refusal& refusal)
{
    for (const Kind kind : {DataFolder, RuntimeFolder, SettingsFolder}) {
        const std::string problem = problemOf(kind);
        if (!problem.empty()) {
            refusal.kind = kind;
            refusal.problem = problem;
            return true;
        }
    }
    return false;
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

std::shared_ptr<TOpenFolder> TUserFolders::open(Kind kind, bool create, std::string& problem)
{
    problem.clear();
    const Place place = placeOf(kind);
    if (place.base.empty() || kind == DataFolder)
        return nullptr;
    return kept(kind).get(place.base, place.below, create, problem);
}

std::string TUserFolders::pathOf(Kind kind)
{
    const Place place = placeOf(kind);
    if (place.base.empty())
        return std::string();
    if (kind == DataFolder)
        return problemOf(kind).empty() ? place.path() : std::string();
    // Not there yet: where it will be made, unless it would be refused.
    std::string problem;
    const std::shared_ptr<TOpenFolder> folder = open(kind, false, problem);
    return folder ? folder->path() : problem.empty() ? place.path() : std::string();
}
