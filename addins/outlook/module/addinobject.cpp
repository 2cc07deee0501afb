#include "module/addinobject.h"

#include "module/loggingaddin.h"

namespace wexmar {

Extensibility* CreateAddinObject()
{
    // The object owns itself through its references.
    return new LoggingAddin();
}

}
