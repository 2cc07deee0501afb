#pragma once
#include <string>

// What a test sees of a file on disk.
std::string fileText(const std::string& path);
// Replaces the file with the text.
void writeFile(const std::string& path, const std::string& text);
// The permission bits (e.g. 0600), 0 when the file is missing.
unsigned fileMode(const std::string& path);
