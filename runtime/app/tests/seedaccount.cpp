// Stores one account in the data folder given: seedaccount <data folder> <e-mail> <password>.
#include "core/taccountmgr.h"
#include "platform/tappdatafolder.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: seedaccount <data folder> <e-mail> <password>" << std::endl;
        return 2;
    }
    ::setenv(TAppDataFolder::kRootVariable, argv[1], 1);
    TAccountMgr accounts;
    TAccountXML account;
    account.pwd = argv[3];
    account.firstName = "Test";
    account.lastName = "User";
    account.email.pri = argv[2];
    std::string freeBusy;
    return accounts.addUser(accounts.newUserId(), account, freeBusy) ? 0 : 1;
}
