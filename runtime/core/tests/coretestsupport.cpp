/*
 * Gives each core test an empty account store under the test program's own root, plus helpers to
 * build an account and locate its stored files.
 */
#include "coretestsupport.h"

#include "platform/tdataprotection.h"
#include "tdatafolderenvironment.h"
#include "xml/txmlfilestorage.h"

#include <filesystem>

void AccountTest::SetUp()
{
    // An empty root would make the key path start at /config; the fatal assertion leaves SetUp
    // before the key is set or anything is deleted.
    ASSERT_FALSE(testDataRoot().empty());
    TDataProtection::setKeyFile(testDataRoot() + "/config/zorbel/data.key");
    clearAccounts();
}

void AccountTest::clearAccounts()
{
    // The error code overloads do not throw, so a file that cannot be removed does not end the
    // test.
    std::error_code ignored;
    const std::string base = TXMLFileStorage::basePath();
    std::filesystem::remove_all(base + "/Accounts", ignored);
    std::filesystem::remove(base + "/AccountList.xml", ignored);
    std::filesystem::remove(base + "/UPpgradeInfo.xml", ignored);
}

TAccountXML AccountTest::account(const std::string& email, const std::string& password)
{
    TAccountXML account;
    account.pwd = password;
    account.firstName = "Ann";
    account.lastName = "Lee";
    account.email.pri = email;
    return account;
}

std::string AccountTest::detailFile(const std::string& userId)
{
    return TXMLFileStorage::basePath() + "/Accounts/" + userId + "/Detail.xml";
}

std::string AccountTest::listFile()
{
    return TXMLFileStorage::basePath() + "/AccountList.xml";
}

std::string testDataRootFolder()
{
    return testDataRoot();
}
