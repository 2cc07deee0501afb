#include "transport/socket.h"

Socket::Socket(const std::shared_ptr<ThreadPool>& threadPool, const std::shared_ptr<MemoryPool>& memoryPool)
    : _logger(getLogger("Zorbel.P2P.NetworkLayer.Socket")), _threadPool(threadPool), _memoryPool(memoryPool)
{
}
