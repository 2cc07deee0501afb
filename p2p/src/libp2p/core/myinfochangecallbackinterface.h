#pragma once
#include "log/tassert.h"

#include <memory>

class P2PPeerAd;

// An observer of the local identity. Every notification an observer does not
// override is one it must never get: the default is a broken invariant.
class MyInfoChangeCallbackInterface
{
public:
    virtual ~MyInfoChangeCallbackInterface() = default;
    // A copy of the own advertisement, changed or renewed.
    virtual void OnMyInfoChange(std::shared_ptr<P2PPeerAd> peerAd) { TASSERT_DEFAULT(0==1); }
    // Never called by the identity.
    virtual void OnPeerInfoUpdate(std::shared_ptr<P2PPeerAd> peerAd) { TASSERT_DEFAULT(0==1); }
};
