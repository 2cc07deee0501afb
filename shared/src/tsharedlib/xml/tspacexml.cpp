/*
 * Names participant types by table position and answers questions about a space's participants by
 * scanning them in order. The two host tests differ: an Organizer passes isHost() but does not
 * make hasHostParticipant() true.
 */
#include "xml/tspacexml.h"

#include "log/tassert.h"

const char* SpaceParticipantString(int value)
{
    static const char* const names[SPACE_PARTICIPANT_COUNT] = {
        "Attendee", "Host", "Organizer", "NonUser", "UserNonBuddy", "Buddy"};
    if (value >= 0 && value < SPACE_PARTICIPANT_COUNT)
        return names[value];
    LOG4CXX_ERROR(getErrorLogger(), "Unknown SpaceParticipant enum provided " << value);
    return "";
}

bool TSpaceXML::SpaceParticipant::isHost() const
{
    return type.get() == PARTICIPANT_HOST || type.get() == PARTICIPANT_ORGANIZER;
}

bool TSpaceXML::hasHostParticipant() const
{
    for (size_t i = 0; i < participants.size(); ++i)
        if (participants.at(i).type.get() == PARTICIPANT_HOST)
            return true;
    return false;
}

int TSpaceXML::findParticipant(const std::string& email) const
{
    for (size_t i = 0; i < participants.size(); ++i)
        if (participants.at(i).email.get() == email)
            return static_cast<int>(i);
    // Callers must test for -1 before using the result with at(), which does not check its index.
    return -1;
}
