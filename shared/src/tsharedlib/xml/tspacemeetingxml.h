#pragma once
#include "xml/tmeeting.h"
#include "xml/tspacexml.h"

// The "Meeting" to book for a space whose time was chosen. Recipients are the
// participants that are not hosts; the time is the first response slot of the
// last participant that responded MeetingCreated (the first participant when
// none did).
// A space from a peer may lack that slot or have no participants at all: the
// meeting is then refused (isValid() false, an ERROR line on "Zorbel.Error",
// empty Timeslot) instead of stopping the process.
class TSpaceMeetingXML : public TMeeting
{
public:
    explicit TSpaceMeetingXML(const TSpaceXML& space);

    bool isValid() const { return _valid; }

private:
    bool _valid = false;
};
