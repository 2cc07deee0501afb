#include "app/tprogramsetup.h"

#include "base/tfatalexceptionfilter.h"
#include "base/tmallocpolicy.h"
#include "base/topenfiles.h"
#include "common/truntimesettings.h"
#include "common/twebfolder.h"
#include "core/tlogger.h"
#include "log/tguardedlayout.h"
#include "log/tlogconfig.h"
#include "platform/tappdatafolder.h"
#include "platform/tdynamiclibrary.h"
#include "platform/tprivatefolder.h"
#include "platform/tuserfolders.h"

#include <log4cxx/logmanager.h>
#include <log4cxx/propertyconfigurator.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace {
std::string setting(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

// A fatal signal, or an exception that escapes the entry or any thread body,
// ends the process with ERRORLOG.TXT in the private folder "Zorbel/Crash" of
// the data folder.
void installCrashWriter()
{
    TFatalExceptionFilter::install();
    const std::string root = TAppDataFolder::localAppData(true);
    const std::string folder = root.empty() ? std::string() : root + "/Zorbel/Crash";
    if (!folder.empty() && TPrivateFolder::makePrivateFolder(folder))
        TFatalExceptionFilter::useCrashWriter(folder);
    else
        std::cerr << "Zorbel: no crash folder; fatal failures leave no error log" << std::endl;
}

// What became of the open-files limit; the programs the program starts get
// the one it started with.
void tellFileLimit(bool raised, int error)
{
    const TLoggerPtr logger = getLogger("Zorbel.App");
    if (raised)
        LOG4CXX_DEBUG(logger, "open files: at most " << TOpenFiles::limit() << " (" << TOpenFiles::startLimit()
                                                      << " when started, as the programs it starts get)");
    else
        LOG4CXX_DEBUG(logger, "open files: the limit stays at " << TOpenFiles::limit()
                                                                << ", it could not be raised: " << std::strerror(error));
}

// Another user who may write in a folder of the user's files, or in a folder
// above it, could read the user's data, plant links in it or swap it: such a
// folder is not used at all.
void refuseUnsafeFolders()
{
    TUserFolders::Refusal refusal;
    if (!TUserFolders::refused(refusal))
        return;
    const char* setting = refusal.kind == TUserFolders::RuntimeFolder    ? "XDG_RUNTIME_DIR=<folder>"
                          : refusal.kind == TUserFolders::SettingsFolder ? "ZORBEL_CONFIG_ROOT=<folder>"
                                                                         : "--data <folder>";
    std::cerr << "Zorbel cannot use its " << TUserFolders::nameOf(refusal.kind) << ": " << refusal.problem
              << ". Give Zorbel a folder that is yours alone (" << setting << ")." << std::endl;
    std::_Exit(2);
}
}

std::vector<std::string> TProgramSetup::prepare(int argc, char** argv)
{
    TMallocPolicy::apply();
    // A desktop's soft limit is often far below what the system allows: the
    // program takes all it may, before any of its threads opens a file. Told
    // once logging is set up.
    const bool raised = TOpenFiles::raiseLimit();
    const int raiseError = errno;
    const std::string program = std::filesystem::path(argc > 0 ? argv[0] : "zorbel").filename().string();
    // A mistake on the command line ends the start at once, in one line.
    const auto refuse = [&program](const std::string& problem) {
        std::cerr << program << ": " << problem << " (" << program << " --help shows the usage)" << std::endl;
        std::_Exit(2);
    };
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::cout << usage(program) << std::flush;
            std::_Exit(0);
        } else if (arg == "--data") {
            // --data <folder>: the product folder lives there instead of the user's.
            if (i + 1 >= argc || argv[i + 1][0] == '\0' || std::strncmp(argv[i + 1], "--", 2) == 0)
                refuse("--data needs a folder");
            ::setenv(TAppDataFolder::kRootVariable, argv[++i], 1);
        } else if (arg == "--headless" || arg.empty() || arg[0] != '-') {
            // The switches ("/systray", "/init", "/show") and whatever else the
            // line holds are the shell's to compare.
            rest.push_back(arg);
        } else {
            refuse("unknown option " + arg);
        }
    }
    refuseUnsafeFolders();
    // A setting names the logging configuration, else the file in the
    // product folder when there is one.
    std::string logConfig = setting("ZORBEL_LOG_CONFIG", "");
    const std::string product = TAppDataFolder::localAppData(false);
    std::error_code missing;
    if (logConfig.empty() && !product.empty() &&
        std::filesystem::is_regular_file(product + "/Zorbel/ZorbelApp.logging.properties", missing))
        logConfig = product + "/Zorbel/ZorbelApp.logging.properties";
    if (!logConfig.empty()) {
        log4cxx::PropertyConfigurator::configure(logConfig);
    } else {
        // Without a configuration INFO, or the level ZORBEL_LOG_LEVEL names:
        // every DEBUG line costs the idle program.
        TLogConfig::configureConsole("INFO", true);
    }
    // Whatever a log statement passes in, no line shows a secret or a byte
    // that could forge a line.
    TGuardedLayout::guardAll();
    tellFileLimit(raised, raiseError);
    installCrashWriter();
    TRuntimeSettings::check();

    // The pages: "web" of the current folder when there is one, else those
    // installed beside the program.
    std::error_code error;
    const std::string installed = TDynamicLibrary::programFolder() + "/web";
    if (!std::filesystem::is_directory(TWebFolder::path(), error) && std::filesystem::is_directory(installed, error))
        TWebFolder::setPath(installed);

    TLogger::Settings upload;
    upload.server = setting("ZORBEL_LOG_FTP_SERVER", "");
    upload.login.user = setting("ZORBEL_LOG_FTP_USER", "anonymous");
    upload.login.password = setting("ZORBEL_LOG_FTP_PASSWORD", "pwqk");
    TLogger::instance().setSettings(upload);
    return rest;
}

std::string TProgramSetup::usage(const std::string& program)
{
    return "usage: " + program + " [--headless] [--data <folder>] [/systray | /init | /show]\n"
           "  --headless       no windows: open the address it prints in a browser\n"
           "  --data <folder>  the data folder (default $XDG_DATA_HOME, else ~/.local/share);\n"
           "                   its Zorbel/runtime.conf holds the settings (see README.md)\n"
           "  --help           this text\n"
           "  /systray         start in the tray, the window closed\n"
           "  /init            start the mail client for the calendar at once\n"
           "  /show            open the window (as without a switch)\n";
}

void TProgramSetup::flushLogs()
{
    std::cout.flush();
    std::cerr.flush();
    // Closes (and so flushes) every appender.
    log4cxx::LogManager::shutdown();
}
