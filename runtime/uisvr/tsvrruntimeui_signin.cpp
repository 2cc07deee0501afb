/*
 * Serves sign-in, registration, sign-off and a few plain server requests by passing the work to
 * the account manager, the session manager and the user's task state machine. Registration and
 * sign-on share one lock around looking for an account and adding one; then they store the login
 * and post an event to the machine. When the posted password is not the stored one, sign-on asks
 * the web service through PasswordCheck, whose callbacks put a verdict into a VerdictBox on which
 * the verb waits for a limited time.
 */
#include "uisvr/tsvrruntimeui_signin.h"

#include "base/ttimings.h"
#include "command/tcommandstatus.h"
#include "core/tlogger.h"
#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "log/tassert.h"
#include "webservice/tclizorbelserver.h"
#include "xml/tfreebusyurlfield.h"
#include "xml/tloginxml.h"
#include "xml/tregistrationxml.h"
#include "xml/tzorbeltokenfield.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace {
// Registration and sign-on look for a stored account and add one as a
// single step, so that two of them never both add.
std::mutex& accountCreation()
{
    static std::mutex instance;
    return instance;
}

// Without a machine for the user nothing is posted, and the event is destroyed along with its
// pointer.
void post(const std::string& userId, std::unique_ptr<TTaskFsm::TaskEvent> event)
{
    if (TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(userId))
        machine->postEvent(std::move(event));
}

// The common last step of LoginPost and SignOnPost; the session manager's status becomes the
// status of the verb.
int openSession(const std::string& email, const std::string& password, TResponse& response)
{
    return TRuntimeRoot::instance().getSessionMgr().login(email, password, response);
}

// The add-in logs in with the stored login: every path that makes, changes
// or proves the credentials stores it, not only the profile's arrival.
void storeLogin(const std::string& userId)
{
    TRuntimeRoot::instance().getSeams().storeLogin(userId);
}

using Verdict = TSvrRuntimeUI::SignOnPost::Verdict;

// The first verdict wins; the verb may have stopped waiting long before.
class VerdictBox
{
public:
    void set(Verdict verdict)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (_given)
            return;
        _verdict = verdict;
        _given = true;
        _changed.notify_all();
    }
    // Returns at once when the verdict came before the call, and Unreachable when the time runs
    // out. A time-out leaves _given false, so a late verdict is still taken into the box, but this
    // caller has its answer already.
    Verdict wait(int64_t microseconds)
    {
        std::unique_lock<std::mutex> guard(_mutex);
        // The predicate is tested under the lock, which keeps a spurious wake-up from ending the
        // wait early and a verdict set just before it from being missed.
        if (!_changed.wait_for(guard, std::chrono::microseconds(microseconds), [this] { return _given; }))
            return TSvrRuntimeUI::SignOnPost::Unreachable;
        return _verdict;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _given = false;
    Verdict _verdict = TSvrRuntimeUI::SignOnPost::Unreachable;
};

// The service's sign-in asked only for its verdict: the account it answers
// with is not stored, and no event reaches the user's machine. An expired
// request is retried as every service request is.
class PasswordCheck : public TCliZorbelServer::SignIn
{
public:
    // The login, the peer id and the box are kept here as well as handed to the base, because
    // clone() needs them to build the next request.
    PasswordCheck(const std::string& userId, const TLoginXML& login, const std::string& peerId,
                  std::shared_ptr<VerdictBox> box)
        : SignIn(userId, login, peerId), _peerId(peerId), _box(std::move(box))
    {
        _login = login;
    }

    std::unique_ptr<HttpTransaction> clone() override
    {
        // The copy shares the same box, so the answer to a retry still reaches the verb that is
        // waiting on the first request.
        return std::unique_ptr<HttpTransaction>(new PasswordCheck(getUserId(), _login, _peerId, _box));
    }
    void onHttpResponse(TCommandMsgBase& reply) override
    {
        // A refused authorisation is this check's answer, not the account's failure.
        if (TIfZorbelServerBase::ResponseElement(0, reply).isUnauthorized())
            _box->set(TSvrRuntimeUI::SignOnPost::Refused);
        else
            SignIn::onHttpResponse(reply);
    }
    // A failed transfer is kept apart from a refusal. Both turn the sign-on down, but
    // checkStoredAccount() logs a different reason for each.
    void onHttpFailure() override { _box->set(TSvrRuntimeUI::SignOnPost::Unreachable); }
    void onSuccess(TCommandMsgBase&) override { _box->set(TSvrRuntimeUI::SignOnPost::Accepted); }
    void onFailure(TCommandMsgBase&) override { _box->set(TSvrRuntimeUI::SignOnPost::Refused); }

private:
    TLoginXML _login;
    std::string _peerId;
    std::shared_ptr<VerdictBox> _box;
};
}

