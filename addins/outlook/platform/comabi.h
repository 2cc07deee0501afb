#pragma once
// What the mail client and an add-in library share across the library's
// boundary: the exports' signatures, the interfaces the client calls and their
// identifiers. Both sides are built with the same compiler, so interfaces are
// plain abstract classes.
#include "platform/application.h"
#include "platform/guid.h"
#include "platform/mailtypes.h"

namespace wexmar {

const HResult S_FALSE_RESULT = 1;
const HResult E_NOINTERFACE_RESULT = static_cast<HResult>(0x80004002u);
const HResult E_POINTER_RESULT = static_cast<HResult>(0x80004003u);
const HResult CLASS_E_NOAGGREGATION_RESULT = static_cast<HResult>(0x80040110u);
const HResult CLASS_E_CLASSNOTAVAILABLE_RESULT = static_cast<HResult>(0x80040111u);

// {00000000-0000-0000-C000-000000000046}
const Guid IID_Unknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00000001-0000-0000-C000-000000000046}
const Guid IID_ClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {B65AD801-ABAF-11D0-BB8B-00A0C90F2744}: the extensibility interface every add-in offers.
const Guid IID_Extensibility{0xB65AD801, 0xABAF, 0x11D0, {0xBB, 0x8B, 0x00, 0xA0, 0xC9, 0x0F, 0x27, 0x44}};

// Reference counted; Release frees the object at 0.
class Unknown
{
public:
    virtual HResult QueryInterface(const Guid& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~Unknown() = default;
};

class ClassFactory : public Unknown
{
public:
    virtual HResult CreateInstance(Unknown* outer, const Guid& iid, void** out) = 0;
    virtual HResult LockServer(bool lock) = 0;
};

// The calls the mail client makes on an add-in through its life.
class Extensibility : public Unknown
{
public:
    enum ConnectMode { AfterStartup = 0, Startup = 1 };
    enum DisconnectMode { HostShutdown = 0, UserClosed = 1 };

    virtual HResult OnConnection(Application* application, int connectMode) = 0;
    virtual HResult OnDisconnection(int disconnectMode) = 0;
    virtual HResult OnAddInsUpdate() = 0;
    virtual HResult OnStartupComplete() = 0;
    virtual HResult OnBeginShutdown() = 0;
};

// The library's exports.
extern "C" {
typedef HResult (*DllCanUnloadNowFunction)();
typedef HResult (*DllGetClassObjectFunction)(const Guid* clsid, const Guid* iid, void** out);
typedef HResult (*DllRegisterServerFunction)();
typedef HResult (*DllUnregisterServerFunction)();
}

}
