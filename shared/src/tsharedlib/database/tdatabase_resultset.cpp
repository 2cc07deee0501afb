#include "database/tdatabase_resultset.h"

#include "base/taprinit.h"

#include <apr_allocator.h>
#include <apr_thread_mutex.h>

// A thread's allocator for the pools of its result sets. It keeps up to
// kKeptBytes of what freed pools gave back; a pool may end on another
// thread, so the allocator has a mutex (never contended in the usual case).
class TDatabase::ResultSet::RowMemory
{
public:
    static const size_t kKeptBytes = 1024 * 1024;

    RowMemory()
    {
        apr_allocator_t* allocator = nullptr;
        if (apr_allocator_create(&allocator) != APR_SUCCESS)
            return;
        if (apr_pool_create_unmanaged_ex(&_owner, nullptr, allocator) != APR_SUCCESS) {
            apr_allocator_destroy(allocator);
            return;
        }
        apr_allocator_owner_set(allocator, _owner);
        apr_thread_mutex_t* mutex = nullptr;
        if (apr_thread_mutex_create(&mutex, APR_THREAD_MUTEX_DEFAULT, _owner) != APR_SUCCESS) {
            apr_pool_destroy(_owner);
            _owner = nullptr;
            return;
        }
        apr_allocator_mutex_set(allocator, mutex);
        apr_allocator_max_free_set(allocator, kKeptBytes);
        _allocator = allocator;
    }
    ~RowMemory()
    {
        // Destroys the allocator with it.
        if (_owner)
            apr_pool_destroy(_owner);
    }
    RowMemory(const RowMemory&) = delete;
    RowMemory& operator=(const RowMemory&) = delete;

    static const std::shared_ptr<RowMemory>& ofThisThread()
    {
        thread_local const std::shared_ptr<RowMemory> memory = std::make_shared<RowMemory>();
        return memory;
    }

    // Null when it could not be made: pools then take the process's own.
    apr_allocator_t* allocator() const { return _allocator; }

private:
    apr_pool_t* _owner = nullptr;
    apr_allocator_t* _allocator = nullptr;
};

TDatabase::ResultSet::ResultSet(const std::shared_ptr<TDatabaseMgr::DbConfig>& config)
    : _config(config)
{
    TAprInit::ensure();
    _memory = RowMemory::ofThisThread();
    const apr_status_t status = _memory->allocator()
                                    ? apr_pool_create_unmanaged_ex(&_pool, nullptr, _memory->allocator())
                                    : apr_pool_create(&_pool, nullptr);
    if (status != APR_SUCCESS)
        _pool = nullptr;
}

TDatabase::ResultSet::~ResultSet()
{
    if (_pool)
        apr_pool_destroy(_pool);
}

apr_dbd_results_t** TDatabase::ResultSet::resultsSlot()
{
    return &_results;
}

void TDatabase::ResultSet::clear()
{
    _results = nullptr;
    _row = nullptr;
    _readerData.reset();
}

int TDatabase::ResultSet::rowCount()
{
    if (!_results || !_config || !_config->driver)
        return 0;
    int rows = apr_dbd_num_tuples(_config->driver, _results);
    return rows < 0 ? 0 : rows;
}

int TDatabase::ResultSet::columnCount()
{
    if (!_results || !_config || !_config->driver)
        return 0;
    return apr_dbd_num_cols(_config->driver, _results);
}

void TDatabase::ResultSet::nextRow()
{
    if (!_results || !_config || !_config->driver)
        return;
    if (apr_dbd_get_row(_config->driver, _pool, _results, &_row, -1) != 0)
        _row = nullptr;
}

void TDatabase::ResultSet::seekRow(int n)
{
    if (!_results || !_config || !_config->driver)
        return;
    if (apr_dbd_get_row(_config->driver, _pool, _results, &_row, n) != 0)
        _row = nullptr;
}

const char* TDatabase::ResultSet::getEntry(int column)
{
    if (!_row)
        nextRow();
    if (!_row || column < 0 || column >= columnCount())
        return nullptr;
    return apr_dbd_get_entry(_config->driver, _row, column);
}

std::string TDatabase::ResultSet::getString(int column)
{
    const char* entry = getEntry(column);
    return entry ? std::string(entry) : std::string();
}
