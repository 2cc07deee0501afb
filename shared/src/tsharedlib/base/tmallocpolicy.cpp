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
    // Two arenas for all threads: what a burst on many threads (a flood of
    // peer connections) leaves scattered amid each arena stays there, a
    // megabyte or so in each; one arena makes the peer port's accepts wait
    // on its lock.
    ::mallopt(M_ARENA_MAX, kArenas);
}
