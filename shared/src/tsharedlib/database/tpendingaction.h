#pragma once
// Work that must reach another party even while that party or the network
// is away. The action is stored in the user's "PendingActions" before it is
// carried out and cleared when the other side has confirmed it; stored
// actions are made again from their rows through the registered factories
// and replayed by group: group 0 (web service and peers) when the account
// connects, group 1 (add-in) when the add-in has synchronised.
#include "base/ttimestamp.h"
#include "log/tloggerptr.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class TXMLDoc;
namespace TSerialXML {
class Leaf;
}

// Type codes; the group of each is given when its factory is registered.
enum TPendingType {
    TPENDING_UNASSIGNED = 0,
    TPENDING_WEB_QUERY_USER = 1,
    TPENDING_WEB_SEND_INVITE = 2,
    TPENDING_WEB_SEND_SPACES = 3,
    TPENDING_P2P_ACCESS_RESPONSE = 4,
    TPENDING_P2P_ACCESS_NOTIF = 5,
    TPENDING_P2P_ACCESS_QUERY = 6,
    TPENDING_P2P_ACCESS_REQUEST = 7,
    TPENDING_P2P_SPACE_ADD = 8,
    TPENDING_P2P_SPACE_DEL = 9,
    TPENDING_WEB_CHECK_SPACE_CONFLICT = 10,
    TPENDING_WEB_CHECK_EVENT_CONFLICT = 11,
    TPENDING_ADDIN_REMOTE_ACCESS_CHANGE = 12,
    TPENDING_ADDIN_ADD_CALENDAR_EVENT = 13
};

class TPendingAction;

// Makes an action of one class with its default constructor.
class TPendingActionFactory
{
public:
    virtual ~TPendingActionFactory() = default;
    virtual std::unique_ptr<TPendingAction> create() = 0;
};

class TPendingAction
{
public:
    using List = std::vector<std::shared_ptr<TPendingAction>>;

    template <class A>
    class FactoryTemplate : public TPendingActionFactory
    {
    public:
        std::unique_ptr<TPendingAction> create() override { return std::make_unique<A>(); }
    };

    // For the factories, before init.
    TPendingAction();
    // Stamped with time in milliseconds; asserts on an empty user or item.
    TPendingAction(int type, const std::string& localUser, const std::string& itemId,
                   const TTimestamp& time = TTimestamp());
    virtual ~TPendingAction();

    void init(int type, const std::string& localUser, const std::string& itemId, const std::string& timestamp,
              const std::string& data);

    // Starts the delivery; the delivery clears the action once confirmed.
    virtual void execute() = 0;

    int getType() const { return _type; }
    const std::string& getLocalUser() const { return _localUser; }
    const std::string& getItemId() const { return _itemId; }
    const std::string& getTimestamp() const { return _timestamp; }
    const std::string& getData() const { return _data; }
    void setData(const std::string& data) { _data = data; }
    // The record's XML text becomes the data; no record changes nothing.
    void setDataFromRecord(const TSerialXML::Leaf* record);
    // A new document parsed from the data.
    std::shared_ptr<TXMLDoc> getDataDocument() const;

    // The name of a type code; asserts outside 0 to 13.
    static const char* typeName(int type);
    const char* getTypeName() const { return typeName(_type); }
    // "Type=<name> itemid=<item> timestamp=<time>"
    static std::ostream& print(std::ostream& out, const TPendingAction& action);

    void save();
    void saveAndExecute();
    // Removes the row only while it is still this action's (same time stamp).
    void clear();
    bool exists();
    // The same action made anew by the registered factory; asserts
    // "factory" when none is registered.
    std::unique_ptr<TPendingAction> clone() const;

    // A later registration of a type replaces the earlier one.
    static void registerFactory(int type, int group, const std::shared_ptr<TPendingActionFactory>& factory);
    // The registered factory of a type, or null.
    static std::shared_ptr<TPendingActionFactory> factoryOf(int type);
    // A new action of the type for the user and item, stamped now, with its
    // data, made by the registered factory (so callers need only the type
    // code); null (logged at ERROR on log) without a factory, user or item.
    static std::unique_ptr<TPendingAction> make(int type, const std::string& localUser, const std::string& itemId,
                                                const std::string& data, const TLoggerPtr& log);
    static std::unique_ptr<TPendingAction> make(int type, const std::string& localUser, const std::string& itemId,
                                                const std::string& data = std::string())
    {
        return make(type, localUser, itemId, data, logger());
    }
    // The registered types of a group, ascending.
    static std::vector<int> typesOfGroup(int group);

    static List findByGroup(const std::string& localUser, int group);
    static List findByItemId(const std::string& localUser, const std::string& itemId);
    static void executeAll(const List& actions);

protected:
    static const TLoggerPtr& logger();

private:
    int _type = TPENDING_UNASSIGNED;
    std::string _localUser;
    std::string _itemId;
    std::string _timestamp;
    std::string _data;
};

std::ostream& operator<<(std::ostream& out, const TPendingAction& action);
