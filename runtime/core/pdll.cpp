/*
 * Counts the users of one dynamic library, loading at the first and dropping it at the last.
 */
#include "core/pdll.h"

PDLL::PDLL(const std::string& path) : _path(path) {}

bool PDLL::acquire()
{
    // A failed load counts too, so another attempt needs the count back at zero.
    if (_useCount++ == 0) {
        _library.reset(new TDynamicLibrary(_path));
        _library->load();
    }
    return isLoaded();
}

void PDLL::release()
{
    if (_useCount > 0 && --_useCount == 0)
        _library.reset();
}
