#include "base/tmemorycounts.h"

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

// Empties the calling thread's cache of cells as its cells end.
class ThreadCellsOwner
{
public:
    static void forgetCachedCells()
    {
        TMemoryCounts::CachedCell* cache = TMemoryCounts::cacheOfThisThread();
        for (int i = 0; i < (1 << TMemoryCounts::kCacheBits); ++i)
            cache[i] = {nullptr, nullptr};
    }
};

namespace {
const size_t kCellsPerBlock = 64;
const size_t kBlocks = 64;

class ThreadCells;

struct Store
{
    std::mutex mutex;
    std::deque<TMemoryProfiler::Counter> counters;  // under mutex; never moved
    std::set<const ThreadCells*> threads;           // under mutex: the live ones
    std::vector<int> endedCurrent, endedTotal;      // under mutex, by index
};

Store& store()
{
    // Never destroyed: counted objects still go during and after static
    // destruction. It sits in static memory, so leak checks see its blocks.
    alignas(Store) static unsigned char room[sizeof(Store)];
    static Store* const made = new (room) Store();
    return *made;
}

// Blocks of cells made as a thread first counts with a high index. Only the
// owner adds a block; a reader takes the store's mutex, which the owner also
// holds while it gives its blocks up.
class ThreadCells
{
public:
    ThreadCells()
    {
        std::lock_guard<std::mutex> lock(store().mutex);
        store().threads.insert(this);
    }

    ~ThreadCells()
    {
        // Cells of this thread found from here on are the ended ones.
        ThreadCellsOwner::forgetCachedCells();
        Store& counts = store();
        std::lock_guard<std::mutex> lock(counts.mutex);
        for (size_t block = 0; block < kBlocks; ++block) {
            const TMemoryCounts::Cell* cells = _blocks[block].load(std::memory_order_relaxed);
            for (size_t i = 0; cells && i < kCellsPerBlock; ++i) {
                const size_t index = block * kCellsPerBlock + i;
                if (counts.endedCurrent.size() <= index) {
                    counts.endedCurrent.resize(index + 1);
                    counts.endedTotal.resize(index + 1);
                }
                counts.endedCurrent[index] += cells[i].current.load(std::memory_order_relaxed);
                counts.endedTotal[index] += cells[i].total.load(std::memory_order_relaxed);
            }
        }
        counts.threads.erase(this);
        ended = true;
    }

    TMemoryCounts::Cell* cell(size_t index)
    {
        const size_t block = index / kCellsPerBlock;
        if (block >= kBlocks)
            return nullptr;
        TMemoryCounts::Cell* cells = _blocks[block].load(std::memory_order_relaxed);
        if (!cells)
            cells = addBlock(block);
        return &cells[index % kCellsPerBlock];
    }

    // With the store's mutex held.
    void addUp(size_t index, int& current, int& total) const
    {
        const TMemoryCounts::Cell* cells = _blocks[index / kCellsPerBlock].load(std::memory_order_acquire);
        if (!cells)
            return;
        current += cells[index % kCellsPerBlock].current.load(std::memory_order_relaxed);
        total += cells[index % kCellsPerBlock].total.load(std::memory_order_relaxed);
    }

    // Plain, so that it can still be read once the cells below have ended.
    static thread_local bool ended;

private:
    // Apart from cell(), which runs for every counted object made or dropped.
    __attribute__((noinline)) TMemoryCounts::Cell* addBlock(size_t block)
    {
        _owned[block] = std::make_unique<TMemoryCounts::Cell[]>(kCellsPerBlock);
        TMemoryCounts::Cell* cells = _owned[block].get();
        _blocks[block].store(cells, std::memory_order_release);
        return cells;
    }

    std::array<std::atomic<TMemoryCounts::Cell*>, kBlocks> _blocks{};
    std::array<std::unique_ptr<TMemoryCounts::Cell[]>, kBlocks> _owned;
};

thread_local bool ThreadCells::ended = false;
thread_local ThreadCells t_cells;
// The thread's cells once made. Plain, so that reaching them takes no check
// of whether t_cells is built yet, which only its first use needs.
thread_local ThreadCells* t_made = nullptr;

__attribute__((noinline)) ThreadCells& makeCells()
{
    t_made = &t_cells;
    return t_cells;
}
}

TMemoryProfiler::Counter* TMemoryCounts::newCounter()
{
    Store& counts = store();
    std::lock_guard<std::mutex> lock(counts.mutex);
    counts.counters.emplace_back(counts.counters.size());
    return &counts.counters.back();
}

TMemoryCounts::Cell* TMemoryCounts::cellOfThisThread(size_t index)
{
    if (ThreadCells::ended)
        return nullptr;
    ThreadCells* cells = t_made;
    return (cells ? *cells : makeCells()).cell(index);
}

TMemoryCounts::Cell* TMemoryCounts::cacheCell(CachedCell& slot, const TMemoryProfiler::Counter* counter,
                                              size_t index)
{
    Cell* cell = cellOfThisThread(index);
    // Ended cells are not kept: every count after them goes to the counter.
    if (cell)
        slot = {counter, cell};
    return cell;
}

void TMemoryCounts::addUp(size_t index, int& current, int& total)
{
    Store& counts = store();
    std::lock_guard<std::mutex> lock(counts.mutex);
    if (index < counts.endedCurrent.size()) {
        current += counts.endedCurrent[index];
        total += counts.endedTotal[index];
    }
    for (const ThreadCells* cells : counts.threads)
        if (index / kCellsPerBlock < kBlocks)
            cells->addUp(index, current, total);
}
