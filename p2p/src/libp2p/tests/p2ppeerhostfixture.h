#pragma once
// One library instance per process (p2ppeerhost) on loopback, with
// certificates issued by the test's key, driven by lines.
#include "tlineprocess.h"
#include "tservicestandin.h"
#include "twaituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class PeerHostTest : public ::testing::Test
{
protected:
    // scale: the host's ZORBEL_TIME_SCALE; environment: more "NAME=value".
    std::unique_ptr<TLineProcess> host(const std::string& peerId, const std::string& userId,
                                       const std::string& scale = "0.1",
                                       std::vector<std::string> environment = {})
    {
        environment.push_back(TServiceStandIn::pkiEnvironment());
        environment.push_back("ZORBEL_TIME_SCALE=" + scale);
        auto made = std::make_unique<TLineProcess>(ZORBEL_P2PPEERHOST, std::vector<std::string>{peerId, userId},
                                                   environment);
        EXPECT_EQ(made->waitFor("ready"), "ready");
        return made;
    }
    // The port the host now listens on.
    static int listen(TLineProcess& host)
    {
        host.send("listen 0");
        const std::string line = host.waitFor("listening ");
        return line.empty() ? 0 : std::stoi(line.substr(10));
    }
    static void teach(TLineProcess& host, const std::string& peerId, int port, const std::string& users)
    {
        host.send("ad " + peerId + " " + std::to_string(port) + " " + users);
        EXPECT_EQ(host.waitFor("learned "), "learned " + peerId);
    }
    static void receive(TLineProcess& host, const std::string& service)
    {
        host.send("receive " + service);
        EXPECT_FALSE(host.waitFor("receiving " + service).empty());
    }
    // A host listening, with one receiver of "Svc"; its port.
    static int receiver(TLineProcess& host)
    {
        const int port = listen(host);
        receive(host, "Svc");
        return port;
    }
    // The answer of a host to a question whose answer line starts with prefix.
    static std::string ask(TLineProcess& host, const std::string& question, const std::string& prefix)
    {
        host.send(question);
        return host.waitFor(prefix);
    }
    // Asks until the answer is wanted, within a bound.
    static bool askUntil(TLineProcess& host, const std::string& question, const std::string& wanted)
    {
        return waitUntil([&] { return ask(host, question, question + " ") == wanted; },
                         std::chrono::seconds(30));
    }
    // A stand-in account whose ZorbelID is the user id, its password "pw-" and the id.
    static TServiceStandIn::Account account(const std::string& user)
    {
        return {user, user + "@x.org", "pw-" + user, "F", "L"};
    }
    // Whether the stand-in receives a request of the type whose body holds
    // the text, within the bound.
    static bool received(TServiceStandIn& standIn, const std::string& type, const std::string& text,
                         std::chrono::milliseconds bound = std::chrono::seconds(60))
    {
        return waitUntil(
            [&] {
                for (const auto& entry : standIn.received())
                    if (entry["types"] == nlohmann::json::array({type}) &&
                        entry["body"].get<std::string>().find(text) != std::string::npos)
                        return true;
                return false;
            },
            bound);
    }
};
