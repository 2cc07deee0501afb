/*
 * Keeps the process's one host under a mutex and hands out shared pointers, so a host already
 * fetched stays alive when install replaces it.
 */
#include "webservice/twebservicehost.h"

#include <mutex>

namespace {
std::mutex& hostMutex()
{
    // Created on first use, so it does not depend on the order of static initialisation.
    static std::mutex instance;
    return instance;
}
std::shared_ptr<TWebServiceHost>& hostSlot()
{
    static std::shared_ptr<TWebServiceHost> instance;
    return instance;
}
}

void TWebServiceHost::install(std::shared_ptr<TWebServiceHost> host)
{
    std::lock_guard<std::mutex> guard(hostMutex());
    hostSlot() = std::move(host);
}

std::shared_ptr<TWebServiceHost> TWebServiceHost::get()
{
    std::lock_guard<std::mutex> guard(hostMutex());
    return hostSlot();
}
