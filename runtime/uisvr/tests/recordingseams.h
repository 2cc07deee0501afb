#pragma once
// The root's seams for the whole test program: the add-in calls are recorded,
// the pending actions the verbs start only record their runs, the peer
// binding knows the one user a test names, and the buddies are the real ones.
#include "core/truntimeseams.h"

#include <mutex>
#include <string>
#include <vector>

class RecordingSeams : public TRuntimeSeams
{
public:
    static RecordingSeams& instance();

    void registerPendingActionFactories() override;
    std::shared_ptr<TIfBuddyMgr> makeBuddyMgr(const std::string& userId) override;
    bool peerHasLocalUser(const std::string& userId) override;
    void addContactToAddin(const std::string& userId, const TContact& contact) override;
    bool waitForAddin(int64_t) override;
    void popupMeeting(const TMeeting&) override;
    void openContactWindow(const TContact& contact) override;
    void storeLogin(const std::string& userId) override;

    void setPeerUser(const std::string& userId);
    // The add-in calls, oldest first: "wait", "meeting", "open:<e-mail>",
    // "add:<e-mail>".
    std::vector<std::string> addinCalls();
    // "<user id>:<its password then>" of each login to be stored, oldest first.
    std::vector<std::string> storedLogins();
    // Forgets the calls, the stored logins and the peer user.
    void clear();

private:
    void add(const std::string& call);

    std::mutex _mutex;
    std::string _peerUser;
    std::vector<std::string> _addinCalls;
    std::vector<std::string> _storedLogins;
};
