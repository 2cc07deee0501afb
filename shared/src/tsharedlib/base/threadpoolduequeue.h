#pragma once
#include "base/threadpooltask.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// The tasks of a ThreadPool that are due, in the order it hands them out:
// by priority, highest first, then by scheduled time, then in the order
// they were added. Entries come made, so that the thread adding a task
// can make its entry before it takes the pool's lock, and a task added or
// taken at an end of its priority's line costs no node of its own and no
// rebalancing: the pool's lock is held briefly by the thread that adds and
// by the workers that take. Not locked: its pool's lock guards it.
class ThreadPoolDueQueue
{
public:
    struct Entry {
        ThreadPoolTask task;
        // The pool's count of entries when it was added: the order among equals.
        uint64_t sequence;
    };
    using EntryPtr = std::unique_ptr<Entry>;

    ThreadPoolDueQueue() = default;
    ThreadPoolDueQueue(const ThreadPoolDueQueue&) = delete;
    ThreadPoolDueQueue& operator=(const ThreadPoolDueQueue&) = delete;

    bool empty() const { return _size == 0; }
    size_t size() const { return _size; }
    void push(EntryPtr entry);
    // The first entry, taken out; null when there is none.
    EntryPtr pop();
    // Takes out every entry of callback, in order; the others keep theirs.
    void take(const ThreadPoolCallbackInterface* callback, std::vector<EntryPtr>& taken);
    void clear();
    void swap(ThreadPoolDueQueue& other) noexcept;

private:
    struct Line {
        explicit Line(int p) : priority(p) {}
        // Moved, never copied, as the lines' vector grows.
        Line(Line&&) = default;
        Line& operator=(Line&&) = default;
        Line(const Line&) = delete;
        Line& operator=(const Line&) = delete;

        int priority;
        std::deque<EntryPtr> entries;
    };

    // One line per priority, highest first. An emptied line stays for the
    // next task of its priority, as long as there are few lines.
    std::vector<Line> _lines;
    size_t _size = 0;
};
