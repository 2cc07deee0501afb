#pragma once
// A private data folder and key file for the core tests, and accounts made
// on demand.
#include "core/taccountmgr.h"

#include <gtest/gtest.h>

#include <string>

// Every account file and the key live under the test program's private root;
// each test starts with no account.
class AccountTest : public ::testing::Test
{
protected:
    void SetUp() override;
    static void clearAccounts();
    static TAccountXML account(const std::string& email, const std::string& password);
    static std::string detailFile(const std::string& userId);
    static std::string listFile();
};

// The test program's private root folder.
std::string testDataRootFolder();
