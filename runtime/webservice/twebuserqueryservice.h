#pragma once
#include "core/tuserqueryservice.h"

// The user search's queries as transactions of the web-service client, on
// behalf of the user's own ZorbelID.
class TWebUserQueryService : public TUserQueryService
{
public:
    void queryUsers(const std::string& userId, const TContactList& contacts) override;
};