void TSvrRuntimeUI::addSigninVerbs(Catalog& catalog)
{
    catalog.addVerb("LoginPost", [](const Route&) { return std::make_unique<LoginPost>(); });
    catalog.addVerb("LogoffPost", [](const Route&) { return std::make_unique<LogoffPost>(); });
    catalog.addVerb("RegisterPost", [](const Route&) { return std::make_unique<RegisterPost>(); });
    catalog.addVerb("SignOnPost", [](const Route&) { return std::make_unique<SignOnPost>(); });
    catalog.addVerb("SignOffPost", [](const Route&) { return std::make_unique<SignOffPost>(); });
    catalog.addVerb("GetSessionGet", [](const Route&) { return std::make_unique<GetSessionGet>(); });
    catalog.addVerb("UploadLogsPost", [](const Route&) { return std::make_unique<UploadLogsPost>(); });
    catalog.addVerb("ExitPost", [](const Route&) { return std::make_unique<ExitPost>(); });
}

int TSvrRuntimeUI::LoginPost::execute(Noun*, TRequest& request, TResponse& response)
{
    TLoginXML login;
    request.getBody(&login, 0);
    const int status = openSession(login.email.get(), login.pwd.get(), response);
    // A failed login does not reach storeLogin(). When no user is found for the posted address,
    // nothing is stored and the login still succeeds.
    if (status == StatusSuccess)
        if (TAccountMgr::UserHandle user = TRuntimeRoot::instance().getAccountMgr().findUserByEmail(login.email.get()))
            storeLogin(user->getUserId());
    return status;
}

// Works on the session manager alone: unlike SignOffPost it removes no account and posts nothing
// to a state machine.
int TSvrRuntimeUI::LogoffPost::execute(Noun*, TRequest&, TResponse&)
{
    TRuntimeRoot::instance().getSessionMgr().logoff();
    return StatusSuccess;
}

int TSvrRuntimeUI::RegisterPost::execute(Noun*, TRequest& request, TResponse& response)
{
    TRegistrationXML registration;
    request.getBody(&registration, 0);
    TRuntimeRoot& root = TRuntimeRoot::instance();
    TAccountMgr& accounts = root.getAccountMgr();
    std::string userId;
    std::string freeBusy;
    {
        std::lock_guard<std::mutex> guard(accountCreation());
        // An existing account turns the registration down before an id or a machine is made. The
        // test and addUser() stay under one guard, because a sign-on between them could add an
        // account of its own.
        if (accounts.hasAccount())
            return StatusConflict;
        userId = accounts.newUserId();
        // The machine exists before the account, so it starts unregistered.
        root.getTaskFsm(userId);
        if (!accounts.addUser(userId, registration.account, freeBusy))
            return StatusConflict;
    }
    TProfileXML profile;
    profile.copyFrom(registration.profile);
    // Set after the copy, so the names of the account part win over those in the posted profile.
    profile.firstName = registration.account.firstName.get();
    profile.lastName = registration.account.lastName.get();
    TAccountMgr::UserHandle user;
    if (accounts.findUser(userId, user))
        user->setProfile(profile);
    storeLogin(userId);
    // Posted last, when the account, its profile and the stored login are already in place for the
    // machine to use.
    post(userId, std::unique_ptr<TTaskFsm::TaskEvent>(new TTaskFsm::TaskEvent(TTaskFsm::EVENT_USER_REGISTERED)));
    TFreeBusyURLField field(nullptr);
    field = freeBusy;
    response.setBody(field);
    return StatusSuccess;
}

int TSvrRuntimeUI::SignOnPost::execute(Noun*, TRequest& request, TResponse& response)
{
    TLoginXML login;
    request.getBody(&login, 0);
    const std::string email = login.email.get();
    const std::string password = login.pwd.get();
    // With an empty address or password no account is made or checked, nothing is stored and no
    // event is posted; the answer is whatever openSession() says of the pair.
    if (!email.empty() && !password.empty()) {
        TRuntimeRoot& root = TRuntimeRoot::instance();
        TAccountMgr& accounts = root.getAccountMgr();
        std::string userId;
        {
            std::lock_guard<std::mutex> guard(accountCreation());
            if (!accounts.hasAccount()) {
                userId = accounts.newUserId();
                // The machine exists before the account, so it starts unregistered.
                root.getTaskFsm(userId);
                TAccountXML account;
                // Only an address and a password are read from the post, so both names start as
                // "tmp".
                account.firstName = "tmp";
                account.lastName = "tmp";
                account.pwd = password;
                account.email.pri = email;
                std::string freeBusy;
                const bool registrationResult = accounts.addUser(userId, account, freeBusy);
                TASSERT(logger(), registrationResult);
            }
        }
        // The id is still empty when an account was already stored. The check runs outside the
        // lock because it may wait for the service, and registrations would otherwise be held up
        // for as long.
        if (userId.empty()) {
            const int status = checkStoredAccount(login);
            if (status != StatusSuccess)
                return status;
            userId = accounts.getDefaultUserId();
        }
        storeLogin(userId);
        // Reached by a new account and by a checked one alike, so the machine is asked to sign in
        // before the session is opened.
        post(userId, std::unique_ptr<TTaskFsm::TaskEvent>(new TTaskFsm::UserSigninEvent()));
    }
    return openSession(email, password, response);
}

