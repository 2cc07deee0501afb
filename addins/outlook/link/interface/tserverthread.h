#pragma once
#include "link/base/tbase.h"

namespace wexmar {

class TTransport;

// Keeps a receiving transport reading, one message per pass.
class TServerThread : public TThread
{
public:
    TServerThread(const std::string& name, TTransport& incoming);
    ~TServerThread() noexcept(false) override;
    // Interrupts the transport first, so a waiting read ends.
    void join() override;

protected:
    void run() override;

private:
    TTransport& _incoming;
};

}
