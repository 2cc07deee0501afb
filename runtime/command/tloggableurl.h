#pragma once
#include <string>

// A request path or URL as it may be logged or reported: a registration's
// confirmation code in the path and every query string are masked.
std::string loggableUrl(const std::string& url);
