#pragma once
#include "tchildprocess.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// The stand-in of the central web service (standin/zorbel_service.py), run
// as a child process on a free loopback port, over HTTPS with a test CA made
// for the test program, or over plain HTTP. Its folder (mkdtemp) holds the
// fixture accounts, the control file and the record of what it received.
class TServiceStandIn
{
public:
    struct Account
    {
        std::string zorbelId;
        std::string email;
        std::string pwd;
        std::string first;
        std::string last;
    };

    TServiceStandIn(bool tls, const std::vector<Account>& accounts);
    ~TServiceStandIn();
    TServiceStandIn(const TServiceStandIn&) = delete;
    TServiceStandIn& operator=(const TServiceStandIn&) = delete;

    bool running() const { return _process && _process->started() && _port > 0; }
    int port() const { return _port; }
    // "<scheme>://127.0.0.1:<port>/service".
    std::string baseUrl() const;
    // The test CA's certificate (PEM file) and the public DSA key of sign-ins.
    static std::string caFile();
    static std::string dsaPublicKeyFile();
    // Its private half (PEM), with which the stand-in signs.
    static std::string dsaPrivateKeyFile();
    // "ZORBEL_TEST_PKI=<folder>": given to a child program, it makes the
    // child use these keys (and the CA) instead of making its own.
    static std::string pkiEnvironment();

    // Replaces the control file (see the script: clock_offset, fail, update).
    void setControl(const nlohmann::json& control);
    // Every request received so far, oldest first.
    std::vector<nlohmann::json> received() const;
    // How many request elements of the type it received so far.
    size_t receivedOf(const std::string& type) const;
    void clearReceived();
    // The accounts as the stand-in holds them now (registration adds some).
    nlohmann::json accounts() const;

private:
    static constexpr const char* kPkiVariable = "ZORBEL_TEST_PKI";
    static const std::string& pkiFolder();

    std::string _folder;
    bool _tls;
    std::unique_ptr<TChildProcess> _process;
    int _port = 0;
};
