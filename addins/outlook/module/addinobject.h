#pragma once
#include "platform/comabi.h"

namespace wexmar {

// A new add-in object with one reference, or null. The class factory makes
// every add-in object through this, so the object's class can change alone.
Extensibility* CreateAddinObject();

}
