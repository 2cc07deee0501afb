/*
 * Keeps one process-wide set of cipher settings behind a mutex; current() hands out a copy, so a
 * caller works on one consistent set even if set() runs meanwhile.
 */
#include "security/tcipherchoices.h"

#include <mutex>

namespace {
std::mutex g_mutex;
TCipherSettings g_settings;
}

bool TCipherSettings::isValid() const
{
    for (int digit = '0'; digit <= '9'; ++digit) {
        // The sum wraps at 256, so a shift of 0xcf turns '1' (0x31) into 0x00.
        unsigned char shifted = static_cast<unsigned char>(digit + digitShift);
        if (shifted == 0x00 || shifted == 0x01)
            return false;
    }
    return true;
}

TCipherSettings TCipherSettings::current()
{
    std::lock_guard<std::mutex> hold(g_mutex);
    return g_settings;
}

bool TCipherSettings::set(const TCipherSettings& settings)
{
    if (!settings.isValid())
        return false;
    std::lock_guard<std::mutex> hold(g_mutex);
    g_settings = settings;
    return true;
}
