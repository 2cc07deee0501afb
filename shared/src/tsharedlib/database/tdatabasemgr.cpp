#include "database/tdatabasemgr.h"

#include "base/taprinit.h"
#include "base/tfilesystementry.h"
#include "base/tlockguard.h"
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"
#include "database/tdatabaseinstance.h"
#include "database/tobservedtable.h"
#include "log/tassert.h"
#include "xml/txmlfilestorage.h"

#include <apr_errno.h>
#include <sqlite3.h>

#include <mutex>
#include <vector>

namespace {
const char* kDriver = "sqlite3";

const TLoggerPtr& mgrLogger()
{
    static TLoggerPtr logger = getLogger("Zorbel.RT.DBMGR");
    return logger;
}

// APR's database layer keeps its driver table and lock in the pool given to
// its first initialisation and cannot be initialised again after that pool is
// gone: the driver is loaded once per process, in a pool that lives as long.
apr_status_t loadDriver(const apr_dbd_driver_t** driver)
{
    static std::once_flag once;
    static apr_status_t status = APR_EGENERAL;
    static const apr_dbd_driver_t* loaded = nullptr;
    std::call_once(once, [] {
        // Nothing reads SQLite's memory statistics or sets a heap limit:
        // without them no allocation of the engine takes its global lock.
        // Refused (and harmless) once the engine is initialised.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        apr_pool_t* processPool = nullptr;
        if (apr_pool_create_ex(&processPool, nullptr, nullptr, nullptr) != APR_SUCCESS)
            return;
        status = apr_dbd_init(processPool);
        if (status == APR_SUCCESS)
            status = apr_dbd_get_driver(processPool, kDriver, &loaded);
    });
    *driver = loaded;
    return status;
}
}

TDatabaseMgr::DbConfig::DbConfig() : logger(getLogger("Zorbel.RT.DBCFG"))
{
    TAprInit::ensure();
    if (apr_pool_create_ex(&pool, nullptr, nullptr, nullptr) != APR_SUCCESS) {
        pool = nullptr;
        LOG4CXX_FATAL(logger, "Unable to create DB apr_pool\n");
        return;
    }
    const apr_dbd_driver_t* loaded = nullptr;
    apr_status_t status = loadDriver(&loaded);
    switch (status) {
    case APR_SUCCESS:
        driver = loaded;
        LOG4CXX_INFO(logger, "DB driver " << kDriver << " loaded\n");
        break;
    case APR_EDSOOPEN:
        LOG4CXX_ERROR(logger, "Failed to load driver file apr_dbd_" << kDriver << ".so\n");
        break;
    case APR_ESYMNOTFOUND:
        LOG4CXX_ERROR(logger, "Failed to load driver apr_dbd_" << kDriver << "_driver.\n");
        break;
    case APR_ENOTIMPL:
        LOG4CXX_ERROR(logger, "No driver available for " << kDriver);
        break;
    default:
        LOG4CXX_ERROR(logger, "Internal error loading " << kDriver);
        break;
    }
}

TDatabaseMgr::DbConfig::~DbConfig()
{
    if (pool)
        apr_pool_destroy(pool);
}

TDatabaseMgr::TDatabaseMgr(const std::string& dataDirectory)
    : _config(std::make_shared<DbConfig>()),
      _dataDirectory(dataDirectory.empty() ? defaultDataDirectory() : dataDirectory),
      _logger(mgrLogger())
{
}

TDatabaseMgr::~TDatabaseMgr()
{
    TLockGuard hold(_lock);
    for (auto& instances : _instances)
        instances.clear();
    _schemas.clear();
}

std::string TDatabaseMgr::defaultDataDirectory()
{
    return TXMLFileStorage::basePath();
}

bool TDatabaseMgr::isValidName(const std::string& dbName)
{
    return TFileSystemEntry::isSafeName(dbName);
}

std::string TDatabaseMgr::schemaKey(const std::string& dbName, const std::string& tableName)
{
    return dbName + "-" + tableName;
}

