#include "platform/tuserfolders.h"

#include "platform/tappdatafolder.h"
#include "platform/tdataprotection.h"
#include "platform/tnamedpipe.h"
#include "platform/tprivatefolder.h"

namespace {
// The data folder may be a link; its "Zorbel" and all below it may not.
bool dataFolderIsSafe(std::string& problem)
{
    const std::string root = TAppDataFolder::localAppData(false);
    return root.empty() ||
           (TPrivateFolder::isSafe(root, false, problem) && TPrivateFolder::isPrivate(root + "/Zorbel", true, problem));
}

bool isSafeWhenNamed(const std::string& folder, std::string& problem)
{
    return folder.empty() || TPrivateFolder::isSafe(folder, true, problem);
}
}

bool TUserFolders::refused(Refusal& refusal)
{
    std::string problem;
    if (!dataFolderIsSafe(problem))
        refusal.kind = DataFolder;
    else if (!isSafeWhenNamed(TNamedPipe::folderPath(), problem))
        refusal.kind = RuntimeFolder;
    else if (!isSafeWhenNamed(TDataProtection::configFolder(), problem))
        refusal.kind = SettingsFolder;
    else
        return false;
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
