/*
 * Turns the outside effects of a task state machine into text lines that a test can compare. The
 * environment writes its own lines to the log of the web service it hands out, so calls of both
 * kinds stay in one sequence. Reported states go to a separate list. Tests set the public fields
 * to choose the answers, run the machine, then read the log and the states.
 */
#pragma once
// A task state machine's world in memory: a web service that records what
// it is asked, and an environment with switches for the peer id, the
// add-in, the connection and the unviewed requests.
#include "core/taccountmgr.h"
#include "core/ttaskfsm.h"
#include "core/ttaskwebservice.h"
#include "database/tpendingaction.h"
#include "tcalllog.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// A request leaves one line, a verb followed by arguments, and nothing is sent back, so a test has
// to supply the server's reply itself. Some overrides leave out arguments they receive, and
// expected strings must match that.
class FakeWebService : public TTaskWebService, public TCallLog
{
public:
    void setSenderId(const std::string& peerId) override { add("sender " + peerId); }
    void registerUser(const std::string& userId, const TAccountXML& account, const std::string& peerId) override
    {
        add("register " + userId + " " + account.email.pri.get() + " " + peerId + " " + account.pwd.get());
    }
    void signIn(const std::string& userId, const TLoginXML& login, const std::string& peerId) override
    {
        add("signin " + userId + " " + login.email.get() + " " + login.pwd.get());
    }
    void getProfile(const std::string& userId, const std::string& email, const std::string& zorbelId) override
    {
        add("profile " + userId + " " + email + " " + zorbelId);
    }
    void login(const std::string& userId, const std::string& zorbelId) override { add("login " + zorbelId); }
    void validate(const std::string& userId, const std::string& code) override { add("validate " + code); }
    // Returns a constant and leaves no line in the log.
    std::string activationCode() override { return "act-1"; }
    void renewRegistration(const std::string&, const std::string& zorbelId, const std::string& peerId) override
    {
        add("renew " + zorbelId + " " + peerId);
    }
    void hello(const std::string&, const std::string& zorbelId, const std::string&) override
    {
        add("hello " + zorbelId);
    }
    void getOfflineMessages(const std::string&, const std::string& zorbelId) override { add("offline " + zorbelId); }
    void deleteOfflineMessages(const std::string&, const std::string& zorbelId, const MessageList& messages) override
    {
        // Records how many messages were passed, not which ones: three give a line ending in " 3".
        add("delete " + zorbelId + " " + std::to_string(messages.size()));
    }
    void restart() override { add("restart"); }
};

class FakeTaskEnvironment : public TTaskFsm::Environment
{
public:
    // Keeps a reference, so the account manager must outlive this object.
    explicit FakeTaskEnvironment(TAccountMgr& accounts)
        : _accounts(accounts), web(std::make_shared<FakeWebService>()) {}

    int runtimeMode() override { return mode; }
    // Drops the user id, so states of several machines sharing one environment end up in a single
    // list, in order of arrival.
    void notifyState(const std::string&, int state) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        reported.push_back(state);
    }
    // Follows the same switch as addinPresent, so the two answers agree as long as the switch is
    // not changed between them.
    int probeAddin(const std::string&, const TTimestamp&) override { return addin ? 1 : 2; }
    bool startFlag() override { return flag; }
    TAccountMgr& accounts() override { return _accounts; }
    std::shared_ptr<TTaskWebService> webService() override { return web; }
    std::string localPeerIdText() override
    {
        std::lock_guard<std::mutex> guard(mutex);
        return peerId;
    }
    void startPeerNetwork(const std::string& userId) override { web->add("peer start " + userId); }
    void stopPeerNetwork() override { web->add("peer stop"); }
    // The receiver takes the first `taken` messages (all when negative).
    TTaskFsm::MessageList deliverOfflineMessages(const std::string&, const TTaskFsm::MessageList& messages) override
    {
        // The log shows the number offered, the result the number accepted. With taken at 2 and
        // three messages, the line is "deliver 3" and the first two come back; with taken at 5,
        // min limits the result to the three there are.
        web->add("deliver " + std::to_string(messages.size()));
        const size_t n = taken < 0 ? messages.size() : std::min<size_t>(taken, messages.size());
        return TTaskFsm::MessageList(messages.begin(), messages.begin() + n);
    }
    bool addinPresent() override { return addin; }
    void requestMailClient() override { web->add("mail client"); }
    void addinHello(const std::string&, const TTimestamp&) override { web->add("addin hello"); }
    void synchronizeContacts(const std::string&, const TTimestamp&) override { web->add("addin sync"); }
    bool internetConnected() override { return connected; }
    int countUnviewedIncoming(const std::string&) override { return unviewed; }
    TPendingAction::List pendingActions(const std::string&) override { return actions; }
    void purgeOldDeletions(const std::string&) override { web->add("purge"); }
    void startUserSearch(const std::string&) override { web->add("search"); }
    std::string upgradeFolder() override { return folder; }
    std::string upgradePublisherKey() override { return key; }
    // Returns normally after logging, so the test process carries on where a real launch would end
    // it.
    void runUpgradeProgram(const std::string& path) override { web->add("run " + path); }

    // Returns a copy made under the lock, so a test can poll it while the machine is still
    // reporting.
    std::vector<int> states()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return reported;
    }

    TAccountMgr& _accounts;
    std::shared_ptr<FakeWebService> web;
    // Guards reported and peerId. A test that changes peerId while a machine runs has to hold it
    // too.
    std::mutex mutex;
    std::vector<int> reported;
    std::string peerId = "peer-1";
    // This and key are read without a lock, so they should be set before a machine starts; the
    // same goes for actions. The atomic switches below can be flipped during a run.
    std::string folder;
    std::string key;
    std::atomic<int> mode{0};
    std::atomic<bool> addin{false};
    std::atomic<bool> flag{false};
    std::atomic<bool> connected{true};
    std::atomic<int> unviewed{0};
    std::atomic<int> taken{-1};
    TPendingAction::List actions;
};
