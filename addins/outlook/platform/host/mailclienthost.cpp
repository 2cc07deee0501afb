/*
 * Plays the mail client's part towards add-in libraries, either for one registration call or for a
 * whole session. A session takes the presence lock, connects the add-ins listed under the current
 * user's add-ins key, logs on, and gives its thread to the message loop until a quit is asked.
 * Input lines become messages of that same loop, so driver commands and the add-ins' posted work
 * take turns on one thread. Shutdown then tells the connected add-ins, releases their objects and
 * only after that asks each library whether it can be unloaded.
 */
#include "platform/host/mailclienthost.h"

#include "platform/comabi.h"
#include "platform/fileapplication.h"
#include "platform/host/commandreader.h"
#include "platform/host/driverscript.h"
#include "platform/hostuiloop.h"
#include "platform/moduledescriptor.h"
#include "platform/tdynamiclibrary.h"
#include "platform/tnamedlock.h"
#include "platform/tregistrystore.h"

#include <map>
#include <memory>
#include <vector>

namespace wexmar {

namespace {
using Store = TRegistryStore;

// A text value up to its terminating NUL; "" when missing.
std::string text(Store::Hive hive, const std::string& key, const std::string& name)
{
    Store::Value value;
    if (!Store::readValue(hive, key, name, value))
        return std::string();
    return std::string(value.data.c_str());
}
}

MailClientHost::MailClientHost() : _logger(getLogger("mailclient")) {}

// Gives 0 only when the export was found and answered S_OK_RESULT. A library that does not load,
// or lacks the export (counted as E_FAIL_RESULT), gives 1.
int MailClientHost::registerLibrary(const std::string& path, bool unregister)
{
    TDynamicLibrary library(path);
    if (!library.load()) {
        LOG4CXX_ERROR(_logger, "cannot load " << path << ": " << library.getError());
        return 1;
    }
    const char* name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto call = reinterpret_cast<DllRegisterServerFunction>(library.symbol(name));
    const HResult result = call ? call() : E_FAIL_RESULT;
    LOG4CXX_INFO(_logger, name << " answered " << std::hex << static_cast<uint32_t>(result));
    // The library decides: without this export, or with another answer than S_OK_RESULT, the
    // explicit unload is skipped, as its code may still be in use.
    auto canUnload = reinterpret_cast<DllCanUnloadNowFunction>(library.symbol("DllCanUnloadNow"));
    if (canUnload && canUnload() == S_OK_RESULT)
        library.unload();
    return result == S_OK_RESULT ? 0 : 1;
}

// Loads the add-in of the key as the mail client does at start-up and
// connects it: the key's LoadBehavior, its program id's class, the class's
// library (trusted only), its class object and a new add-in object.
bool MailClientHost::connect(const std::string& progId, Application& application, LoadedAddin& addin)
{
    const std::string key = std::string(kAddinsKey) + "\\" + progId;
    Store::Value behaviour;
    // A missing LoadBehavior counts as 0, so such an add-in is not loaded.
    const uint32_t loadBehavior =
        Store::readValue(Store::CurrentUser, key, "LoadBehavior", behaviour) ? Store::toDword(behaviour.data) : 0;
    // Both low bits must be set, and higher bits do not matter: 3 and 11 pass (11 & 3 is 3), while
    // 2 and 9 do not (9 & 3 is 1).
    if ((loadBehavior & 3) != 3) {
        LOG4CXX_INFO(_logger, "not loading " << progId << ": LoadBehavior " << loadBehavior);
        return false;
    }
    Guid clsid;
    if (!Guid::parse(text(Store::ClassesRoot, progId + "\\CLSID", ""), clsid)) {
        LOG4CXX_ERROR(_logger, "no class of " << progId);
        return false;
    }
    addin.progId = progId;
    const std::string path = text(Store::ClassesRoot, "CLSID\\" + clsid.text() + "\\InprocServer32", "");
    addin.library = std::make_unique<TDynamicLibrary>(path);
    if (!addin.library->load()) {
        LOG4CXX_ERROR(_logger, "cannot load " << progId << " from " << path << ": " << addin.library->getError());
        return false;
    }
    LOG4CXX_INFO(_logger, "loaded " << path);
    // The descriptor serves the log line alone; a library without a readable one is still
    // connected.
    std::map<std::string, std::string> facts;
    if (ModuleDescriptor::Read(path, facts))
        LOG4CXX_INFO(_logger, progId << " is " << facts["FileDescription"] << " " << facts["FileVersion"]);
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFunction>(addin.library->symbol("DllGetClassObject"));
    void* factory = nullptr;
    if (!getClassObject || getClassObject(&clsid, &IID_ClassFactory, &factory) != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "no class object of " << progId);
        return false;
    }
    void* object = nullptr;
    const HResult created =
        static_cast<ClassFactory*>(factory)->CreateInstance(nullptr, IID_Extensibility, &object);
    // The factory is needed for one object only. Releasing it before the result is checked covers
    // the failing path too.
    static_cast<ClassFactory*>(factory)->Release();
    if (created != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "cannot create " << progId);
        return false;
    }
    // This pointer owns the reference CreateInstance gave. It is released below when the add-in
    // refuses the connection, else by run at shutdown.
    addin.object = static_cast<Extensibility*>(object);
    if (addin.object->OnConnection(&application, Extensibility::Startup) != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, progId << " refused the connection");
        addin.object->Release();
        return false;
    }
    return true;
}

