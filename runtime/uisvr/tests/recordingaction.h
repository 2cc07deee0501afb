#pragma once
// A pending action that records that it ran instead of sending anything, and
// stays stored. The records are the test program's.
#include "database/tpendingaction.h"

#include <functional>
#include <string>
#include <vector>

class RecordingAction : public TPendingAction
{
public:
    struct Run
    {
        int type;
        std::string user;
        std::string item;
    };
    using Effect = std::function<void(const TPendingAction&)>;

    void execute() override;

    // This class for every type the browser verbs start (also through the
    // buddies).
    static void registerForVerbTypes();
    // The runs since the last take(), oldest first; emptied.
    static std::vector<Run> take();
    // "<type>:<item>" of the runs, oldest first; kept.
    static std::vector<std::string> executed();
    // Run when an action of the type executes (the test's stand-in of the
    // web service or the peer).
    static void onExecute(int type, Effect effect);
    // Forgets the runs and the effects.
    static void clear();
};
