/*
 * Tests the loopback connection by letting the program talk to itself. run(timeout) binds a
 * listener, starts this object's thread, then connects and sends the text from the calling thread.
 * The thread's run() accepts one connection and hands it to receive(), which compares the bytes.
 * _received carries the verdict back and _done wakes the caller. The thread uses _listener, so
 * stop() has to come before the listener is closed and released.
 */
#include "base/tfirewallactivator.h"

#include "base/taprinit.h"
#include "base/ttimings.h"

#include <apr_general.h>
#include <apr_time.h>

#include <cstring>

namespace {
const char kText[] = "some not so long string sent to Zorbel";
// Leaves out the terminating NUL, which is not sent.
const size_t kTextLength = sizeof(kText) - 1;

uint16_t randomPort()
{
    uint32_t value = 0;
    if (apr_generate_random_bytes(reinterpret_cast<unsigned char*>(&value), sizeof(value)) != APR_SUCCESS)
        value = static_cast<uint32_t>(apr_time_now());
    // Gives ports 3000 to 64999: a value of 62001 leaves the remainder 1 and so port 3001.
    return static_cast<uint16_t>(3000u + value % 62000u);
}
}

TFirewallActivator::TFirewallActivator()
    : TThread("TFirewallActivator"), _logger(getLogger("Zorbel.RT.FirewallActivator"))
{
    TAprInit::ensure();
}

TFirewallActivator::~TFirewallActivator()
{
    // Done here, not left to the base class, because the members the thread uses are destroyed
    // before the base destructor runs.
    stop();
}

const char* TFirewallActivator::testText()
{
    return kText;
}

bool TFirewallActivator::run(int64_t timeout)
{
    LOG4CXX_INFO(_logger, "Starting firewall activating data transfer");

    // Try random ports until one can be bound; give up when the time-out is
    // used up, so that a machine without a usable loopback does not hang here.
    const apr_time_t deadline = apr_time_now() + timeout;
    for (int attempt = 0;; ++attempt) {
        _listener = std::make_unique<TSocket>("127.0.0.1", randomPort());
        if (_listener->bindAndListen())
            break;
        // Both conditions must hold, so at least eleven ports are tried even with a time-out of 0.
        if (attempt >= 10 && apr_time_now() >= deadline) {
            _listener.reset();
            LOG4CXX_INFO(_logger, "Unable to send data to myself, possibly blocked by a firewall");
            return false;
        }
    }
    const uint16_t port = _listener->getPort();

    start();

    TSocket client("127.0.0.1", port);
    bool connected = false;
    int64_t left = timeout;
    while (left > 0) {
        const apr_time_t began = apr_time_now();
        if (client.connect()) {
            connected = true;
            break;
        }
        client.close();
        apr_sleep(TTimings::get(TTimings::FirewallConnectRetry));
        // The real time of the attempt and the pause is taken off, so a slow connect() uses up the
        // time-out as well.
        left -= apr_time_now() - began;
    }

    if (connected && client.send(kText, kTextLength)) {
        // If connecting took nearly the whole time-out, the receiving side still gets this minimum
        // to finish.
        const int64_t minimum = TTimings::get(TTimings::FirewallMinReceiveWait);
        _done.timedWait(left > minimum ? left : minimum);
    }

    // Stopping ends a receiving side still waiting for a connection.
    stop();
    client.close();
    _listener->close();
    _listener.reset();

    const bool received = _received.load();
    if (received)
        LOG4CXX_INFO(_logger, "Was able to send data, no firewall problems detected");
    else
        LOG4CXX_INFO(_logger, "Unable to send data to myself, possibly blocked by a firewall");
    return received;
}

void TFirewallActivator::run()
{
    // On a further call the one connection has been dealt with, so the thread sleeps instead of
    // accepting again.
    if (_acceptedOnce) {
        condition().wait();
        return;
    }
    _acceptedOnce = true;
    // Wait for the connection in short steps so that stop() can end the wait.
    const int64_t step = TTimings::get(TTimings::FirewallConnectRetry);
    while (enabled() && !_listener->poll(step)) {
    }
    if (!enabled()) {
        // Wakes a caller that waits on _done, as no text will arrive any more.
        _done.signal();
        return;
    }
    const bool accepted = _listener->accept(
        [this](std::unique_ptr<TSocket> connection, void*) {
            receive(*connection);
            return true;
        },
        nullptr);
    // After a successful accept receive() has already signalled; on failure nobody else would.
    if (!accepted)
        _done.signal();
}

void TFirewallActivator::receive(TSocket& connection)
{
    bool arrived = false;
    if (connection.poll(TTimings::get(TTimings::FirewallReadableWait))) {
        char buffer[kTextLength];
        const size_t length = connection.recv(buffer, kTextLength);
        arrived = length > 0 && std::memcmp(buffer, kText, length) == 0;
    }
    // Stored before the signal, so that the woken caller finds the verdict in place.
    _received.store(arrived);
    _done.signal();
}
