/*
 * Makes folders with mkdtemp, which replaces the six X characters, and removes only paths that
 * start with the same prefix.
 */
#include "ttempfolder.h"

#include <cstdlib>

std::string makeTempFolder()
{
    char folder[] = "/tmp/zorbel-test-XXXXXX";
    return mkdtemp(folder) ? std::string(folder) : std::string();
}

void removeFolder(const std::string& folder)
{
    if (folder.rfind("/tmp/zorbel-test-", 0) == 0)
        std::system(("rm -rf '" + folder + "'").c_str());
}
