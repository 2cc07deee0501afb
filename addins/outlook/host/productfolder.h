#pragma once
#include <string>

namespace wexmar {

// The user's own product folder, "Zorbel" in the local application-data
// folder, private to the user (0700).
class ProductFolder
{
public:
    // "" when the application-data folder cannot be told, or when create is
    // set and the folder cannot be made.
    static std::string path(bool create);
};

}
