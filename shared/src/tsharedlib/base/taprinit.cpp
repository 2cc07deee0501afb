/*
 * Concurrent first callers wait in call_once until apr_initialize has returned.
 */
#include "base/taprinit.h"

#include <apr_general.h>

#include <mutex>

void TAprInit::ensure()
{
    static std::once_flag once;
    std::call_once(once, [] { apr_initialize(); });
}
