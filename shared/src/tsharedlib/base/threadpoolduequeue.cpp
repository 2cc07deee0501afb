/*
 * Holds the due entries in one deque per priority, with the lines in descending order, so that
 * taking the next entry is a walk to the first line that holds any. Adding keeps each line sorted
 * by scheduled time, then sequence, which lets removal work from the front without comparing. The
 * total count is kept apart from the lines, so each change to them must adjust it too.
 */
#include "base/threadpoolduequeue.h"

#include <algorithm>
#include <utility>

namespace {
// Lines kept while empty: callers use a handful of priorities.
const size_t kKeptLines = 8;

bool before(const ThreadPoolDueQueue::Entry& a, const ThreadPoolDueQueue::Entry& b)
{
    if (a.task.scheduledTime() != b.task.scheduledTime())
        return a.task.scheduledTime() < b.task.scheduledTime();
    return a.sequence < b.sequence;
}
}

void ThreadPoolDueQueue::push(EntryPtr entry)
{
    const int priority = entry->task.priority();
    auto line =
        std::find_if(_lines.begin(), _lines.end(), [priority](const Line& l) { return l.priority <= priority; });
    if (line == _lines.end() || line->priority != priority)
        line = _lines.insert(line, Line(priority));
    // Most come after every entry of their line. One that is earlier (a
    // timed task fallen due, one made just before another took the lock)
    // is placed by a binary search.
    std::deque<EntryPtr>& entries = line->entries;
    if (entries.empty() || !before(*entry, *entries.back())) {
        entries.push_back(std::move(entry));
    } else {
        const auto at = std::upper_bound(entries.begin(), entries.end(), entry,
                                         [](const EntryPtr& a, const EntryPtr& b) { return before(*a, *b); });
        entries.insert(at, std::move(entry));
    }
    ++_size;
}

ThreadPoolDueQueue::EntryPtr ThreadPoolDueQueue::pop()
{
    for (auto line = _lines.begin(); line != _lines.end(); ++line) {
        if (line->entries.empty())
            continue;
        EntryPtr entry = std::move(line->entries.front());
        line->entries.pop_front();
        --_size;
        if (line->entries.empty() && _lines.size() > kKeptLines)
            _lines.erase(line);
        return entry;
    }
    return nullptr;
}

void ThreadPoolDueQueue::take(const ThreadPoolCallbackInterface* callback, std::vector<EntryPtr>& taken)
{
    for (Line& line : _lines) {
        // Compacts in place: kept is the slot for the next entry that stays. From A, X, B with X
        // taken, B moves to slot 1 and the last slot is cut off.
        auto kept = line.entries.begin();
        for (auto it = line.entries.begin(); it != line.entries.end(); ++it) {
            if ((*it)->task.callback() == callback)
                taken.push_back(std::move(*it));
            else if (it == kept)
                ++kept;
            else
                *kept++ = std::move(*it);
        }
        // Counted before the erase, which invalidates kept.
        _size -= static_cast<size_t>(line.entries.end() - kept);
        line.entries.erase(kept, line.entries.end());
    }
}

void ThreadPoolDueQueue::clear()
{
    _lines.clear();
    _size = 0;
}

void ThreadPoolDueQueue::swap(ThreadPoolDueQueue& other) noexcept
{
    _lines.swap(other._lines);
    std::swap(_size, other._size);
}
