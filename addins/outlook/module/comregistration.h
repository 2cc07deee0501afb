#pragma once
#include "platform/mailtypes.h"

#include <string>

namespace wexmar {

// What registering the library writes into the registry store and
// unregistering removes: the application's entries and the mail client's
// add-in key (load at start-up), and the class "Addin" by its program ids
// with the library's path. The classes hive is the user's own. No type
// library exists on this platform; only its id is written under the class.
class ComRegistration
{
public:
    // The first failing step's result; what was written before stays.
    static HResult Register(const std::string& modulePath);
    static HResult Unregister();
};

}
