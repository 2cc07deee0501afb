// Stores the login as the shell does: storelogin <e-mail> <password>
// (ZORBEL_CONFIG_ROOT names the config folder).
#include "shellregistry.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: storelogin <e-mail> <password>" << std::endl;
        return 2;
    }
    ShellRegistry registry;
    return registry.storeLogin(argv[2], argv[1], "https://profile.example/") ? 0 : 1;
}
