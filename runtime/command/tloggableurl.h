#pragma once
#include <string>

// A request path or URL as it may be logged or reported: a browser session's
// id (the segment after "Session"), a registration's confirmation code in the
// path and every query string are masked, as passwords are ("***" and "****").
std::string loggableUrl(const std::string& url);

// An address with the value of every "session=" in it masked ("***"): the
// rest stays readable, for the addresses of pop-ups.
std::string maskedSessionValues(const std::string& address);