// Goes from the cheap tests to the costly one: the address, the stored password, then the service.
// If "old" is stored and "new" is posted, checkPassword() fails, the service is asked, and only on
// Accepted does "new" replace "old". The session opened afterwards is then checked against the new
// password. Refused and Unreachable both end in StatusUnauthorized and leave the account as it
// was.
int TSvrRuntimeUI::SignOnPost::checkStoredAccount(const TLoginXML& login)
{
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    TAccountMgr::UserHandle user;
    if (!accounts.findUser(accounts.getDefaultUserId(), user))
        return StatusUnauthorized;
    const std::string email = login.email.get();
    // The address is personal: above DEBUG only the account's id.
    if (user->getEmail() != email) {
        LOG4CXX_WARN(logger(), "sign-on refused: not the address of the stored account " << user->getUserId());
        LOG4CXX_DEBUG(logger(), "the address given: " << email);
        return StatusUnauthorized;
    }
    const std::string password = login.pwd.get();
    if (user->checkPassword(password))
        return StatusSuccess;
    // Blocks the calling thread until a verdict arrives or the wait runs out.
    const Verdict verdict = askService(user->getUserId(), login);
    if (verdict != Accepted) {
        LOG4CXX_WARN(logger(), "sign-on refused for " << user->getUserId() << ": the service "
                     << (verdict == Refused ? "did not accept the password" : "could not be reached")
                     << "; the stored password stays");
        return StatusUnauthorized;
    }
    LOG4CXX_INFO(logger(), "the service accepted a new password for " << user->getUserId() << ": stored");
    // The whole account is copied and written back with one field changed, so the address and
    // names are kept.
    TAccountXML account = user->getAccount();
    account.pwd = password;
    user->setAccount(account);
    return StatusSuccess;
}

TSvrRuntimeUI::SignOnPost::Verdict TSvrRuntimeUI::SignOnPost::askService(const std::string& userId,
                                                                         const TLoginXML& login)
{
    TCliZorbelServer* client = TCliZorbelServer::instance();
    if (!client)
        return Unreachable;
    // Shared with the request and its clones, because the wait can end while the transfer is still
    // running. A box on this stack would be gone by the time a late callback sets its verdict.
    auto box = std::make_shared<VerdictBox>();
    const std::string peerId = TRuntimeRoot::instance().getSeams().getLocalPeerIdText();
    // A request that was not taken is answered straight away, without waiting out the time limit.
    if (!client->send(std::unique_ptr<PasswordCheck>(new PasswordCheck(userId, login, peerId, box))))
        return Unreachable;
    return box->wait(TTimings::get(TTimings::SignOnServiceWait));
}

int TSvrRuntimeUI::SignOffPost::execute(Noun* noun, TRequest&, TResponse&)
{
    auto* session = dynamic_cast<SessionNoun*>(noun);
    const bool sNoun = session != nullptr;
    TASSERT(logger(), sNoun);
    const std::string userId = session->getUserId();
    // A session without a user has no account to forget, which counts as success.
    if (userId.empty())
        return StatusSuccess;
    // The machine changes state on its own thread. The account goes once it
    // did: leaving the connected state says goodbye to the service, signed
    // by this account.
    auto changed = std::make_shared<std::promise<void>>();
    // The future has to be taken here: the event below moves the pointer away and leaves changed
    // empty.
    std::future<void> done = changed->get_future();
    if (TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(userId)) {
        machine->postEvent(std::make_unique<TTaskFsm::ChangeStateEvent>(TTaskFsm::UNREGISTERED, std::vector<int>{},
                                                                        std::move(changed)));
        // The wait is bounded, and when it runs out the account is removed all the same after a
        // warning. A promise destroyed without a value also makes the future ready, and since
        // get() is not called no exception comes of it.
        if (done.wait_for(std::chrono::microseconds(TTimings::get(TTimings::SignOffStateWait)))
            != std::future_status::ready)
            LOG4CXX_WARN(logger(), "the task state machine of " << userId << " did not leave its state in time");
    }
    TRuntimeRoot& root = TRuntimeRoot::instance();
    root.getAccountMgr().removeUser(userId);
    // Only this account's sessions end, never another's.
    root.getSessionMgr().endSessionsOf(userId);
    return StatusSuccess;
}

int TSvrRuntimeUI::GetSessionGet::execute(Noun*, TRequest&, TResponse& response)
{
    TZorbelTokenField token;
    token = TRuntimeRoot::instance().getSessionMgr().getNewestSessionId();
    // The id travels as the body, wrapped in a token field.
    response.setBody(token);
    return StatusSuccess;
}

int TSvrRuntimeUI::UploadLogsPost::execute(Noun*, TRequest&, TResponse&)
{
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    TAccountMgr::UserHandle user;
    // No stored account: nothing to name the upload after.
    if (!accounts.findUser(accounts.getDefaultUserId(), user))
        return StatusFail;
    TLogger::instance().uploadLogs(user->getEmail());
    return StatusSuccess;
}

int TSvrRuntimeUI::ExitPost::execute(Noun*, TRequest&, TResponse&)
{
    TRuntimeRoot::instance().shutdownAddinLink();
    TRuntimeRoot::instance().requestExit();
    return StatusSuccess;
}
