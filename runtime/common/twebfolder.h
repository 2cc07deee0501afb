#pragma once
#include <string>

// Where the browser pages live: the folder "web" of the current directory
// (taken at each call), unless a setting names another folder.
class TWebFolder
{
public:
    // The folder's path without a trailing "/"; "" when the current
    // directory cannot be read.
    static std::string path();
    // An empty path goes back to "<current directory>/web".
    static void setPath(const std::string& folder);
};
