/*
 * Drives the default user's state machine to CONNECTED for diagnosis. The run checks in turn that
 * the account exists, is registered, has a validated e-mail address and needs no renewal; the
 * first check that fails is logged and ends it. Between steps it polls, because the answers change
 * the account on other threads while this one sleeps.
 */
#include "core/ttasktester.h"

#include "base/ttimings.h"
#include "core/taccountmgr.h"
#include "core/tlocaluser.h"
#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "core/ttaskwebservice.h"

#include <apr_time.h>

namespace {
const int kLooks = 12;
}

TTaskTester::TTaskTester() : _logger(getLogger("RT.TST"))
{
    TAccountMgr& accounts = TTaskFsm::environment()->accounts();
    _userId = accounts.getDefaultUserId();
    _machine = TRuntimeRoot::instance().getTaskFsm(_userId);
}

template <class Test>
bool TTaskTester::waitFor(Test test)
{
    for (int look = 0; look < kLooks; ++look) {
        if (test())
            return true;
        apr_sleep(TTimings::get(TTimings::TaskTesterStep));
    }
    // One more test after the last sleep, so a condition that came true during it still counts: at
    // most twelve sleeps and thirteen tests.
    return test();
}

void TTaskTester::run(bool)
{
    std::shared_ptr<TTaskFsm::Environment> env = TTaskFsm::environment();
    TAccountMgr& accounts = env->accounts();
    TAccountMgr::UserHandle user;
    if (!accounts.hasAccount() || !accounts.findUser(_userId, user) || !user || !_machine) {
        LOG4CXX_ERROR(_logger, "User must first be registered!\n");
        return;
    }
    if (!waitFor([&] { return user->isRegistered(); })) {
        LOG4CXX_ERROR(_logger, "server did not respond to registration");
        return;
    }
    if (!user->isEmailValidated()) {
        std::shared_ptr<TTaskWebService> web = env->webService();
        // Sends the confirmation with the kept activation code in place of the user, then waits
        // for the account to show the result.
        web->validate(_userId, web->activationCode());
        if (!waitFor([&] { return user->isEmailValidated(); })) {
            LOG4CXX_ERROR(_logger, "email was not validated.");
            return;
        }
    }
    if (user->needsRenewal()) {
        LOG4CXX_ERROR(_logger, "whoops! authentication expired.\n");
        return;
    }
    // The change is the machine's own work; the caller waits until it is made.
    _machine->requestState(TTaskFsm::CONNECTED);
    // The result is not used: run returns after the wait whether or not the machine got there.
    waitFor([&] { return _machine->isConnected(); });
}
