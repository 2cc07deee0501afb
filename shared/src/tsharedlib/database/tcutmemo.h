#pragma once
// The cuts of a table's rows into parts for a read in parts, kept per
// database file and number of parts with the figures they were made from
// (a count of rows, the ends of a range of row numbers): the same figures
// give the same cuts again without walking the rows. A table changed without
// changing its figures keeps its last cuts: its parts are then less even,
// never wrong, as any ascending cuts take every row once.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

template <class V>
class TCutMemo
{
public:
    // True, with the cuts, when those of file into count parts were made
    // from figures.
    bool find(const std::string& file, size_t count, const std::string& figures, std::vector<V>& cuts) const
    {
        std::lock_guard<std::mutex> hold(_mutex);
        const auto found = _kept.find({file, count});
        if (found == _kept.end() || found->second.first != figures)
            return false;
        cuts = found->second.second;
        return true;
    }

    void keep(const std::string& file, size_t count, const std::string& figures, const std::vector<V>& cuts)
    {
        std::lock_guard<std::mutex> hold(_mutex);
        _kept[{file, count}] = {figures, cuts};
    }

private:
    mutable std::mutex _mutex;
    // Under _mutex: the figures and the cuts of each file and count.
    std::map<std::pair<std::string, size_t>, std::pair<std::string, std::vector<V>>> _kept;
};