void TDatabaseMgr::setDataDirectory(const std::string& directory)
{
    TLockGuard hold(_lock);
    _dataDirectory = directory;
}

std::string TDatabaseMgr::getDataDirectory()
{
    TLockGuard hold(_lock);
    return _dataDirectory;
}

void TDatabaseMgr::registerSchema(const std::string& dbName, const TDatabase::TableSchema& schema)
{
    {
        TLockGuard hold(_lock);
        _schemas[schemaKey(dbName, schema.getName())] = &schema;
    }
    TDatabase::Table table(this, dbName, schema.getName());
    if (!table.exists())
        table.create();
    // Every change of an observed table is logged: its change log must exist.
    if (schema.isObserved() && !getSchema(dbName, TObservedTable::UpdateTimeTable::kTableName))
        registerSchema(dbName, TObservedTable::UpdateTimeTable::schema());
}

const TDatabase::TableSchema* TDatabaseMgr::getSchema(const std::string& dbName,
                                                      const std::string& tableName)
{
    TASSERT(_logger, dbName != "");
    TLockGuard hold(_lock);
    auto found = _schemas.find(schemaKey(dbName, tableName));
    return found == _schemas.end() ? nullptr : found->second;
}

std::shared_ptr<TDatabaseInstance> TDatabaseMgr::getInstance(const std::string& dbName, Connection connection)
{
    const size_t at = static_cast<size_t>(connection);
    TASSERT(_logger, at < kConnections);
    std::shared_ptr<DbConfig> config;
    std::string directory;
    {
        TLockGuard hold(_lock);
        std::shared_ptr<TDatabaseInstance>& instance = _instances[at][dbName];
        if (!instance && connection == Connection::Main)
            instance = std::make_shared<TDatabaseInstance>(_config, dbName, _dataDirectory);
        if (instance)
            return instance;
        config = _config;
        directory = _dataDirectory;
    }
    // A reading connection is set to refuse changes before anyone gets it,
    // outside the lock: that takes the connection's own lock, and a reader
    // holding one of those may ask the manager for another connection.
    auto made = std::make_shared<TDatabaseInstance>(config, dbName, directory);
    int rows = 0;
    if (made->isOpen() && made->execute(rows, "PRAGMA query_only=1;") != 0)
        LOG4CXX_ERROR(_logger, "The reading connection of " << dbName << " would take changes");
    TLockGuard hold(_lock);
    std::shared_ptr<TDatabaseInstance>& instance = _instances[at][dbName];
    // Made meanwhile by another: that one; this one closes after the lock.
    if (!instance)
        instance = made;
    return instance;
}

std::unique_ptr<TDatabase::Table> TDatabaseMgr::getTable(const std::string& dbName, const std::string& tableName,
                                                         Connection connection)
{
    const TDatabase::TableSchema* schema = getSchema(dbName, tableName);
    if (!schema) {
        LOG4CXX_ERROR(_logger, "No schema for table " << tableName << " in database " << dbName);
        return nullptr;
    }
    if (schema->isObserved())
        return std::make_unique<TObservedTable>(this, dbName, tableName, connection);
    return std::make_unique<TDatabase::Table>(this, dbName, tableName, connection);
}

void TDatabaseMgr::visitSchemas(DbTableVisitor& visitor)
{
    std::vector<const TDatabase::TableSchema*> schemas;
    {
        TLockGuard hold(_lock);
        for (const auto& entry : _schemas)
            schemas.push_back(entry.second);
    }
    for (const TDatabase::TableSchema* schema : schemas)
        visitor.visit(*schema);
}

void TDatabaseMgr::dropInstance(const std::string& dbName)
{
    // Let go of after the lock: a file closes outside it.
    std::shared_ptr<TDatabaseInstance> dropped[kConnections];
    TLockGuard hold(_lock);
    for (size_t at = 0; at < kConnections; ++at) {
        auto found = _instances[at].find(dbName);
        if (found == _instances[at].end())
            continue;
        dropped[at] = found->second;
        _instances[at].erase(found);
    }
}
