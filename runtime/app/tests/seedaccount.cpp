// Stores one account in the data folder given:
//   seedaccount <data folder> <e-mail> <password> [<ZorbelID> [renew|nocalendar]]
// With a ZorbelID the account is stored as signed in before: profile set,
// registered for 30 days, address validated and calendar initialised. With
// "renew" the registration ends within the hour, so the program renews it
// first (and gets a certificate of its own peer). With "nocalendar" the mail
// client's first upload is still to come.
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
    const bool noCalendar = argc == 6 && std::string(argv[5]) == "nocalendar";
    if (argc != 4 && argc != 5 && !renew && !noCalendar) {
        std::cerr << "usage: seedaccount <data folder> <e-mail> <password> [<ZorbelID> [renew|nocalendar]]"
                  << std::endl;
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
        if (!noCalendar)
            user->setCalendarInitialized();
    }
    return 0;
}
