/*
 * Translates between internal status codes and envelope words by searching one shared table, with
 * a fallback in each direction for values it lacks.
 */
#include "link/command/tcommandstatus.h"

#include "link/base/tstatus.h"

namespace wexmar {

namespace {
struct StatusWord
{
    int32_t status;
    const char* word;
};

const StatusWord kWords[] = {
    {STATUS_OK, "SUCCESS"},
    {failureStatus(401), "UNAUTHORIZED"},
    {failureStatus(404), "NOT_FOUND"},
    {failureStatus(409), "CONFLICT"},
    {failureStatus(500), "FAIL"},
};
}

std::string statusToWord(int32_t status)
{
    for (const StatusWord& entry : kWords)
        if (entry.status == status)
            return entry.word;
    return "UNKNOWN_ERROR";
}

int32_t wordToStatus(const std::string& word)
{
    for (const StatusWord& entry : kWords)
        if (word == entry.word)
            return entry.status;
    // Codes without a word don't survive a round trip: failureStatus(400) goes out as
    // "UNKNOWN_ERROR" and comes back as failureStatus(500).
    return failureStatus(500);
}

}