int MailClientHost::run(const std::string& mailbox, int commands, bool quitAtEnd)
{
    // Declared first and so destroyed last: the lock is held until the add-ins, the application
    // and the loop are gone.
    TNamedLock presence(kPresenceLock);
    if (!presence.tryAcquire()) {
        LOG4CXX_ERROR(_logger, "another mail client runs");
        return 1;
    }
    HostUiLoop loop;
    FileApplication application(mailbox, loop);
    // The main window the user works in.
    application.OpenExplorer();
    std::vector<LoadedAddin> addins;
    // An add-in that fails to connect is left out, and the session goes on with the others.
    for (const std::string& progId : Store::subKeys(Store::CurrentUser, kAddinsKey)) {
        LoadedAddin addin;
        if (connect(progId, application, addin))
            addins.push_back(std::move(addin));
    }
    // A pass of its own, so that no add-in hears that start-up is complete before all of them had
    // their OnConnection.
    for (auto& addin : addins)
        addin.object->OnStartupComplete();
    application.GetSession().Logon();
    application.FireLogonComplete();

    // The script's commands run on this thread, between the add-ins' work.
    DriverScript script(mailbox, loop, application);
    const int window = loop.createWindow();
    // The message runs after this call has returned, so it holds its own copy of the line; script
    // is taken by reference and must outlive the loop's run.
    const auto onLine = [&](const std::string& line) {
        loop.postMessage(window, [&script, line] { script.runCommand(line); });
    };
    // Behind the commands read before it.
    const auto onQuit = [&] { loop.postMessage(window, [&loop] { loop.quit(); }); };
    CommandReader reader(commands, quitAtEnd, onLine, onQuit);
    LOG4CXX_INFO(_logger, "running " << mailbox);
    loop.run();
    reader.stop();

    // Again a separate pass: all add-ins hear that shutdown begins while none has been
    // disconnected yet.
    for (auto& addin : addins)
        addin.object->OnBeginShutdown();
    for (auto& addin : addins) {
        addin.object->OnDisconnection(Extensibility::HostShutdown);
        // The object goes before the library is asked, because a COM library normally refuses to
        // unload while objects of it live. Calling Release after the unload would jump into
        // unmapped code.
        addin.object->Release();
        addin.object = nullptr;
        auto canUnload = reinterpret_cast<DllCanUnloadNowFunction>(addin.library->symbol("DllCanUnloadNow"));
        if (!canUnload || canUnload() != S_OK_RESULT) {
            LOG4CXX_INFO(_logger, addin.progId << " stays loaded");
            continue;
        }
        // Copied now because the log line below needs the path after the unload. A library can
        // stay mapped even then, for instance when something else holds it open, hence the
        // isMapped check.
        const std::string path = addin.library->getPath();
        addin.library->unload();
        LOG4CXX_INFO(_logger, (TDynamicLibrary::isMapped(path) ? "still mapped " : "unloaded ") << path);
    }
    LOG4CXX_INFO(_logger, "quit");
    return 0;
}

}
