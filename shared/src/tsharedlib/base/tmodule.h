#pragma once
#include "log/tloggerptr.h"

#include <string>

// A named unit of the runtime with a four-step lifecycle: initialise, start,
// stop, terminate. Each step runs at most once in a valid order and is logged
// on "Zorbel.RT.INIT"; derived modules do the work of each step.
class TModule
{
public:
    explicit TModule(const std::string& name);
    virtual ~TModule() = default;
    TModule(const TModule&) = delete;
    TModule& operator=(const TModule&) = delete;

    const char* GetName() const { return _name.c_str(); }
    bool Initialize();
    void Start();
    void Stop();
    // A terminated module stays flagged initialised; a second call runs
    // OnTerminate again.
    void Terminate();
    bool IsInitialized() const { return _initialized; }
    bool IsStarted() const { return _started; }

protected:
    virtual bool OnInitialize() = 0;
    virtual bool OnStart() = 0;
    virtual void OnStop() = 0;
    virtual void OnTerminate() = 0;

private:
    void logAttempt(const char* step) const;
    void logResult(bool ok) const;

    TLoggerPtr _logger;
    bool _initialized = false;
    bool _started = false;
    std::string _name;
};
