/*
 * Keeps one store for the whole process, guarded by a mutex, of the runs so far and of the effects
 * by action type. Actions are made by factories, so a test has no object to ask and goes through
 * the static methods instead. execute() logs its run and then calls the effect set for its type,
 * if there is one.
 */
#include "recordingaction.h"

#include <map>
#include <memory>
#include <mutex>

namespace {
struct Store
{
    std::mutex mutex;
    std::vector<RecordingAction::Run> runs;
    std::map<int, RecordingAction::Effect> effects;
};

Store& store()
{
    static Store instance;
    return instance;
}
}

void RecordingAction::execute()
{
    // The effect is copied under the lock and called after it is released. An effect that calls
    // executed() or onExecute() would otherwise lock the same non-recursive mutex again.
    Effect effect;
    {
        std::lock_guard<std::mutex> guard(store().mutex);
        store().runs.push_back({getType(), getLocalUser(), getItemId()});
        const auto found = store().effects.find(getType());
        if (found != store().effects.end())
            effect = found->second;
    }
    if (effect)
        effect(*this);
}

void RecordingAction::registerForVerbTypes()
{
    for (int type : {TPENDING_WEB_QUERY_USER, TPENDING_WEB_SEND_SPACES, TPENDING_WEB_CHECK_SPACE_CONFLICT,
                     TPENDING_P2P_ACCESS_RESPONSE, TPENDING_P2P_ACCESS_NOTIF, TPENDING_P2P_ACCESS_QUERY,
                     TPENDING_P2P_ACCESS_REQUEST, TPENDING_ADDIN_REMOTE_ACCESS_CHANGE})
        registerFactory(type, 0, std::make_shared<FactoryTemplate<RecordingAction>>());
}

std::vector<RecordingAction::Run> RecordingAction::take()
{
    std::lock_guard<std::mutex> guard(store().mutex);
    std::vector<Run> taken;
    // The swap hands over the runs and leaves the store empty in one step under the lock.
    taken.swap(store().runs);
    return taken;
}

std::vector<std::string> RecordingAction::executed()
{
    std::lock_guard<std::mutex> guard(store().mutex);
    std::vector<std::string> out;
    for (const Run& run : store().runs)
        out.push_back(std::to_string(run.type) + ":" + run.item);
    return out;
}

void RecordingAction::onExecute(int type, Effect effect)
{
    std::lock_guard<std::mutex> guard(store().mutex);
    store().effects[type] = std::move(effect);
}

void RecordingAction::clear()
{
    std::lock_guard<std::mutex> guard(store().mutex);
    store().runs.clear();
    store().effects.clear();
}
