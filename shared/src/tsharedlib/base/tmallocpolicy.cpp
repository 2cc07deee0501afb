#include "base/tmallocpolicy.h"

#include <malloc.h>

void TMallocPolicy::apply()
{
    // Large blocks (a long answer, a big list) are mapped apart and given
    // back when freed, however large the ones before were: the heap of the
    // long-running program does not keep the room of its largest answer.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Fixing that threshold fixes this one too; at its default every free at
    // the top of a heap gives pages back that the next request maps again.
    ::mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
    // A few arenas for all threads: each keeps the top of its heap, which
    // only its own frees give back, so that a burst on many threads (a flood
    // of peer connections) would leave a megabyte or so in each of dozens.
    ::mallopt(M_ARENA_MAX, kArenas);
}
