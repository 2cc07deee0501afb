#include "base/tthread.h"

#include "base/tfatalexceptionfilter.h"
#include "base/tlockguard.h"
#include "base/ttimings.h"
#include "log/tassert.h"
#include "platform/tfatalsignalfilter.h"

#include <chrono>
#include <system_error>

TThread::TThread(const std::string& name)
    : _name(name), _lock(name), _logger(getLogger(name)), _lifeLogger(_logger),
      _lifeLevel(log4cxx::Level::getTrace())
{
}

TThread::~TThread() noexcept(false)
{
    // A thread that disabled itself may still be on its way out: join it.
    // One still enabled is the owner's fault: stop it first so that no thread
    // is left running on a dying object, then report it.
    const bool wasEnabled = _enabled.exchange(false);
    TThread::join();
    bool unjoined = false;
    {
        // Only left when the object is destroyed on its own thread.
        std::lock_guard<std::mutex> lock(_threadMutex);
        if (_thread.joinable()) {
            _thread.detach();
            unjoined = true;
        }
    }
    TASSERT_TEXT(_logger, !wasEnabled, "_enabled == false");
    TASSERT_TEXT(_logger, !unjoined, "_id == 0");
}

bool TThread::isRunning() const
{
    std::lock_guard<std::mutex> guard(_threadMutex);
    return _running;
}

void TThread::start()
{
    TLockGuard guard(_lock);
    if (_enabled.load())
        return;

    // Wait until the thread of an earlier run has finished, then join it.
    {
        std::unique_lock<std::mutex> lock(_threadMutex);
        while (_running)
            _finished.wait_for(lock, std::chrono::microseconds(TTimings::get(TTimings::ThreadRestartWait)));
    }
    joinOldThread();

    _enabled.store(true);
    std::lock_guard<std::mutex> lock(_threadMutex);
    try {
        _thread = std::thread(&TThread::threadProc, this);
        _running = true;
    } catch (const std::system_error& e) {
        LOG4CXX_FATAL(_logger, "error starting thread " << _name << ": " << e.what());
        _enabled.store(false);
    }
}

void TThread::stop()
{
    if (_enabled.exchange(false))
        join();
}

void TThread::join()
{
    _condition.signal();
    awaitExit();
    joinOldThread();
}

bool TThread::waitForExit(int64_t timeout)
{
    std::unique_lock<std::mutex> lock(_threadMutex);
    return _finished.wait_for(lock, std::chrono::microseconds(timeout), [this] { return !_running; });
}

bool TThread::onOwnThread() const
{
    std::lock_guard<std::mutex> lock(_threadMutex);
    return _thread.get_id() == std::this_thread::get_id();
}

void TThread::setLifeLines(const TLoggerPtr& logger, const log4cxx::LevelPtr& level, const std::string& started,
                           const std::string& exited)
{
    _lifeLogger = logger;
    _lifeLevel = level;
    _startedLine = started;
    _exitedLine = exited;
}

void TThread::joinOldThread()
{
    std::thread old;
    {
        std::lock_guard<std::mutex> lock(_threadMutex);
        if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id())
            old = std::move(_thread);
    }
    if (!old.joinable())
        return;
    try {
        old.join();
    } catch (const std::system_error& e) {
        // The thread's end cannot be collected: it stays behind.
        old.detach();
        LOG4CXX_ERROR(_logger, "Error Exiting Thread:" << e.code().value() << ".  Zombie created?");
    }
}

void TThread::threadProc()
{
    TFatalSignalFilter::prepareThread();
    try {
        LOG4CXX_LOG(_lifeLogger, _lifeLevel, _startedLine);
        onStart();
        while (_enabled.load())
            run();
        LOG4CXX_LOG(_lifeLogger, _lifeLevel, _exitedLine);
    } catch (...) {
        TFatalExceptionFilter::reportCurrentException();
    }
    std::lock_guard<std::mutex> lock(_threadMutex);
    _running = false;
    _finished.notify_all();
}
