#include "mailclientutility.h"

#include "base/topenfiles.h"
#include "common/truntimesettings.h"
#include "platform/tnamedlock.h"

#include <sstream>

#include <cerrno>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

MailClientUtility::MailClientUtility(Post post) : _post(std::move(post)), _logger(getLogger("Zorbel.App.Outlook")) {}

MailClientUtility::~MailClientUtility()
{
    releaseApplication();
}

bool MailClientUtility::isAddinRunning()
{
    return TNamedLock::isHeld(kAddinLock);
}

void MailClientUtility::requestMailClient()
{
    _post(AttachMailClient);
}

void MailClientUtility::releaseMailClient()
{
    _post(ReleaseMailClient);
}

void MailClientUtility::handle(int request)
{
    if (request == AttachMailClient)
        attachOrLaunch();
    else if (request == ReleaseMailClient)
        releaseApplication();
}

bool MailClientUtility::attachOrLaunch()
{
    // A copy this utility started and that has not taken its lock yet counts
    // as running too: a second request starts no second copy.
    if (TNamedLock::isHeld(kMailClientLock) || launchedRuns()) {
        _attached = true;
        LOG4CXX_INFO(_logger, "attaching to existing outlook\n");
        return true;
    }
    LOG4CXX_INFO(_logger, "launching outlook...\n");
    releaseApplication();
    const std::string program = programSetting();
    if (program.empty() || !launch(program)) {
        LOG4CXX_INFO(_logger, "error launching Outlok\n");
        return false;
    }
    _attached = true;
    return true;
}

void MailClientUtility::releaseApplication()
{
    _attached = false;
}

std::string MailClientUtility::programSetting()
{
    return TRuntimeSettings::value("mailClient", "ZORBEL_MAIL_CLIENT");
}

std::vector<std::string> MailClientUtility::argumentSetting()
{
    std::istringstream words(TRuntimeSettings::value("mailClientArguments", "ZORBEL_MAIL_CLIENT_ARGUMENTS"));
    std::vector<std::string> arguments;
    for (std::string word; words >> word;)
        arguments.push_back(word);
    return arguments;
}

bool MailClientUtility::launchedRuns()
{
    if (_launched && !_launched->running())
        _launched.reset();
    return _launched != nullptr;
}

pid_t MailClientUtility::spawn(const std::string& program, std::vector<char*>& argv)
{
    // An exec that fails writes its error here; one that works closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until the exec. The mail client's input
        // is its own: the program's may be a terminal, a pipe of whoever
        // started it or at its end already (a desktop launcher). Its limit of
        // open files is the one the program started with, not the one it
        // raised for itself.
        ::close(report[0]);
        const int input = ::open("/dev/null", O_RDONLY);
        if (input >= 0 && input != STDIN_FILENO) {
            ::dup2(input, STDIN_FILENO);
            ::close(input);
        }
        TOpenFiles::restoreStartLimits();
        ::execve(program.c_str(), argv.data(), environ);
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got = -1;
    if (pid > 0)
        do
            got = ::read(report[0], &error, sizeof error);
        while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got > 0) {
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

bool MailClientUtility::launch(const std::string& program)
{
    // Only an absolute path: the search path and the working folder choose nothing.
    if (program[0] != '/' || ::access(program.c_str(), X_OK) != 0) {
        LOG4CXX_ERROR(_logger, "exception when creating process\n");
        return false;
    }
    std::vector<std::string> arguments = argumentSetting();
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    const pid_t pid = spawn(program, argv);
    if (pid < 0) {
        LOG4CXX_ERROR(_logger, "exception when creating process\n");
        return false;
    }
    _launched = std::make_unique<LaunchedChild>(pid, "the mail client", _logger);
    return true;
}
