#pragma once
#include "xml/tcontactlist.h"

#include <memory>
#include <string>

// What the user search needs of the central web service: ask it which
// contacts of a page are its users. The web-service client implements it and
// the program installs it; the answer is handled there, not by the caller.
class TUserQueryService
{
public:
    virtual ~TUserQueryService() = default;
    // Submits the query for the user's page of contacts; returns at once.
    virtual void queryUsers(const std::string& userId, const TContactList& contacts) = 0;

    static void install(std::shared_ptr<TUserQueryService> service);
    // Null until one is installed.
    static std::shared_ptr<TUserQueryService> get();
};
