#include "base/tprocess.h"

#include "base/topenfiles.h"
#include "log/tassert.h"

#include <apr_signal.h>

#include <csignal>

TProcess::TProcess(const std::string& command)
    : _pool("TProcess"), _command(command), _logger(getLogger("Zorbel.RT.PROC"))
{
    _process = static_cast<apr_proc_t*>(apr_pcalloc(_pool.get(), sizeof(apr_proc_t)));
    TASSERT(_logger, _process!=NULL);
}

TProcess::~TProcess()
{
    if (_started)
        kill();
}

bool TProcess::start(const std::vector<std::string>& arguments, const std::string& workingDirectory)
{
    if (_started)
        return true;
    apr_procattr_t* attributes = nullptr;
    if (apr_procattr_create(&attributes, _pool.get()) != APR_SUCCESS)
        return false;
    apr_procattr_cmdtype_set(attributes, APR_PROGRAM);
    // Have APR check the program and folder before forking, so that a missing
    // program is a failed start rather than a child that exits at once.
    apr_procattr_error_check_set(attributes, 1);
    // The program gets the open-files limit this process started with, not
    // the one it raised for itself.
    rlimit files{};
    if (TOpenFiles::startLimits(files) && apr_procattr_limit_set(attributes, APR_LIMIT_NOFILE, &files) != APR_SUCCESS)
        return false;
    if (!workingDirectory.empty() && apr_procattr_dir_set(attributes, workingDirectory.c_str()) != APR_SUCCESS)
        return false;

    std::vector<const char*> argv;
    argv.push_back(_command.c_str());
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    _started = apr_proc_create(_process, _command.c_str(), argv.data(), nullptr, attributes, _pool.get()) ==
               APR_SUCCESS;
    return _started;
}

bool TProcess::run()
{
    return start({}, std::string());
}

bool TProcess::wait()
{
    if (!_started) {
        LOG4CXX_ERROR(_logger, "attempt to wait for a process " << _command << " that has not been started.\n");
        return false;
    }
    int code = 0;
    apr_exit_why_e why = APR_PROC_EXIT;
    const apr_status_t status = apr_proc_wait(_process, &code, &why, APR_WAIT);
    if (status != APR_CHILD_DONE) {
        // The exit code is unknown: a wait that failed is no clean exit.
        LOG4CXX_ERROR(_logger, "waiting for the process " << _command << " failed, status " << status);
        return false;
    }
    // Reaped: the id may be reused by now, so it must never be killed.
    _started = false;
    return why == APR_PROC_EXIT && code == 0;
}

void TProcess::kill()
{
    if (!_started)
        return;
    apr_proc_kill(_process, SIGKILL);
    int code = 0;
    apr_exit_why_e why = APR_PROC_EXIT;
    apr_proc_wait(_process, &code, &why, APR_WAIT);
    _started = false;
}
