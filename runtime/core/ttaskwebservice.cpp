/*
 * Holds the one web service shared by the process; install replaces it and get hands it out, both
 * under the same mutex.
 */
#include "core/ttaskwebservice.h"

#include <mutex>

namespace {
std::mutex& slotMutex()
{
    static std::mutex instance;
    return instance;
}
std::shared_ptr<TTaskWebService>& slot()
{
    // Built on first use, so it works during static initialization too.
    static std::shared_ptr<TTaskWebService> instance = std::make_shared<TTaskWebService>();
    return instance;
}
}

void TTaskWebService::install(std::shared_ptr<TTaskWebService> service)
{
    std::lock_guard<std::mutex> guard(slotMutex());
    slot() = service ? std::move(service) : std::make_shared<TTaskWebService>();
}

std::shared_ptr<TTaskWebService> TTaskWebService::get()
{
    std::lock_guard<std::mutex> guard(slotMutex());
    // Returns a shared copy, so a caller can finish with a service that install has just replaced.
    return slot();
}
