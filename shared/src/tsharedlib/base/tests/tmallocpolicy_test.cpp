#include "base/tmallocpolicy.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>

namespace {
size_t mappedBlocks()
{
    return mallinfo2().hblks;
}

// Touched so that the allocation is not left out.
void* touched(size_t size)
{
    auto* block = static_cast<volatile char*>(std::malloc(size));
    block[0] = 1;
    block[size - 1] = 1;
    return const_cast<char*>(block);
}
}

// At its default the allocator raises its mapping threshold to the largest
// mapped block freed, so after one large answer every smaller large block
// lands in the heap and stays there; the policy keeps the threshold.
TEST(TMallocPolicy, ALargeBlockIsMappedApartAfterALargerOneWasFreed)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator takes the place of the one set here";
#endif
    TMallocPolicy::apply();
    std::free(touched(4 << 20));
    const size_t before = mappedBlocks();
    void* block = touched(512 << 10);
    EXPECT_EQ(before + 1, mappedBlocks());
    std::free(block);
    EXPECT_EQ(before, mappedBlocks());
}
