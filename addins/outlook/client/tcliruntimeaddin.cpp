/*
 * Keeps the add-in's connection to the runtime: session, up or down state, and the marks of missed
 * changes. Requests that wait for an answer go through sendOnce, which drops them while the
 * runtime is down and turns a missing answer into "down" and "out of sync". Session requests first
 * take an id from sessionId, which logs in when none is held, and a refused id leads to one more
 * log-in and one resend. The session id and the registry marks have a mutex each; the two flags
 * are atomics, so they can be read without a lock.
 */
#include "client/tcliruntimeaddin.h"

#include "base/ttimings.h"
#include "host/utilities.h"
#include "link/records/tsharedrecords.h"
#include "link/transport/taddinchannels.h"
#include "log/tlogtext.h"
#include "platform/datemath.h"
#include "platform/tdataprotection.h"
#include "platform/tnamedlock.h"

#include <algorithm>
#include <cstdio>

namespace wexmar {
namespace {

const char* const kClientName = "TCliRuntimeAddin";
const char* const kOutlookKey = "Software\\Zorbel\\Outlook";

// Overwrites a secret before its memory goes back.
void wipe(std::string& secret)
{
    // clear alone only sets the length to zero and may leave the characters in the buffer, so they
    // are overwritten first.
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

}

TCliRuntimeAddinTransports::TCliRuntimeAddinTransports(int32_t userNo)
    : _answerPipe(channels::kAnswerPipe),
      _requestLink("127.0.0.1", channels::port(channels::kRequestPort, userNo), "rtaddin")
{
}

TCliRuntimeAddin::TCliRuntimeAddin(int32_t userNo)
    : TCliRuntimeAddinTransports(userNo), TIfCommand("rt", &_answerPipe, &_requestLink),
      _sync(*this, TTimings::get(TTimings::AddinTransactionTimeout)),
      _outlookKey(kOutlookKey, TRegistryStore::Binary, RegKey::CurrentUser)
{
    addClient(kClientName);
    addServer();
    // Only asks whether the runtime's lock is held: making it here would
    // look like a running runtime to one starting at this moment.
    _runtimeUp.store(TNamedLock::isHeld(channels::kRuntimeLock));
    // Changes missed before a restart still count, so the flag starts from the registry. Anything
    // but "TRUE", a missing value included, means in sync.
    _outOfSync.store(_outlookKey["OOS"].c_str() == "TRUE");
    LOG4CXX_INFO(logger(), (_runtimeUp.load() ? "zorbel is up" : "zorbel is not up"));
}

TCliRuntimeAddin::~TCliRuntimeAddin()
{
    // A client that was built but never started, as one made just to read its port, has nothing to
    // stop.
    if (IsStarted())
        Stop();
}

int32_t TCliRuntimeAddin::userNumber()
{
    RegKey key("Software\\Zorbel", TRegistryStore::Dword, RegKey::CurrentUser);
    return static_cast<int32_t>(key["UserNo"].AsDword());
}

TCliRuntimeAddin& TCliRuntimeAddin::getInstance()
{
    // The language runs this initialiser once even when several threads arrive together. The
    // instance is returned also when Initialize fails; it is then simply not started.
    static TCliRuntimeAddin* instance = [] {
        auto* client = new TCliRuntimeAddin(userNumber());
        if (client->Initialize())
            client->Start();
        return client;
    }();
    return *instance;
}

void TCliRuntimeAddin::markDown()
{
    // exchange lets one caller alone see the change from up to down, so several requests failing
    // together log it and drop the session once. The id goes too, since a restarted runtime may
    // not know it.
    if (_runtimeUp.exchange(false)) {
        LOG4CXX_INFO(logger(), "marking Zorbel as DOWN.");
        clearSessionId();
    }
}

void TCliRuntimeAddin::clearSessionId()
{
    std::lock_guard<std::mutex> guard(_sessionLock);
    _sessionId.clear();
}

void TCliRuntimeAddin::setOutOfSync(bool value)
{
    std::lock_guard<std::mutex> guard(_registryLock);
    // Each request dropped while the runtime is down comes through here, so an unchanged value
    // must not cost a registry write.
    if (_outOfSync.load() == value)
        return;
    RegValue stored = _outlookKey["OOS"];
    stored = value ? "TRUE" : "FALSE";
    stored.Flush();
    _outOfSync.store(value);
}

double TCliRuntimeAddin::itemLastModTime()
{
    std::lock_guard<std::mutex> guard(_registryLock);
    int64_t seconds = 0;
    const std::string text = _outlookKey["ItemLastModTime"].c_str();
    if (text.empty() || !Utilities::ParseRegistryTime(text, seconds))
        return 0;
    return DateMath::oleFromSeconds(seconds);
}

void TCliRuntimeAddin::setItemLastModTime(double date)
{
    std::lock_guard<std::mutex> guard(_registryLock);
    RegValue stored = _outlookKey["ItemLastModTime"];
    if (date == 0) {
        LOG4CXX_DEBUG(logger(), "Clearing last mod time.");
        stored = "";
        stored.Flush();
        return;
    }
    // The comparison is made in whole seconds. With March 5, 12:00 stored, a change of March 6
    // returns below and one of March 4 replaces it; an empty or unreadable stored text is replaced
    // by whatever comes.
    const int64_t seconds = DateMath::secondsFromOle(date);
    int64_t kept = 0;
    const std::string old = stored.c_str();
    // Only ever moves back: it is the earliest undelivered change.
    if (!old.empty() && Utilities::ParseRegistryTime(old, kept) && seconds >= kept)
        return;
    const std::string text = Utilities::FormatRegistryTime(seconds);
    LOG4CXX_DEBUG(logger(), "Setting last mod time to " << text);
    stored = text;
    stored.Flush();
}

std::string TCliRuntimeAddin::sessionId()
{
    {
        // The lock is held for the look-up only. login takes the same mutex, as does markDown when
        // the log-in gets no answer, and std::mutex is not recursive.
        std::lock_guard<std::mutex> guard(_sessionLock);
        if (!_sessionId.empty())
            return _sessionId;
    }
    std::fputs("[TInfo][TCliRuntimeAddin]attempting login\n", stderr);
    login();
    // Read again rather than taken from login's result: after a failed log-in this is the empty
    // id, unless another thread has stored one meanwhile.
    std::lock_guard<std::mutex> guard(_sessionLock);
    return _sessionId;
}

bool TCliRuntimeAddin::sealedPassword(std::string& clear)
{
    std::string sealed = _outlookKey["PWD"].c_str();
    if (!TDataProtection::isProtected(sealed) || !TDataProtection::unprotect(sealed, clear)) {
        LOG4CXX_ERROR(logger(), "Error loggin in -- the stored password is not in its sealed form.");
        return false;
    }
    return true;
}

bool TCliRuntimeAddin::login()
{
    const std::string email = _outlookKey["EMail"].c_str();
    if (Utilities::Trim(email).empty()) {
        LOG4CXX_ERROR(logger(), "Error loggin in -- no email in registry.\n");
        return false;
    }
    std::string password;
    if (!sealedPassword(password))
        return false;
    TIfRuntimeAddin::Request request = TIfRuntimeAddin::login(email, password);
    // The request has been built by now, so the local copy is cleared before the wait for the
    // answer begins.
    wipe(password);
    TZorbelTokenField token;
    // Sent as a request without a session; the session path would ask sessionId for an id and so
    // come back into login.
    if (!sendAndRead(std::move(request), token))
        return false;
    std::lock_guard<std::mutex> guard(_sessionLock);
    _sessionId = token.get();
    return true;
}

void TCliRuntimeAddin::handshake()
{
    // Goes past sendOnce: with no answer to wait for, a handshake neither marks the runtime down
    // nor sets the out-of-sync flag.
    if (_runtimeUp.load())
        _sync.sendAsync(TIfRuntimeAddin::handshake());
}

std::shared_ptr<TXMLDoc> TCliRuntimeAddin::sendOnce(std::unique_ptr<TRequest> request)
{
    std::shared_ptr<TXMLDoc> answer;
    if (_runtimeUp.load()) {
        answer = _sync.call(std::move(request));
        if (!answer)
            markDown();
    }
    // Covers both cases, a request never sent because the runtime was down and one that got no
    // answer.
    if (!answer)
        setOutOfSync(true);
    return answer;
}

std::shared_ptr<TXMLDoc> TCliRuntimeAddin::sendRequest(std::unique_ptr<TRequest> request)
{
    return sendOnce(std::move(request));
}

namespace {

std::string statusWord(TXMLDoc& answer)
{
    // Takes the first child of TMsg whatever its name, so one path serves the answers to all kinds
    // of request.
    return answer.getAttribute("/TMsg/*[1]", "Status");
}

}

std::shared_ptr<TXMLDoc> TCliRuntimeAddin::sendSessionRequest(const SessionBuilder& build)
{
    std::shared_ptr<TXMLDoc> answer = sendOnce(build(sessionId()));
    if (!answer)
        return answer;
    const std::string word = statusWord(*answer);
    // Other words, failures included, go back to the caller as they are; a new session would not
    // change them.
    if (word != "UNAUTHORIZED" && word != "NOT_FOUND")
        return answer;
    LOG4CXX_INFO(logger(), "session refused (" << TLogText::loggable(word) << "): logging in again");
    clearSessionId();
    // The builder runs a second time because the id is part of the request. This answer is final
    // even if it is another refusal, so the exchange cannot loop.
    return sendOnce(build(sessionId()));
}

bool TCliRuntimeAddin::sendAndCheck(std::unique_ptr<TRequest> request)
{
    std::shared_ptr<TXMLDoc> answer = sendRequest(std::move(request));
    if (!answer) {
        LOG4CXX_ERROR(logger(), "error getting response for request");
        return false;
    }
    return statusWord(*answer) == "SUCCESS";
}

bool TCliRuntimeAddin::sendSessionAndCheck(const SessionBuilder& build)
{
    std::shared_ptr<TXMLDoc> answer = sendSessionRequest(build);
    if (!answer) {
        LOG4CXX_ERROR(logger(), "error getting response for request");
        return false;
    }
    return statusWord(*answer) == "SUCCESS";
}

bool TCliRuntimeAddin::sendAndRead(std::unique_ptr<TRequest> request, TSerialXML::Leaf& record)
{
    std::shared_ptr<TXMLDoc> answer = sendRequest(std::move(request));
    if (!answer)
        return false;
    TCommandMsgBase message;
    message.setSubXml("/", *answer);
    message.getBody(&record);
    return true;
}

}
