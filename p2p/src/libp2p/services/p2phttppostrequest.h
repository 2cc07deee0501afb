/*
 * Fixes the method as POST and leaves command and reply to derived classes.
 */
#pragma once
#include "services/p2phttprequest.h"

class P2PHttpPostRequest : public P2PHttpRequest
{
public:
    using P2PHttpRequest::P2PHttpRequest;

    std::string GetMethod() const override { return "POST"; }
};
