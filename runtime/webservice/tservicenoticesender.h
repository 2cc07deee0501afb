#pragma once
#include "base/tstoprequest.h"
#include "webservice/tifzorbelserverbase_transaction.h"

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Sends the web-service client's notices, requests whose answer nobody waits
// for (the peer library's shutdown): each at once, on a thread of its own
// over transports of its own, so that it neither waits behind the client's
// queue nor ends with the client's stop. Its answer is taken as the client
// takes any; the transfer is bounded by the transaction's time-out. finish
// gives the notices under way a bounded moment and then cuts them short.
class TServiceNoticeSender
{
public:
    // The service's two base addresses, as the client's; secureUrl may be "".
    TServiceNoticeSender(const std::string& plainUrl, const std::string& secureUrl);
    ~TServiceNoticeSender();
    TServiceNoticeSender(const TServiceNoticeSender&) = delete;
    TServiceNoticeSender& operator=(const TServiceNoticeSender&) = delete;

    // Takes the notice over; dropped once finish has begun.
    void send(std::unique_ptr<TIfZorbelServerBase::HttpTransaction> notice);
    // Waits for the notices under way, at most ServiceNoticeEndWait, cuts
    // the rest short and joins their threads; later ones are not sent.
    void finish();

private:
    void run(std::unique_ptr<TIfZorbelServerBase::HttpTransaction> notice);

    const std::string _plainUrl;
    const std::string _secureUrl;
    // What the notices' threads work under; raised by finish.
    TStopRequest _cut;
    std::mutex _mutex;
    std::condition_variable _ended;
    // Under _mutex.
    bool _finishing = false;
    int _underWay = 0;
    std::list<std::thread> _threads;
};
