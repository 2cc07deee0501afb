#pragma once
#include "base/tfilesystementry.h"

// A directory (or any path) on disk.
class TPath : public TFileSystemEntry
{
public:
    explicit TPath(const std::string& path) : TFileSystemEntry(path) {}
};
