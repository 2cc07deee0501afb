// Stores one account in the data folder given:
//   seedaccount <data folder> <e-mail> <password> [<ZorbelID> [renew|uninit]]
// With a ZorbelID the account is stored as signed in before: profile set,
// registered for 30 days, address validated and calendar initialised. With
// "renew" the registration ends within the hour, so the program renews it
// first (and gets a certificate of its own peer); with "uninit" the calendar
// still waits for the add-in's first upload.
#include "core/taccountmgr.h"
#include "core/tlocaluser.h"
#include "platform/tappdatafolder.h"

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    const bool renew = argc == 6 && std::string(argv[5]) == "renew";
    const bool uninit = argc == 6 && std::string(argv[5]) == "uninit";
    if (argc != 4 && argc != 5 && !renew && !uninit) {
        std::cerr << "usage: seedaccount <data folder> <e-mail> <password> [<ZorbelID> [renew|uninit]]" << std::endl;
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
    if (!accounts.addUser(accounts.newUserId(), account, freeBusy))
        return 1;
    if (argc >= 5) {
        std::shared_ptr<TLocalUser> user = accounts.getUser(accounts.newUserId());
        user->setProfile(TProfileXML());
        TLocalUser::Authentication authentication;
        authentication.expirationInSeconds.set(static_cast<int32_t>(std::time(nullptr) + (renew ? 3600 : 30 * 86400)));
        user->setRegistered(argv[4], authentication);
        user->setEmailValidated(true);
        if (!uninit)
            user->setCalendarInitialized();
    }
    return 0;
}
