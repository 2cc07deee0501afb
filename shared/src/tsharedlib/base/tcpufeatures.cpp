/*
 * Asks the processor for AVX2 once; builds for other compilers or architectures answer false.
 */
#include "base/tcpufeatures.h"

bool TCpuFeatures::hasAvx2()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
#else
    return false;
#endif
}
