/*
 * Runs the Python service script as a child process for a test and shares a temporary folder with
 * it. The constructor puts the keys and accounts there, starts the script and reads its port from
 * the first line it prints; setControl writes a file into the folder, while received and accounts
 * read files back. The key folder is made once per program and shared by the instances, or taken
 * over from the environment.
 */
#include "tservicestandin.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>

namespace {
std::string makeFolder(const char* prefix)
{
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable copy ending in
    // a null.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = ::mkdtemp(buffer.data());
    return made ? made : "";
}

int removeOne(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

void removeTree(const std::string& folder)
{
    // FTW_DEPTH visits a folder after its contents, as remove needs it empty; FTW_PHYS keeps the
    // walk from following symbolic links out of the tree.
    if (!folder.empty())
        ::nftw(folder.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

// Removes the test CA when the test program ends.
struct PkiHolder
{
    std::string folder;
    ~PkiHolder() { removeTree(folder); }
};
}

const std::string& TServiceStandIn::pkiFolder()
{
    // A program a test starts uses the test's keys and leaves them to it.
    static const char* const given = std::getenv(kPkiVariable);
    static const std::string givenFolder = given ? given : "";
    if (!givenFolder.empty())
        return givenFolder;
    static PkiHolder holder;
    static bool made = false;
    if (!made) {
        // Set before the script runs, so a failed attempt is not repeated by later calls, which
        // get the empty folder name.
        made = true;
        holder.folder = makeFolder("zorbel-pki");
        if (!TChildProcess::run({"python3", ZORBEL_STANDIN_SCRIPT, "--make-pki", holder.folder}))
            holder.folder.clear();
    }
    return holder.folder;
}

std::string TServiceStandIn::pkiEnvironment()
{
    return std::string(kPkiVariable) + "=" + pkiFolder();
}

std::string TServiceStandIn::caFile()
{
    return pkiFolder() + "/ca.pem";
}

std::string TServiceStandIn::dsaPublicKeyFile()
{
    return pkiFolder() + "/dsa.pub";
}

std::string TServiceStandIn::dsaPrivateKeyFile()
{
    return pkiFolder() + "/dsa.pem";
}

TServiceStandIn::TServiceStandIn(bool tls, const std::vector<Account>& accounts)
    : _folder(makeFolder("zorbel-standin")), _tls(tls)
{
    const std::string pki = pkiFolder();
    if (_folder.empty() || pki.empty())
        return;
    for (const char* name : {"server.pem", "server.key", "dsa.pem"}) {
        std::ifstream in(pki + "/" + name, std::ios::binary);
        std::ofstream out(_folder + "/" + name, std::ios::binary);
        out << in.rdbuf();
    }
    nlohmann::json list = nlohmann::json::array();
    for (const Account& account : accounts)
        list.push_back({{"zorbel_id", account.zorbelId}, {"email", account.email},
                        {"pwd", account.pwd}, {"first", account.first}, {"last", account.last}});
    std::ofstream(_folder + "/accounts.json") << list.dump();

    std::vector<std::string> args = {"python3", ZORBEL_STANDIN_SCRIPT, "--dir", _folder};
    if (tls)
        args.push_back("--tls");
    // Started only after the key and account files are written, so they are there when the script
    // runs. _port changes only if the line has the form "PORT 8080".
    _process = std::make_unique<TChildProcess>(args);
    std::sscanf(_process->readLine().c_str(), "PORT %d", &_port);
}

TServiceStandIn::~TServiceStandIn()
{
    // The child goes before its folder does, so it is not left working in a removed one.
    _process.reset();
    removeTree(_folder);
}

std::string TServiceStandIn::baseUrl() const
{
    return std::string(_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port)
        + "/service";
}

void TServiceStandIn::setControl(const nlohmann::json& control)
{
    const std::string temporary = _folder + "/control.json.tmp";
    // The unnamed stream is closed at the end of this statement, so rename puts a complete file in
    // place and a reader never sees half of it.
    std::ofstream(temporary) << control.dump();
    std::rename(temporary.c_str(), (_folder + "/control.json").c_str());
}

std::vector<nlohmann::json> TServiceStandIn::received() const
{
    std::vector<nlohmann::json> entries;
    std::ifstream in(_folder + "/received.jsonl");
    std::string line;
    // A last line without its end is still being written: not yet received.
    while (std::getline(in, line) && !in.eof())
        if (!line.empty())
            entries.push_back(nlohmann::json::parse(line, nullptr, false));
    return entries;
}

size_t TServiceStandIn::receivedOf(const std::string& type) const
{
    size_t count = 0;
    for (const auto& entry : received())
        for (const auto& kind : entry["types"])
            count += kind == type;
    return count;
}

void TServiceStandIn::clearReceived()
{
    std::remove((_folder + "/received.jsonl").c_str());
}

nlohmann::json TServiceStandIn::accounts() const
{
    std::ifstream in(_folder + "/accounts.json");
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, bad JSON gives a discarded value instead of a throw.
    return nlohmann::json::parse(text.str(), nullptr, false);
}
