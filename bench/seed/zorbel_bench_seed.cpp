// Stores one account with contacts and spaces in the data folder given:
//   zorbel_bench_seed <data folder> <e-mail> <password> <contacts> <spaces>
// Everything goes through the data store, as the program writes it.
#include "benchseed.h"
#include "core/taccountmgr.h"
#include "core/truntimeroot.h"
#include "platform/tappdatafolder.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr << "usage: zorbel_bench_seed <data folder> <e-mail> <password> <contacts> <spaces>" << std::endl;
        return 2;
    }
    ::setenv(TAppDataFolder::kRootVariable, argv[1], 1);
    TAccountXML account;
    account.pwd = argv[3];
    account.firstName = "Bench";
    account.lastName = "User";
    account.email.pri = argv[2];
    std::string freeBusy;
    TRuntimeRoot& root = TRuntimeRoot::instance();
    const std::string userId = root.getAccountMgr().newUserId();
    if (!root.getAccountMgr().addUser(userId, account, freeBusy) || !root.getUserContext(userId))
        return 1;
    if (!benchseed::fillUser(userId, std::atoi(argv[4]), std::atoi(argv[5])))
        return 1;
    return 0;
}
