/*
 * Holds the process-wide registry of factories by type code and the part of a pending action that
 * is the same for every type. A new action comes from make, is stored by save through the
 * TPendingActionTable of its user, and is then executed. Its time stamp is kept as text and
 * travels unchanged through init and clone, because clear uses it to recognise the action's own
 * row. One mutex guards the registry and is released before a factory is called.
 */
#include "database/tpendingaction.h"

#include "database/tpendingactiontable.h"
#include "log/tassert.h"
#include "xml/tserialxml.h"
#include "xml/txmldoc.h"

#include <map>
#include <mutex>
#include <ostream>

namespace {
// What is known of one type code: who makes its actions and in which group they are replayed.
struct Registration
{
    std::shared_ptr<TPendingActionFactory> factory;
    int group;
};

// User contexts register while other users' actions load and clone.
std::mutex g_registryMutex;
// Call only with g_registryMutex held, and don't keep the reference beyond the lock. As a local
// static the map exists as soon as the first registration needs it, even during static
// initialisation.
std::map<int, Registration>& registry()
{
    static std::map<int, Registration> instance;
    return instance;
}
}

const TLoggerPtr& TPendingAction::logger()
{
    static TLoggerPtr instance = getLogger("Zorbel.RT.DB.PendingActions");
    return instance;
}

TPendingAction::TPendingAction() = default;

// The type is not checked here; save asserts that it has been assigned.
TPendingAction::TPendingAction(int type, const std::string& localUser, const std::string& itemId,
                               const TTimestamp& time)
    : _type(type), _localUser(localUser), _itemId(itemId), _timestamp(time.toString(TTimestamp::MILLISECONDS))
{
    TASSERT(logger(), _localUser != "");
    TASSERT(logger(), _itemId != "");
}

TPendingAction::~TPendingAction() = default;

void TPendingAction::init(int type, const std::string& localUser, const std::string& itemId,
                          const std::string& timestamp, const std::string& data)
{
    TASSERT(logger(), type != TPENDING_UNASSIGNED);
    _type = type;
    _localUser = localUser;
    _itemId = itemId;
    // Taken over as given, not renewed: an action made again from its row must carry that row's
    // stamp, or clear would not match it.
    _timestamp = timestamp;
    _data = data;
}

void TPendingAction::setDataFromRecord(const TSerialXML::Leaf* record)
{
    if (!record)
        return;
    TXMLDoc doc;
    // The record is first turned into a document of its own, whose text then replaces the earlier
    // data entirely.
    TSerialXML::toMessage(*record, doc, "/");
    _data = doc.toString();
}

std::shared_ptr<TXMLDoc> TPendingAction::getDataDocument() const
{
    // Parsed anew on each call, so changes to the returned document don't reach the action unless
    // they are passed to setData.
    auto doc = std::make_shared<TXMLDoc>();
    doc->fromBuffer(_data.c_str(), int(_data.size()));
    return doc;
}

const char* TPendingAction::typeName(int type)
{
    // The position is the type code, so the order must follow TPendingType: 8 gives
    // "P2P_SPACE_ADD". A new code needs its name at the same place.
    static const char* const names[] = {"UNASSIGNED",
                                        "WEB_QUERY_USER",
                                        "WEB_SEND_INVITE",
                                        "WEB_SEND_SPACES",
                                        "P2P_ACCESS_RESPONSE",
                                        "P2P_ACCESS_NOTIF",
                                        "P2P_ACCESS_QUERY",
                                        "P2P_ACCESS_REQUEST",
                                        "P2P_SPACE_ADD",
                                        "P2P_SPACE_DEL",
                                        "WEB_CHECK_SPACE_CONFLICT",
                                        "WEB_CHECK_EVENT_CONFLICT",
                                        "ADDIN_REMOTE_ACCESS_CHANGE",
                                        "ADDIN_ADD_CALENDAR_EVENT"};
    // The bound comes from the array itself: with 14 names, 13 is the last valid code, and 14
    // asserts and yields an empty string.
    if (type >= 0 && type < int(sizeof names / sizeof names[0]))
        return names[type];
    TASSERT(logger(), 0);
    return "";
}

