#pragma once
// A path on disk. A path that begins with "." is taken below the product folder
// (the data folder of TSystemSettings); any other path is used as given.
#include "base/tmempool.h"
#include "log/tloggerptr.h"

#include <string>
#include <vector>

class TFileSystemEntry
{
public:
    explicit TFileSystemEntry(const std::string& path);
    virtual ~TFileSystemEntry();

    const std::string& getPath() const { return _path; }
    bool exists();
    // Makes the directory and its missing parents (owner only, 0700).
    bool makeDirs();
    // Appends every entry name except "." and ".."; nothing when the path is
    // not a readable directory.
    void listDirectory(std::vector<std::string>& names);
    // Removes the path, a directory with everything below it. Symbolic links
    // are removed, never followed.
    void removeTree();

    // The folder that replaces a leading "."; computed and made once.
    static std::string productFolder();
    // A name that may become one folder or file name: not empty, no "/", "\",
    // NUL or "..", and not starting with ".".
    static bool isSafeName(const std::string& name);

protected:
    std::string _path;
    TMemPool _pool;
    TLoggerPtr _logger;
};
