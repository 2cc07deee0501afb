#include "transport/socket.h"

namespace {
// Looked up once: a stranger's connections each make a socket.
const TLoggerPtr& socketLogger()
{
    static const TLoggerPtr logger = getLogger("Zorbel.P2P.NetworkLayer.Socket");
    return logger;
}
}

Socket::Socket(const std::shared_ptr<ThreadPool>& threadPool, const std::shared_ptr<MemoryPool>& memoryPool)
    : _logger(socketLogger()), _threadPool(threadPool), _memoryPool(memoryPool)
{
}
