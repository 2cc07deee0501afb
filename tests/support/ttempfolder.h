#pragma once
#include <string>

// A new private folder under /tmp; "" when none can be made.
std::string makeTempFolder();
// Removes a folder made by makeTempFolder; other paths are left alone.
void removeFolder(const std::string& folder);
