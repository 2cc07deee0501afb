#pragma once
// A p2ppeerhost process for the peer benchmarks (ZORBEL_P2PPEERHOST names
// it), with the certificates of the test's keys, once it said "ready"; and
// the port of its "listening <port>"-style answers.
#include "tlineprocess.h"
#include "tservicestandin.h"

#include <memory>
#include <string>
#include <vector>

inline std::unique_ptr<TLineProcess> startPeerHost(const std::vector<std::string>& arguments)
{
    auto host = std::make_unique<TLineProcess>(ZORBEL_P2PPEERHOST, arguments,
                                               std::vector<std::string>{TServiceStandIn::pkiEnvironment()});
    return host->waitFor("ready") == "ready" ? std::move(host) : nullptr;
}

// 0 for an empty answer.
inline int portOfAnswer(const std::string& line)
{
    return line.empty() ? 0 : std::stoi(line.substr(line.find(' ') + 1));
}
