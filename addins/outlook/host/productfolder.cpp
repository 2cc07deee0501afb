/*
 * Joins the folder name to a root asked for anew on each call, keeping no state between calls.
 */
#include "host/productfolder.h"

#include "platform/tappdatafolder.h"

namespace wexmar {

std::string ProductFolder::path(bool create)
{
    const std::string root = TAppDataFolder::localAppData(create);
    // Going on with an empty root would give "/Zorbel", a folder at the top of the file system.
    if (root.empty())
        return std::string();
    const std::string folder = root + "/Zorbel";
    if (create && !TAppDataFolder::makeDirectories(folder, 0700))
        return std::string();
    return folder;
}

}
