#pragma once
// The runtime as a test of the add-in's client scripts it.
#include "client/tcliruntimeaddin.h"
#include "link/transport/taddinchannels.h"
#include "platform/tdataprotection.h"
#include "platform/tnamedlock.h"
#include "platform/tregistrystore.h"
#include "link/xml/txmldoc.h"

#include "../../link/transport/tests/scriptedruntime.h"
#include "twirecorpus.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wexmar {
namespace test {

// The account the client logs in with, as the desktop shell stores it, in a
// private registry under root.
inline bool storeAccount(const std::string& root)
{
    ::setenv(TDataProtection::kRootVariable, (root + "/cfg").c_str(), 1);
    const char* const outlook = "Software\\Zorbel\\Outlook";
    return TRegistryStore::createKey(TRegistryStore::CurrentUser, outlook) &&
           TRegistryStore::writeValue(TRegistryStore::CurrentUser, outlook, "EMail",
                                      TRegistryStore::text("ann@example.com")) &&
           TRegistryStore::writeValue(TRegistryStore::CurrentUser, outlook, "PWD",
                                      TRegistryStore::text(TDataProtection::protect("pw")));
}

// The runtime as the test scripts it: takes each request on its port and
// answers through the pipe with a corpus answer of the status the script
// chooses, "Client" copied, a token added to answers of "/Login".
class ScriptedRuntime
{
public:
    using Script = std::function<std::string(const std::string& request)>;

    explicit ScriptedRuntime(Script script) : _script(std::move(script))
    {
        _thread = std::thread([this] {
            while (_running.load()) {
                const std::string request = _end.next(100 * 1000);
                if (request.empty())
                    continue;
                {
                    std::lock_guard<std::mutex> guard(_mutex);
                    _requests.push_back(request);
                }
                const std::string word = _script(request);
                if (!word.empty())
                    test::pipeSend(channels::kAnswerPipe, answer(request, word));
            }
        });
    }
    ~ScriptedRuntime()
    {
        _running.store(false);
        _thread.join();
    }
    int32_t userNo() { return static_cast<int32_t>(_end.port()) - channels::kRequestPort; }
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _requests;
    }
    static std::string answer(const std::string& request, const std::string& word)
    {
        TXMLDoc doc("x");
        doc.fromBuffer(request.c_str(), static_cast<int>(request.size()) + 1);
        std::string text = wireCorpusText("runtime", "answer-" + word + ".xml");
        const std::string client = "<Client>TCliRuntimeAddin</Client>";
        text.replace(text.find(client), client.size(), "<Client>" + doc.getValue("/TMsg/Client") + "</Client>");
        const std::string token = "<ZorbelToken>17</ZorbelToken>";
        const std::size_t at = text.find(token);
        if (at != std::string::npos)
            text.replace(at, token.size(),
                         doc.getAttribute("/TMsg/TReq", "Type") == "/Login"
                             ? "<ZorbelToken>tok" + std::to_string(++tokens()) + "</ZorbelToken>"
                             : std::string());
        return text;
    }
    static int& tokens()
    {
        static int count = 0;
        return count;
    }

private:
    Script _script;
    test::TcpEnd _end;
    std::atomic<bool> _running{true};
    std::mutex _mutex;
    std::vector<std::string> _requests;
    std::thread _thread;
};

// A runtime marked up by its lock that answers the log-in "SUCCESS" and
// every other request with the word the test's script picks ("SUCCESS"
// until one is set), and a started client of it (an account stored first).
class ClientOfScriptedRuntime
{
public:
    using Script = std::function<std::string(const std::string& request)>;

    ClientOfScriptedRuntime()
        : runtime([this](const std::string& request) -> std::string {
              if (isLogin(request))
                  return "SUCCESS";
              std::lock_guard<std::mutex> guard(_scriptLock);
              return _script ? _script(request) : "SUCCESS";
          })
    {
        _locked = runtimeLock.tryAcquire();
        client = std::make_unique<TCliRuntimeAddin>(runtime.userNo());
        if (client->Initialize())
            client->Start();
    }
    ~ClientOfScriptedRuntime()
    {
        client->Stop();
        client->Terminate();
    }
    bool ready() const { return _locked && client->IsStarted(); }

    void answer(Script script)
    {
        std::lock_guard<std::mutex> guard(_scriptLock);
        _script = std::move(script);
    }
    // The requests other than the log-in, in the order sent.
    std::vector<std::string> sent()
    {
        std::vector<std::string> out;
        for (const auto& request : runtime.requests())
            if (!isLogin(request))
                out.push_back(request);
        return out;
    }
    static int occurrences(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++n;
        return n;
    }

private:
    static bool isLogin(const std::string& request) { return request.find("Type=\"/Login\"") != std::string::npos; }

    std::mutex _scriptLock;
    Script _script;

public:
    TNamedLock runtimeLock{channels::kRuntimeLock};
    ScriptedRuntime runtime;
    std::unique_ptr<TCliRuntimeAddin> client;

private:
    bool _locked = false;
};

}
}
