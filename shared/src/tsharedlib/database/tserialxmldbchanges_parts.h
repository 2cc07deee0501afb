/*
 * Splits one change read into key ranges that run side by side and joins their results into a
 * single JSON list. The first part writes straight into the caller's string, while each later part
 * fills a buffer of its own. Once all have run, the calling thread checks the borders between
 * parts, appends the buffers in part order and only then fills in the head, whose count needs
 * every part.
 */
#pragma once
// TSerialXMLDbChanges's change lists read in parts at once, on connections
// of their own; included by its header.
#include "base/tbesidework.h"

#include <unordered_set>

// One part's reader and results, touched only by that part's piece until the run is over.
template <class T>
struct TSerialXMLDbChanges<T>::PartRead
{
    PartRead(TSerialXMLDbChanges& list, const Part& part)
        : reader(list._dbMgr, list._userId, list._tableName, list._recordTag, logger(), part.connection)
    {
        reader.setCountingLive(true);
        reader.setKeyRange(part.range);
    }

    TDbChangeReader reader;
    std::string text;
    std::set<std::string> deletes;
    EndKeys ends;
    int code = 0;
    size_t entries = 0;
};

template <class T>
bool TSerialXMLDbChanges<T>::writeJSONInParts(const TTimestamp& since, const TDatabase::Condition& condition,
                                              const std::string& order, const std::vector<Part>& parts,
                                              std::string& out, const MoreDeletes& moreDeletes, size_t* headSize)
{
    const Way way = recordWay();
    // The other ways have no writer for a single part here, and one part gains nothing from a
    // split.
    if (parts.size() < 2 || (way != Way::Direct && way != Way::Kept))
        return writeJSON(since, condition, order, out, moreDeletes, headSize);
    size_t head = 0;
    if (!openList(since, out, headSize, head))
        return false;
    const size_t body = out.size();
    // The room left in out is shared evenly: 900 free bytes and 3 parts let each later part
    // reserve 300.
    const size_t share = (out.capacity() - out.size()) / parts.size();

    std::vector<std::unique_ptr<PartRead>> reads;
    for (const Part& part : parts)
        reads.push_back(std::make_unique<PartRead>(*this, part));
    std::vector<TBesideWork::Piece> pieces;
    for (size_t at = 0; at < reads.size(); ++at) {
        // The index is captured by value, since it changes as the loop goes on. Only piece 0 may
        // touch out.
        pieces.push_back([&, at] {
            PartRead& read = *reads[at];
            if (at > 0)
                read.text.reserve(share);
            Entries written(at == 0 ? out : read.text);
            read.code = way == Way::Direct
                            ? writeRows(read.reader, since, condition, order, written, read.deletes, &read.ends)
                            : writeKept(read.reader, since, condition, order, written, read.deletes, &read.ends);
            read.entries = written.count;
        });
    }
    TBesideWork::run(pieces);

    bool failed = false;
    const EndKeys* before = nullptr;
    for (const std::unique_ptr<PartRead>& read : reads) {
        failed = failed || read->code != 0;
        // A part without rows leaves before at the last part that had some, so the border check
        // reaches across it.
        if (!read->ends.seen)
            continue;
        // A record whose rows reach over the border of two parts (empty
        // ones between them) would be one entry in a read of all: read all,
        // then.
        if (before && read->ends.first == before->last) {
            // Cut back to before the head, because writeJSON opens the list itself.
            out.resize(head);
            return writeJSON(since, condition, order, out, moreDeletes, headSize);
        }
        before = &read->ends;
    }
    std::set<std::string> deletes;
    size_t entries = 0;
    int count = 0;
    if (failed) {
        // As writeJSON lists none of the rows of a failed select.
        out.resize(body);
        count = total(condition, false);
    } else {
        entries = reads[0]->entries;
        bool counted = true;
        std::unordered_set<std::string> values;
        for (size_t at = 0; at < reads.size(); ++at) {
            PartRead& read = *reads[at];
            // A comma goes only between texts that hold entries: parts of 2, 0 and 3 entries give
            // one comma and a sum of 5.
            if (at > 0 && read.entries > 0) {
                if (entries > 0)
                    out += ',';
                out += read.text;
                entries += read.entries;
            }
            deletes.insert(read.deletes.begin(), read.deletes.end());
            // A value counted in several parts is one record: unique values
            // come as a count alone.
            const int live = read.reader.liveCount();
            // One negative count spoils the whole sum, which is then dropped for total.
            counted = counted && live >= 0;
            if (read.reader.liveValues().empty())
                count += live;
            else
                values.insert(read.reader.liveValues().begin(), read.reader.liveValues().end());
        }
        // Parts with the values a, b and b, c add 3 records here, not 4.
        count = counted ? count + static_cast<int>(values.size()) : total(condition, true);
    }
    putHead(out, head, body - head, count, headSize);
    endList(out, entries == 0, deletes, moreDeletes);
    return true;
}
