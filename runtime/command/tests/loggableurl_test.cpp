/*
 * Checks that loggableUrl puts asterisks in place of session ids, registration codes and query
 * strings and keeps the rest of the URL readable.
 */
#include "command/tloggableurl.h"

#include <gtest/gtest.h>

// Browser session ids are masked like passwords wherever a path is logged.
TEST(LoggableUrl, SessionIdsCodesAndQueriesAreMasked)
{
    const std::string id(40, '7');
    // The near misses must come back unchanged: "/Session/" carries no id, and "/GetSession"
    // merely ends in the same word.
    const struct { std::string url; std::string expected; } table[] = {
        {"/Session/" + id + "/Contacts", "/Session/***/Contacts"},
        {"/Session/" + id, "/Session/***"},
        {"/Session/" + id + "/", "/Session/***/"},
        {"/Session/", "/Session/"},
        {"/Session", "/Session"},
        {"http://127.0.0.1:9050/Session/" + id + "/Groups/7/Group?x=" + id, "http://127.0.0.1:9050/Session/***/Groups/7/Group?****"},
        {"/GetSession", "/GetSession"},
        {"https://ws.example/service/ConfirmRegistration/ABC123", "https://ws.example/service/ConfirmRegistration/****"},
        {"/TFile1.0/index.htm", "/TFile1.0/index.htm"},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.expected, loggableUrl(row.url)) << row.url;
}
