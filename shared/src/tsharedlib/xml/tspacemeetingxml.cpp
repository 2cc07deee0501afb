/*
 * Builds a meeting from a space in one pass over its participants, gathering recipients and the
 * index whose first response slot becomes the time.
 */
#include "xml/tspacemeetingxml.h"

#include "log/tassert.h"

TSpaceMeetingXML::TSpaceMeetingXML(const TSpaceXML& space) : TMeeting(nullptr)
{
    location = space.location.get();
    summary = space.summary.get();
    eventID = space.guid.get();

    size_t meetingParticipantIndex = 0;
    for (size_t i = 0; i < space.participants.size(); ++i) {
        const TSpaceXML::SpaceParticipant& participant = space.participants.at(i);
        if (!participant.isHost()) {
            // Appends one item; it does not set the length to 1.
            recipients.resize(1);
            TRecipient& recipient = recipients.at(recipients.size() - 1);
            recipient.recipientName = participant.fullName.get();
            recipient.email = participant.email.get();
        }
        if (participant.resp.status.get() == RESPONSE_MEETING_CREATED)
            meetingParticipantIndex = i;
    }

    // Without participants 0 >= 0 holds, so at() is never reached on an empty list.
    if (meetingParticipantIndex >= space.participants.size()
        || space.participants.at(meetingParticipantIndex).resp.responseTimes.empty()) {
        LOG4CXX_ERROR(getErrorLogger(), "Space " << space.guid.get()
                      << " has no chosen time slot; no meeting is built");
        // Location, summary, event id and recipients are already filled here; only isValid() tells
        // the caller to discard them.
        return;
    }
    const TTimeslotXML& slot = space.participants.at(meetingParticipantIndex).resp.responseTimes.at(0);
    std::string text;
    slot.start.appendText(text);
    timeslot.start = text;
    // appendText adds to text, so without this the end would begin with the start time.
    text.clear();
    slot.end.appendText(text);
    timeslot.end = text;
    _valid = true;
}
