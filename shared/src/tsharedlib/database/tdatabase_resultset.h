#pragma once
#include "database/tdatabase.h"
#include "database/tdatabasemgr.h"

#include <apr_dbd.h>

class TAprThreadAllocator;

#include <memory>
#include <string>

// The rows of one select, held in a pool of the result set's own and freed
// with it. The pool's memory comes from an allocator of the thread that made
// the result set: what one select gave back serves the next one instead of
// going back to the system and being mapped again. Read sequentially: getEntry/getString fetch the first row when none
// is current, nextRow moves on.
class TDatabase::ResultSet
{
public:
    explicit ResultSet(const std::shared_ptr<TDatabaseMgr::DbConfig>& config);
    ~ResultSet();
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;

    // 0 when there are no results.
    int rowCount();
    int columnCount();
    void nextRow();
    void seekRow(int n);
    // The raw text of a column of the current row; null when there is no row
    // or the value is NULL.
    const char* getEntry(int column);
    // The entry as stored; "" for no entry.
    std::string getString(int column);

    // What a reader derives from these rows and keeps while it reads them;
    // freed with the result set.
    class ReaderData
    {
    public:
        virtual ~ReaderData() = default;
    };
    std::shared_ptr<ReaderData>& readerData() { return _readerData; }

    // For the instance that fills it.
    apr_pool_t* pool() { return _pool; }
    apr_dbd_results_t** resultsSlot();
    void clear();

private:
    std::shared_ptr<TDatabaseMgr::DbConfig> _config;
    // Outlives the pool, also when the result set ends on another thread.
    std::shared_ptr<TAprThreadAllocator> _memory;
    apr_pool_t* _pool = nullptr;
    apr_dbd_results_t* _results = nullptr;
    apr_dbd_row_t* _row = nullptr;
    std::shared_ptr<ReaderData> _readerData;
};
