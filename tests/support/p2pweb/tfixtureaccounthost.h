#pragma once
#include "tquietwebservicehost.h"

#include <mutex>
#include <string>

// The runtime as the web-service client sees it, reduced to one stored
// account: the default local user, signing with a fixture ZorbelID and
// password. Everything the client would tell the runtime is dropped.
class TFixtureAccountHost : public TQuietWebServiceHost
{
public:
    TFixtureAccountHost(const std::string& zorbelId, const std::string& password);

    // Signs as another fixture account from now on.
    void signAs(const std::string& zorbelId, const std::string& password);

    void getCredentials(const std::string& userId, std::string& userName, std::string& password) override;
    std::string getZorbelId(const std::string& userId) override;
    std::string getDefaultUserId() override { return kUserId; }
    bool discoverContact(const std::string&, const std::string&, const std::string&) override { return false; }

    static constexpr const char* kUserId = "PeerTestUser";

private:
    std::mutex _mutex;
    std::string _zorbelId;  // guarded by _mutex
    std::string _password;  // guarded by _mutex
};
