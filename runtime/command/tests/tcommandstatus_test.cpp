/*
 * Checks the mapping between status codes and words in both directions, and its answers for
 * unknown input.
 */
#include "command/tcommandstatus.h"

#include <gtest/gtest.h>

TEST(CommandStatus, WordsAndCodesBothWays)
{
    const struct { int status; const char* word; } table[] = {
        {200, "SUCCESS"}, {400, "BAD_REQUEST"}, {401, "UNAUTHORIZED"}, {404, "NOT_FOUND"},
        {408, "REQUEST_TIMEOUT"}, {409, "CONFLICT"}, {500, "FAIL"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(row.word, statusToWord(row.status)) << row.status;
        EXPECT_EQ(row.status, wordToStatus(row.word)) << row.word;
    }
}

TEST(CommandStatus, UnknownValuesHaveFixedAnswers)
{
    // The fallbacks are not inverse: 201 gives "UNKNOWN_ERROR", but that word gives 500. Words
    // match exactly, including case and trailing spaces.
    for (int status : {0, 201, 403, 499, 501, -1})
        EXPECT_EQ("UNKNOWN_ERROR", statusToWord(status)) << status;
    for (const char* word : {"", "UNKNOWN_ERROR", "success", "OK", "SUCCESS "})
        EXPECT_EQ(500, wordToStatus(word)) << word;
}
