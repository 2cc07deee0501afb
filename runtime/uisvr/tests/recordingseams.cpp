/*
 * Turns the calls made through the runtime's seams into strings that tests read back as copies,
 * with one mutex over all the recorded state. A global test environment hands the single instance
 * to the runtime root before the first test runs. The lists carry over from test to test until
 * clear() is called.
 */
#include "recordingseams.h"

#include "core/tlocaluser.h"
#include "core/truntimeroot.h"
#include "p2p/tbuddymgr.h"
#include "p2p/tp2p.h"
#include "recordingaction.h"
#include "xml/tcontact.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
// Installed before any test makes a user context, which keeps a reference
// to the seams it was made with.
class SeamsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The instance is a static object, so the shared pointer gets a deleter that does nothing;
        // the default one would delete memory that never came from new.
        static std::shared_ptr<RecordingSeams> seams(&RecordingSeams::instance(), [](RecordingSeams*) {});
        TRuntimeRoot::instance().setSeams(seams);
    }
};
::testing::Environment* const seamsEnvironment = ::testing::AddGlobalTestEnvironment(new SeamsEnvironment);
}

RecordingSeams& RecordingSeams::instance()
{
    static RecordingSeams seams;
    return seams;
}

void RecordingSeams::registerPendingActionFactories()
{
    RecordingAction::registerForVerbTypes();
}

std::shared_ptr<TIfBuddyMgr> RecordingSeams::makeBuddyMgr(const std::string& userId)
{
    return std::make_shared<TBuddyMgr>(userId, *this, TP2P::instance());
}

bool RecordingSeams::peerHasLocalUser(const std::string& userId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // While no peer user is set _peerUser is empty, and without the first check an empty id would
    // match it.
    return !userId.empty() && userId == _peerUser;
}

void RecordingSeams::addContactToAddin(const std::string&, const TContact& contact)
{
    add("add:" + contact.email.pri.get());
}

bool RecordingSeams::waitForAddin(int64_t)
{
    add("wait");
    return true;
}

void RecordingSeams::popupMeeting(const TMeeting&)
{
    add("meeting");
}

void RecordingSeams::openContactWindow(const TContact& contact)
{
    add("open:" + contact.email.pri.get());
}

void RecordingSeams::storeLogin(const std::string& userId)
{
    TAccountMgr::UserHandle user;
    // The password is read at the time of the call, so a later change does not alter the record.
    // The lookup comes before the lock, which keeps the account manager from running while _mutex
    // is held.
    const std::string password =
        TRuntimeRoot::instance().getAccountMgr().findUser(userId, user) ? user->getPassword() : "(no account)";
    std::lock_guard<std::mutex> guard(_mutex);
    _storedLogins.push_back(userId + ":" + password);
}

void RecordingSeams::setPeerUser(const std::string& userId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _peerUser = userId;
}

std::vector<std::string> RecordingSeams::addinCalls()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _addinCalls;
}

std::vector<std::string> RecordingSeams::storedLogins()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _storedLogins;
}

void RecordingSeams::clear()
{
    std::lock_guard<std::mutex> guard(_mutex);
    _peerUser.clear();
    _addinCalls.clear();
    _storedLogins.clear();
}

void RecordingSeams::add(const std::string& call)
{
    // Takes the lock itself, so a caller must not already hold _mutex.
    std::lock_guard<std::mutex> guard(_mutex);
    _addinCalls.push_back(call);
}
