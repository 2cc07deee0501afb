#pragma once
#include "log/tloggerptr.h"

#include <string>

// The client's version: the built-in number, a dot and the browser pages'
// version, read from "version.xml" of the pages' folder ("/Version/ClientUI").
class TVersion
{
public:
    static const char* const BuiltIn;

    explicit TVersion(int kind = 0);

    // The pages' version, read once it is found; "" while it is not.
    std::string getUiVersion();
    std::string getUiVersionSuffix();
    std::string toString();

private:
    int _kind;
    TLoggerPtr _logger;
    std::string _uiVersion;
};
