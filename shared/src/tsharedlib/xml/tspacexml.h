#pragma once
#include "xml/tlowercaseemail.h"
#include "xml/tserialxml_bool.h"
#include "xml/tspaceresponsexml.h"
#include "xml/tspacestatusfield.h"

// The part a participant plays in a space.
enum TSpaceParticipantType {
    PARTICIPANT_ATTENDEE = 0,
    PARTICIPANT_HOST = 1,
    PARTICIPANT_ORGANIZER = 2,
    PARTICIPANT_NON_USER = 3,
    PARTICIPANT_USER_NON_BUDDY = 4,
    PARTICIPANT_BUDDY = 5
};
const int SPACE_PARTICIPANT_COUNT = 6;

// The participant type name; "" and an ERROR line on "Zorbel.Error" for
// other values.
const char* SpaceParticipantString(int value);

// "Space": a meeting proposal. Every time inside it (status time, responses,
// comments, proposed and conflicting slots, also items made while reading)
// uses the format code it was built with.
class TSpaceXML : public TSerialXML::Branch
{
public:
    using ResponseComment = TSpaceResponseComment;

    // "Participant" of a space.
    class SpaceParticipant : public TSerialXML::Branch
    {
    public:
        SpaceParticipant(const char*, TSerialXML::Branch* parent, int format = TTimestamp::SECONDS)
            : Branch("Participant", parent), _format(format)
        {
        }

        // Host or Organizer.
        bool isHost() const;

    private:
        int _format;

    public:
        TSerialXML::Enum<TSpaceParticipantType> type{"Type", SpaceParticipantString,
                                                     SPACE_PARTICIPANT_COUNT, this};
        TSerialXML::String fullName{"FullName", this};
        TLowerCaseEmail email{"Email", this};
        // The participant's user id on the network.
        TSerialXML::String zorbelId{"ZorbelId", this};
        TSerialXML::CDATAString spaceURL{"SpaceURL", this};
        TSerialXML::String timeZone{"TimeZone", this};
        TSpaceResponseXML resp{this, _format};
        TTimeslotList conflictTimes{this, _format};
    };

    // "Participants"; items made with the space's format.
    class TParticipantList : public TSerialXML::List<SpaceParticipant>
    {
    public:
        TParticipantList(TSerialXML::Branch* parent, int format)
            : List("Participants", "Participant", parent), _format(format)
        {
        }
        TParticipantList(const TParticipantList&) = default;
        TParticipantList& operator=(const TParticipantList& other)
        {
            copyFrom(other);
            return *this;
        }
        std::unique_ptr<SpaceParticipant> create() const override
        {
            return std::make_unique<SpaceParticipant>(itemTag(), nullptr, _format);
        }

    private:
        int _format;
    };

    TSpaceXML(const char*, TSerialXML::Branch* parent, int format = TTimestamp::SECONDS) : Branch("Space", parent), _format(format) {}

    // Some participant is exactly a Host (an Organizer does not count).
    bool hasHostParticipant() const;
    // Index of the first participant whose stored (lower-case) e-mail equals
    // email exactly, or -1.
    int findParticipant(const std::string& email) const;
    int format() const { return _format; }

private:
    int _format;

public:
    // The space's key.
    TSerialXML::String guid{"Guid", this};
    TSerialXML::String spaceID{"SpaceID", this};
    TSerialXML::CDATAString summary{"Summary", this};
    TSerialXML::CDATAString location{"Location", this};
    TSerialXML::String meetingLength{"MeetingLength", this};
    TSpaceStatusField status{this};
    TTimeString statusUpdateTime{"StatusUpdateTime", this, _format};
    TParticipantList participants{this, _format};
    // The proposed slots.
    TTimeslotList originalSpaceTimes{"OriginalSpaceTimes", this, _format};
};

using TParticipantList = TSpaceXML::TParticipantList;

// A space as exchanged between peers.
class TRemoteSpaceXML : public TSpaceXML
{
public:
    TRemoteSpaceXML(TSerialXML::Branch* parent, int format) : TSpaceXML("Space", parent, format) {}
    TRemoteSpaceXML(const char*, TSerialXML::Branch* parent, int format) : TRemoteSpaceXML(parent, format) {}

    TSerialXML::Bool isRemote{"IsRemote", this};
};
