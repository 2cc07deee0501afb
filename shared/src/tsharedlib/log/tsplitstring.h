#pragma once
#include <string>
#include <vector>

// Appends the pieces of text, cut at every character of delimiters, to pieces.
// Empty pieces are kept: "" gives one empty piece, "a..b" gives a, "", b.
void splitString(const std::string& text, std::vector<std::string>& pieces,
                 const std::string& delimiters);
