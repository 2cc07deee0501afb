// One peer of the multi-process tests and the benchmark, driven by lines on
// standard input (see P2PLibraryHost and P2PRawHost for the commands):
//   p2ppeerhost <peer id> <user id>    one instance of the peer library
//   p2ppeerhost --raw                  the same texts over a plain socket
// It answers "ready" once built, "error <line>" for a line it could not
// carry out, "cpu <nanoseconds>" to "cpu" with the processor time the whole
// process has used so far, and ends at "quit" or the end of its input. The
// certificate comes from the test's keys (ZORBEL_TEST_PKI), periods from
// ZORBEL_TIME_SCALE.
// With ZORBEL_TEST_SERVICE="<port> <password>" the library reaches the
// stand-in of the central service on that port, signed in as its user id.
#include "base/taprinit.h"
#include "base/tmallocpolicy.h"
#include "log/tlogconfig.h"
#include "p2phostoutput.h"
#include "p2plibraryhost.h"
#include "p2prawhost.h"
#include "tpeerlibrarywebclient.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>

int main(int argc, char** argv)
{
    // The program's allocator, so that what is measured here is what runs there.
    TMallocPolicy::apply();
    TLogConfig::configureConsole();
    TAprInit::ensure();
    const bool raw = argc == 2 && std::string(argv[1]) == "--raw";
    if (!raw && argc != 3) {
        std::cerr << "usage: " << argv[0] << " <peer id> <user id> | --raw\n";
        return 2;
    }
    std::unique_ptr<TPeerLibraryWebClient> service;
    std::unique_ptr<P2PLibraryHost> library;
    std::unique_ptr<P2PRawHost> plain;
    if (raw)
        plain = std::make_unique<P2PRawHost>();
    else if (const char* setting = std::getenv("ZORBEL_TEST_SERVICE")) {
        int port = 0;
        std::string password;
        std::istringstream(setting) >> port >> password;
        service = std::make_unique<TPeerLibraryWebClient>(port, TServiceStandIn::Account{argv[2], "", password, "", ""});
        library = std::make_unique<P2PLibraryHost>(P2PPeerId(argv[1]), P2PUserId(argv[2]), service->hostFunction());
    } else
        library = std::make_unique<P2PLibraryHost>(P2PPeerId(argv[1]), P2PUserId(argv[2]));
    P2PHostSay("ready");
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "quit")
            break;
        if (command == "cpu") {
            timespec used{};
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
            P2PHostSay("cpu " + std::to_string(static_cast<int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec));
            continue;
        }
        bool done = false;
        try {
            done = raw ? plain->Run(command, words) : library->Run(command, words);
        } catch (const std::exception&) {
            done = false;
        }
        if (!done)
            P2PHostSay("error " + line);
    }
    // The library's last requests go before the client.
    library.reset();
    service.reset();
    return 0;
}
