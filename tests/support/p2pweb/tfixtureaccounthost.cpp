/*
 * Answers with one stored account whatever user id is asked for. Name and password change and are
 * read under one lock, so getCredentials() never pairs the name of one account with the password
 * of another.
 */
#include "tfixtureaccounthost.h"

TFixtureAccountHost::TFixtureAccountHost(const std::string& zorbelId, const std::string& password)
    : _zorbelId(zorbelId), _password(password)
{
}

void TFixtureAccountHost::signAs(const std::string& zorbelId, const std::string& password)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _zorbelId = zorbelId;
    _password = password;
}

void TFixtureAccountHost::getCredentials(const std::string&, std::string& userName, std::string& password)
{
    std::lock_guard<std::mutex> guard(_mutex);
    userName = _zorbelId;
    password = _password;
}

std::string TFixtureAccountHost::getZorbelId(const std::string&)
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _zorbelId;
}
