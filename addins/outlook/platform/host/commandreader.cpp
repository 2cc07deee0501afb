/*
 * A thread waits in poll on three descriptors at once: the stop pipe, the signal pipe and the
 * command input. Input bytes collect in _pending, whole lines go to the line handler, and a
 * signal, a poll failure or, if so configured, the end of the input calls the quit handler. The
 * signal pipe is shared by the whole process, while the stop pipe belongs to one reader.
 */
#include "platform/host/commandreader.h"

#include <cerrno>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace wexmar {

namespace {
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal is told through this pipe: writing it is safe in a handler.
// Made once, never closed.
int g_signalPipe[2] = {-1, -1};

void onSignal(int signal)
{
    // The handler may interrupt code that is about to read errno, so write must not leave its own
    // value there.
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

void handleSignals(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}
}

CommandReader::CommandReader(int input, bool quitAtEnd, LineHandler onLine, QuitHandler onQuit)
    : _input(input), _quitAtEnd(quitAtEnd), _onLine(std::move(onLine)), _onQuit(std::move(onQuit)),
      _logger(getLogger("mailclient"))
{
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and the draining loop
    // below ends once the pipe is empty.
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "the signal pipe");
    // A signal from before this reader was made ends nothing now.
    char byte;
    while (::read(g_signalPipe[0], &byte, 1) > 0) {
    }
    if (::pipe2(_stop, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "the reader's pipe");
    // Both pipes exist by now; the handler writes to one and the thread polls both.
    handleSignals(onSignal);
    _thread = std::thread([this] { run(); });
}

CommandReader::~CommandReader()
{
    stop();
    ::close(_stop[0]);
    ::close(_stop[1]);
}

void CommandReader::stop()
{
    // Makes a second call do nothing, so the destructor may follow an explicit stop(). As stop()
    // joins the thread, it must not be called from either handler.
    if (!_thread.joinable())
        return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(_stop[1], &byte, 1);
    _thread.join();
    handleSignals(SIG_DFL);
}

void CommandReader::run()
{
    bool reading = true;
    for (;;) {
        // The input is watched only until its end: a closed pipe stays readable.
        pollfd watched[] = {{_stop[0], POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}, {reading ? _input : -1, POLLIN, 0}};
        if (::poll(watched, 3, -1) < 0) {
            // A signal can interrupt poll itself; the next round then finds its byte in the pipe.
            if (errno == EINTR)
                continue;
            _onQuit();
            return;
        }
        // Checked first, so stop() wins over a waiting signal or input, and the quit handler is
        // not called.
        if (watched[0].revents != 0)
            return;
        if (watched[1].revents != 0) {
            char signal = 0;
            [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[0], &signal, 1);
            LOG4CXX_INFO(_logger, "signal " << static_cast<int>(signal) << ": quitting");
            _onQuit();
            return;
        }
        if (watched[2].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t count = ::read(_input, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count > 0) {
            _pending.append(buffer, static_cast<size_t>(count));
            // Nothing after a quit is read: the input may stay open.
            if (!takeLines())
                return;
            continue;
        }
        // The end of the input (or its failure); a last line without its newline still counts.
        reading = false;
        if (!_pending.empty()) {
            _pending += '\n';
            if (!takeLines())
                return;
        }
        if (_quitAtEnd) {
            _onQuit();
            return;
        }
        LOG4CXX_INFO(_logger, "end of the driver commands; running until \"quit\" or a signal");
    }
}

bool CommandReader::takeLines()
{
    // Lines can arrive in pieces: "echo a\nqu" hands over "echo a" and keeps "qu" for the next
    // read.
    for (std::string::size_type end; (end = _pending.find('\n')) != std::string::npos;) {
        std::string line = _pending.substr(0, end);
        _pending.erase(0, end + 1);
        const bool quit = line.compare(0, 4, "quit") == 0;
        // The quit line is handed over too. The quit handler is not called for it, so the line
        // handler has to act on it.
        _onLine(line);
        if (quit)
            return false;
    }
    return true;
}

}