std::ostream& TPendingAction::print(std::ostream& out, const TPendingAction& action)
{
    // The user and the data are left out of the text.
    return out << "Type=" << action.getTypeName() << " itemid=" << action._itemId
               << " timestamp=" << action._timestamp;
}

std::ostream& operator<<(std::ostream& out, const TPendingAction& action)
{
    return TPendingAction::print(out, action);
}

void TPendingAction::save()
{
    TASSERT(logger(), _type != TPENDING_UNASSIGNED);
    TASSERT(logger(), _itemId != "");
    TPendingActionTable(_localUser).save(*this);
}

void TPendingAction::saveAndExecute()
{
    // Stored first, so that an action whose delivery doesn't get through still has its row to be
    // replayed from.
    save();
    execute();
}

void TPendingAction::clear()
{
    TPendingActionTable(_localUser).clear(*this);
}

bool TPendingAction::exists()
{
    return TPendingActionTable(_localUser).exists(*this);
}

std::unique_ptr<TPendingAction> TPendingAction::clone() const
{
    std::shared_ptr<TPendingActionFactory> factory = factoryOf(_type);
    TASSERT(logger(), factory);
    std::unique_ptr<TPendingAction> copy = factory->create();
    // The copy keeps the original time stamp and therefore stands for the same stored row;
    // clearing either one addresses that row.
    copy->init(_type, _localUser, _itemId, _timestamp, _data);
    return copy;
}

void TPendingAction::registerFactory(int type, int group, const std::shared_ptr<TPendingActionFactory>& factory)
{
    std::lock_guard<std::mutex> hold(g_registryMutex);
    // Replaces factory and group together, so a type belongs to one group at a time.
    registry()[type] = Registration{factory, group};
}

// Only makes the action; the caller still has to save it. User and item are checked before the
// factory runs, so init is not reached with either of them empty.
std::unique_ptr<TPendingAction> TPendingAction::make(int type, const std::string& localUser,
                                                     const std::string& itemId, const std::string& data,
                                                     const TLoggerPtr& log)
{
    const std::shared_ptr<TPendingActionFactory> factory = factoryOf(type);
    if (!factory) {
        LOG4CXX_ERROR(log, "no pending action factory for " << typeName(type) << "; not stored for " << itemId);
        return nullptr;
    }
    if (localUser.empty() || itemId.empty()) {
        LOG4CXX_ERROR(log, "pending action " << typeName(type) << " without user or item; not stored");
        return nullptr;
    }
    std::unique_ptr<TPendingAction> action = factory->create();
    action->init(type, localUser, itemId, TTimestamp().toString(TTimestamp::MILLISECONDS), data);
    return action;
}

// Returns a shared pointer copied under the lock. The factory therefore stays alive for the caller
// even if another registration replaces it meanwhile, and its create runs without the mutex held.
std::shared_ptr<TPendingActionFactory> TPendingAction::factoryOf(int type)
{
    std::lock_guard<std::mutex> hold(g_registryMutex);
    auto found = registry().find(type);
    return found == registry().end() ? nullptr : found->second.factory;
}

std::vector<int> TPendingAction::typesOfGroup(int group)
{
    // The codes are copied out, so the caller can go through them without the lock. A group nobody
    // registered gives an empty list.
    std::lock_guard<std::mutex> hold(g_registryMutex);
    std::vector<int> types;
    for (const auto& entry : registry()) // a map: ascending type codes
        if (entry.second.group == group)
            types.push_back(entry.first);
    return types;
}

TPendingAction::List TPendingAction::findByGroup(const std::string& localUser, int group)
{
    List actions;
    TPendingActionTable(localUser).loadByGroup(group, actions);
    return actions;
}

TPendingAction::List TPendingAction::findByItemId(const std::string& localUser, const std::string& itemId)
{
    List actions;
    TPendingActionTable(localUser).loadByItemId(itemId, actions);
    return actions;
}

void TPendingAction::executeAll(const List& actions)
{
    // Runs in list order and removes no rows itself. An exception from one action would keep the
    // later ones from being started.
    for (const auto& action : actions)
        action->execute();
}
