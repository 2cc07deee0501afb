#pragma once
#include <string>

class TOpenFolder;

// A file replaced whole: the text goes to a private temporary file beside it,
// is flushed to disk and renamed over the file, so a reader sees the old
// content or the new, never a part.
class TAtomicFile
{
public:
    // The file of that name (no folder in it) in the open folder, reached
    // only through it.
    static bool replaceIn(const TOpenFolder& folder, const std::string& name, const std::string& text,
                          unsigned mode = 0600);
};
