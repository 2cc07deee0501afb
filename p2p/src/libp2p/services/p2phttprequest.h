#pragma once
#include "transport/p2phttptransportbridgecallbackinterface.h"

#include <memory>
#include <string>

// One web-service request of the library, used by one thread for one send.
class P2PHttpRequest
{
public:
    // body: kept by the caller for as long as the request is used.
    P2PHttpRequest(const TSerialXML::Leaf* body,
                   const std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>& callback)
        : _body(body), _callback(callback)
    {
    }
    virtual ~P2PHttpRequest() = default;
    P2PHttpRequest(const P2PHttpRequest&) = delete;
    P2PHttpRequest& operator=(const P2PHttpRequest&) = delete;

    virtual const TSerialXML::Leaf* GetBody() const { return _body; }
    virtual std::weak_ptr<P2PHttpTransportBridgeCallbackInterface> GetCallback() const { return _callback; }
    virtual std::string GetCommand() const = 0;
    virtual std::string GetMethod() const = 0;
    // A new, empty record of the type the command is answered with.
    virtual std::shared_ptr<TSerialXML::Leaf> CreateReply() const = 0;

private:
    const TSerialXML::Leaf* _body;
    std::weak_ptr<P2PHttpTransportBridgeCallbackInterface> _callback;
};
