#pragma once
#include "log/tloggerptr.h"

#include <atomic>
#include <string>

namespace wexmar {

// A named unit of the add-in with a four-step lifecycle. The add-in has no
// module list: each owner runs the steps itself. Stop clears "started" and
// Terminate clears "initialised", so the runtime link can be shut down and
// brought up again in the same process. Steps are logged on a logger named
// after the module.
class TModule
{
public:
    explicit TModule(const std::string& name);
    virtual ~TModule() = default;
    TModule(const TModule&) = delete;
    TModule& operator=(const TModule&) = delete;

    const std::string& GetName() const { return _name; }
    // True at once when already initialised.
    bool Initialize();
    // Only after a successful Initialize and when not started yet.
    void Start();
    void Stop();
    void Terminate();
    bool IsInitialized() const { return _initialized.load(); }
    bool IsStarted() const { return _started.load(); }

protected:
    virtual bool OnInitialize() = 0;
    virtual bool OnStart() = 0;
    virtual void OnStop() = 0;
    virtual void OnTerminate() = 0;

private:
    const std::string _name;
    TLoggerPtr _logger;
    // Read by the threads of the module's owner while another runs a step.
    std::atomic<bool> _initialized{false};
    std::atomic<bool> _started{false};
};

}
