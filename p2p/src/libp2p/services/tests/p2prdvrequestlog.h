#pragma once
// What the rendezvous service handed on to the central service, request by
// request, with the queries and ports of each body.
#include "services/p2ppeeradrequestxml.h"
#include "services/p2prelayadrequestxml.h"
#include "twaituntil.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

class P2PRdvRequestLog
{
public:
    struct Request
    {
        std::string command;
        // A query as "u:<user id>" or "p:<peer id>".
        std::set<std::string> queries;
        std::vector<int32_t> ports;
    };

    void record(const std::string& command, const TSerialXML::Leaf* body)
    {
        Request request{command, {}, {}};
        if (auto* queries = dynamic_cast<const P2PPeerAdRequestXML*>(body)) {
            std::vector<P2PPeerAdSearchKey> keys;
            queries->GetSearchKeys(keys);
            for (const P2PPeerAdSearchKey& key : keys)
                request.queries.insert(key.GetPeerId().IsUnknownId() ? "u:" + key.GetUserId().ToString()
                                                                     : "p:" + key.GetPeerId().ToString());
        }
        if (auto* ports = dynamic_cast<const P2PRelayAdRequestXML*>(body))
            for (size_t i = 0; i < ports->size(); ++i)
                request.ports.push_back(ports->at(i).get());
        std::lock_guard<std::mutex> guard(_mutex);
        _requests.push_back(request);
    }

    std::vector<Request> requests()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _requests;
    }
    // The requests of the command that carry the query.
    size_t count(const std::string& command, const std::string& query = std::string())
    {
        size_t found = 0;
        for (const Request& request : requests())
            found += request.command == command && (query.empty() || request.queries.count(query) > 0);
        return found;
    }
    // Waits (bounded) for the n-th such request.
    bool waitFor(size_t n, const std::string& command, const std::string& query = std::string())
    {
        return waitUntil([&] { return count(command, query) >= n; }, std::chrono::seconds(60));
    }

private:
    std::mutex _mutex;
    std::vector<Request> _requests;
};
