#pragma once
// "PendingActions" of one user's database: one row per item and type.
//
// The key joins the item id and the type code with "#" between them, so
// that item "x1" of type 2 and item "x" of type 12 keep rows of their own.
// Rows keyed the old way (item id and digits with nothing between) are read
// like any other, since loading and clearing go by ActionType, ItemId and
// RecordTime; saving an action replaces its own old-keyed row.
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"
#include "database/tpendingaction.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class TPendingActionTable : public TDatabase::Table
{
public:
    static constexpr const char* kTableName = "PendingActions";

    // TblIdx (text, primary key), ActionType (integer), ItemId, RecordTime,
    // Data (text).
    class Schema : public TDatabase::TableSchema
    {
    public:
        Schema();
    };
    // The one schema object to register.
    static const Schema& schema();

    // On the database manager the record mapping registry holds (the
    // runtime root's).
    explicit TPendingActionTable(const std::string& userId);
    TPendingActionTable(TDatabaseMgr* dbMgr, const std::string& userId);
    ~TPendingActionTable() override;

    // INSERT OR REPLACE: a stored action of the same item and type gives way.
    void save(const TPendingAction& action);
    // Saves each action so, in one transaction (joining the caller's); the
    // first failure ends it and fails the transaction.
    void saveAll(const std::vector<std::unique_ptr<TPendingAction>>& actions);
    bool exists(const TPendingAction& action);
    // Deletes the row only when its time stamp is still the action's.
    void clear(const TPendingAction& action);
    // The actions of the group's registered types, ascending by type code.
    void loadByGroup(int group, TPendingAction::List& actions);
    void loadByItemId(const std::string& itemId, TPendingAction::List& actions);
    void load(const TDatabase::Condition& condition, TPendingAction::List& actions);
    // Asserts "factory" for a type without a registered factory.
    std::shared_ptr<TPendingAction> makeAction(TDatabase::ResultSet& row);

    static TDatabase::Condition actionCondition(const TPendingAction& action);
    // The key of an item and type: item id, "#", type code.
    static std::string keyOf(const std::string& itemId, int type);
    // The key older rows carry: item id and type code with nothing between.
    static std::string legacyKeyOf(const std::string& itemId, int type);

private:
    // The old-keyed row's delete (when one may be there) and the insert; 0
    // or the first failure's code.
    int store(const TPendingAction& action, bool mayHaveLegacyRow);
    int deleteLegacyRow(const TPendingAction& action);
    // INSERT OR REPLACE of each action's row, in order; 0 or the first
    // failure's code.
    int insertRows(const std::vector<std::unique_ptr<TPendingAction>>& actions);
    // Appends the action's five column values.
    void addRow(const TPendingAction& action, std::vector<TDatabase::Value>& values);
    static std::string insertText(std::size_t rows);

    static constexpr std::size_t kColumns = 5;
    static constexpr std::size_t kRowsPerInsert = 64;
    // Adds the actions' old keys that rows hold; 0 or the select's code.
    int findLegacyKeys(const std::vector<std::unique_ptr<TPendingAction>>& actions,
                       std::unordered_set<std::string>& found);
};
