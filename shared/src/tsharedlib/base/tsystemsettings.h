#pragma once
#include <string>

// Process-wide answers of the system: the data folder, the working directory,
// the proxy and the connection state. Stateless; created at the first call.
class TSystemSettings
{
public:
    static TSystemSettings& getInstance();

    // The local application data folder + "/Zorbel"; the working directory
    // when the system cannot tell that folder.
    std::string getDataFolder();
    std::string getCurrentDirectory();
    // The system proxy (see TSystemProxy); false and proxy unchanged when none.
    bool getProxy(std::string& proxy);
    bool isConnected();

private:
    TSystemSettings() = default;
};
