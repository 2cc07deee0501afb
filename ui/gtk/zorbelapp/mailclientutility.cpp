#include "mailclientutility.h"

#include "common/truntimesettings.h"
#include "platform/tnamedlock.h"

#include <sstream>

#include <fcntl.h>
#include <spawn.h>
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
    // The mail client's input is its own: the program's may be a terminal, a
    // pipe of whoever started it or at its end already (a desktop launcher).
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        LOG4CXX_ERROR(_logger, "exception when creating process\n");
        return false;
    }
    _launched = std::make_unique<LaunchedChild>(pid, "the mail client", _logger);
    return true;
}
