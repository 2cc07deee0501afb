#include "database/tdatabase_resultset.h"

#include "base/taprinit.h"
#include "base/taprthreadallocator.h"

TDatabase::ResultSet::ResultSet(const std::shared_ptr<TDatabaseMgr::DbConfig>& config)
    : _config(config)
{
    TAprInit::ensure();
    _memory = TAprThreadAllocator::ofThisThread();
    if (_memory->createPool(&_pool) != APR_SUCCESS)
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
