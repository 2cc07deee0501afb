#pragma once
#include "data/mapiitem.h"
#include "link/records/tcontact.h"

#include <string>
#include <vector>

namespace wexmar {

class TCliRuntimeAddin;

// A contact as a row of the Contacts folder's contents table gives it: its
// three e-mail addresses, names and the runtime's contact id ("ZorbelID").
// The client, when one is given, must outlive it.
class MAPIContact : public MAPIItem
{
public:
    MAPIContact(const TLoggerPtr& logger, const PropertyTagSet& tags, TCliRuntimeAddin* client = nullptr);

    HResult FromRow(const ContentsTable::Row& row) override;
    HResult Add();
    HResult Delete();
    HResult Update();
    HResult FromRecord(const TContact& record);
    // E_FAIL_RESULT, leaving the record alone, without a valid address.
    HResult ToRecord(TContact& record);

    const std::string& GetEmail1() const { return _email[0]; }
    const std::string& GetEmail2() const { return _email[1]; }
    const std::string& GetEmail3() const { return _email[2]; }
    const std::string& GetFirstName() const { return _firstName; }
    const std::string& GetLastName() const { return _lastName; }
    bool HasValidEmail() const { return !ValidEmails().empty(); }

private:
    std::vector<std::string> ValidEmails() const;
    TCliRuntimeAddin& client();

    TCliRuntimeAddin* _client;
    std::string _email[3];
    std::string _firstName;
    std::string _lastName;
};

}
