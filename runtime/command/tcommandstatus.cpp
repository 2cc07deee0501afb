/*
 * Translates status codes and words through one table searched in both directions. A code outside
 * it does not survive the round trip: 403 is written as UNKNOWN_ERROR, which reads back as 500.
 */
#include "command/tcommandstatus.h"

namespace {
struct StatusWord
{
    int status;
    const char* word;
};

const StatusWord kWords[] = {
    {StatusSuccess, "SUCCESS"},
    {StatusBadRequest, "BAD_REQUEST"},
    {StatusUnauthorized, "UNAUTHORIZED"},
    {StatusNotFound, "NOT_FOUND"},
    {StatusRequestTimeout, "REQUEST_TIMEOUT"},
    {StatusConflict, "CONFLICT"},
    {StatusFail, "FAIL"},
};
}

std::string statusToWord(int status)
{
    for (const StatusWord& entry : kWords)
        if (entry.status == status)
            return entry.word;
    return "UNKNOWN_ERROR";
}

int wordToStatus(const std::string& word)
{
    for (const StatusWord& entry : kWords)
        if (word == entry.word)
            return entry.status;
    return StatusFail;
}
