#pragma once
// Keeps one open database per name (a SQLite file "<name>.db" in the data
// directory, opened through apr_dbd's "sqlite3" driver; once asked for,
// further connections to it that only read), the table
// declarations registered per database, and hands out table access objects.
#include "base/tlock.h"
#include "database/tdatabase.h"
#include "log/tloggerptr.h"

#include <apr_dbd.h>
#include <apr_pools.h>

#include <map>
#include <memory>
#include <string>

class TDatabaseMgr
{
public:
    // The driver set-up shared by all instances of one manager.
    class DbConfig
    {
    public:
        DbConfig();
        ~DbConfig();
        DbConfig(const DbConfig&) = delete;
        DbConfig& operator=(const DbConfig&) = delete;

        // Whether the driver was loaded; without it nothing can be opened.
        bool ready() const { return driver != nullptr; }

        const apr_dbd_driver_t* driver = nullptr;
        apr_pool_t* pool = nullptr;
        TLoggerPtr logger;
    };

    class DbTableVisitor
    {
    public:
        virtual ~DbTableVisitor() = default;
        virtual void visit(const TDatabase::TableSchema& schema) = 0;
    };

    // Which connection of a database a table goes through. The reading ones
    // are further connections to the same file that refuse every change:
    // large reads run beside the statements of the main one, and beside
    // each other.
    enum class Connection {
        Main,
        Reading,
        SecondReading,
        ThirdReading,
        FourthReading,
        FifthReading,
        SixthReading,
        SeventhReading,
        EighthReading
    };
    static const size_t kConnections = 9;
    static const size_t kReadingConnections = kConnections - 1;
    // The reading connection of that place (0: Reading); index is below
    // kReadingConnections.
    static Connection reading(size_t index) { return static_cast<Connection>(1 + index); }

    // dataDirectory: where the database files live; empty for the default.
    explicit TDatabaseMgr(const std::string& dataDirectory = std::string());
    ~TDatabaseMgr();
    TDatabaseMgr(const TDatabaseMgr&) = delete;
    TDatabaseMgr& operator=(const TDatabaseMgr&) = delete;

    // Stores the schema (not owned: the caller keeps it alive as long as the
    // manager) and creates its table when the file lacks it.
    void registerSchema(const std::string& dbName, const TDatabase::TableSchema& schema);
    // The registered schema, or null. Asserts on an empty database name.
    const TDatabase::TableSchema* getSchema(const std::string& dbName, const std::string& tableName);
    // The instance of that name and connection, opened at the first request
    // (a reading one set to refuse changes).
    // An instance whose file failed to open is returned too; its statements
    // fail.
    std::shared_ptr<TDatabaseInstance> getInstance(const std::string& dbName,
                                                   Connection connection = Connection::Main);
    // A new access object: observed for an observed schema, else plain. Null
    // (logged at ERROR) when no schema is registered for the pair.
    std::unique_ptr<TDatabase::Table> getTable(const std::string& dbName, const std::string& tableName,
                                               Connection connection = Connection::Main);
    // Every registered schema, in ascending order of database and table name.
    void visitSchemas(DbTableVisitor& visitor);
    // Forgets every instance of the name; the file closes once their last
    // users let go.
    void dropInstance(const std::string& dbName);

    void setDataDirectory(const std::string& directory);
    std::string getDataDirectory();

    // The data directory of the XML storage: "./tdata" under the product
    // folder, made absolute.
    static std::string defaultDataDirectory();
    // A database name becomes a file name: not empty, no "/", "\\", NUL or
    // "..", and not starting with ".".
    static bool isValidName(const std::string& dbName);

private:
    static std::string schemaKey(const std::string& dbName, const std::string& tableName);

    std::shared_ptr<DbConfig> _config;
    TLock _lock{"TDatabaseMgrMutex"};
    // Guarded by _lock. One map per connection, in the order of Connection.
    std::map<std::string, std::shared_ptr<TDatabaseInstance>> _instances[kConnections];
    std::map<std::string, const TDatabase::TableSchema*> _schemas;
    std::string _dataDirectory;
    TLoggerPtr _logger;
};
