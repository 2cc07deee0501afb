#include "link/interface/tserverthread.h"

#include "link/transport/ttransport.h"

namespace wexmar {

TServerThread::TServerThread(const std::string& name, TTransport& incoming) : TThread(name), _incoming(incoming) {}

TServerThread::~TServerThread() noexcept(false)
{
    if (enabled())
        stop();
}

void TServerThread::join()
{
    _incoming.interrupt();
    TThread::join();
}

void TServerThread::run()
{
    _incoming.connect();
    // A stop's interrupt that came before this first connect was undone by
    // it: the receive would wait for a message that never comes.
    if (enabled())
        _incoming.receive();
}

}
