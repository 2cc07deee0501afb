/*
 * Space records with their participants, time slots and responses are filled by small helpers and
 * then checked as XML, after copying, and as the source of a meeting. The time format given to a
 * space reaches its nested slots, so the same data is tried with seconds and with compact UTC
 * text. T0 is the common starting time, and the slots lie whole hours after it, which lets the
 * expected texts be worked out by hand. The name tables of the enums and the space query are
 * checked in both directions, and log captures count the errors reported for values that cannot be
 * used.
 */
#include "tlogcapture.h"
#include "recordtext.h"
#include "xml/tspacemeetingxml.h"
#include "xml/tspacequeryxml.h"
#include "xml/tspacesxml.h"

#include <gtest/gtest.h>

using namespace recordtext;

namespace {
const int32_t T0 = 1700000000;  // 20231114T221320Z

// resize(1) adds one participant, so the new one is last. The returned reference is for filling in
// further details, and callers here finish with it before adding the next participant.
TSpaceXML::SpaceParticipant& addParticipant(TSpaceXML& space, TSpaceParticipantType type, const char* name,
                                            const char* email, TSpaceResponse response)
{
    space.participants.resize(1);
    TSpaceXML::SpaceParticipant& p = space.participants.at(space.participants.size() - 1);
    p.type = type;
    p.fullName = name;
    p.email = email;
    p.resp.status = response;
    return p;
}

// Adds one slot of 1800 seconds, half an hour, after those already in the list.
void addSlot(TTimeslotList& list, int32_t start)
{
    list.resize(1);
    list.at(list.size() - 1).start.set(start);
    list.at(list.size() - 1).end.set(start + 1800);
}

// A space with two participants, proposed times, a response, a comment and a conflict.
void fillSpace(TSpaceXML& space)
{
    space.guid = "g-1";
    space.spaceID = "s1";
    space.summary = "Plan";
    space.location = "Room 1";
    space.meetingLength = "30";
    space.status = SPACE_RESPONDED;
    // Widened to 64 bits before multiplying, since the count of microseconds does not fit in 32.
    space.statusUpdateTime.setTime(TTimestamp(int64_t(T0) * APR_USEC_PER_SEC));
    // The proposed slots start at T0, T0 + 3600 and T0 + 7200. Below, Bo accepts the second and
    // has a conflict with the third.
    for (int i = 0; i < 3; ++i)
        addSlot(space.originalSpaceTimes, T0 + i * 3600);
    addParticipant(space, PARTICIPANT_HOST, "Ann", "ann@x.org", RESPONSE_RESPONDED);
    TSpaceXML::SpaceParticipant& bo = addParticipant(space, PARTICIPANT_BUDDY, "Bo", "Bo@X.org", RESPONSE_RESPONDED);
    bo.resp.timestamp.setTime(TTimestamp(int64_t(T0 + 5) * APR_USEC_PER_SEC));
    addSlot(bo.resp.responseTimes, T0 + 3600);
    bo.resp.comments.resize(1);
    bo.resp.comments.at(0).timestamp.set(T0 + 6);
    // Contains the CDATA end marker, so a round trip also proves that the comment survives it.
    bo.resp.comments.at(0).msg = "ok]]>fine";
    addSlot(bo.conflictTimes, T0 + 7200);
}
}

TEST(TSpaceXML, GoldenXmlOfAParticipant)
{
    TSpaceXML space("", nullptr, TTimestamp::SECONDS);
    TSpaceXML::SpaceParticipant& p = addParticipant(space, PARTICIPANT_ORGANIZER, "Cy", "CY@x.org", RESPONSE_MEETING_CREATED);
    p.zorbelId = "z9";
    addSlot(p.resp.responseTimes, T0);
    EXPECT_EQ(bodyOf(space.participants.at(0)),
              "<Participant><Type>Organizer</Type><FullName>Cy</FullName><Email>cy@x.org</Email>"
              "<ZorbelId>z9</ZorbelId><SpaceURL/><TimeZone/>"
              "<Resp><Status>MeetingCreated</Status><Timestamp/><ResponseTimes><Timeslot>"
              "<Start>1700000000</Start><End>1700001800</End></Timeslot></ResponseTimes><Comments/></Resp>"
              "<ConflictTimes/></Participant>");
}

TEST(TSpaceXML, RoundTripKeepsEverything)
{
    for (int format : {TTimestamp::COMPACT_UTC, TTimestamp::SECONDS}) {
        TSpaceXML space("", nullptr, format);
        fillSpace(space);
        TSpaceXML back("", nullptr, format);
        read(back, xmlOf(space));
        // Equal texts cover the fields that are written; the checks after it look at values deep
        // in the second participant.
        EXPECT_EQ(xmlOf(back), xmlOf(space)) << format;
        ASSERT_EQ(back.participants.size(), 2u);
        EXPECT_EQ(back.participants.at(1).resp.responseTimes.at(0).start.get().getSeconds(), T0 + 3600);
        EXPECT_EQ(back.participants.at(1).resp.comments.at(0).msg.get(), "ok]]>fine");
        // The slot was created while reading, so its format can only have come from the space it
        // belongs to.
        EXPECT_EQ(back.participants.at(1).conflictTimes.at(0).format(), format);
    }
}

TEST(TSpaceXML, TimesFollowTheSpaceFormat)
{
    TSpaceXML two("", nullptr, TTimestamp::SECONDS);
    fillSpace(two);
    EXPECT_EQ(two.statusUpdateTime.text(), "1700000000");
    TSpaceXML one("", nullptr, TTimestamp::COMPACT_UTC);
    fillSpace(one);
    EXPECT_EQ(one.statusUpdateTime.text(), "20231114T221320Z");
    TSpaceXML readOne("", nullptr, TTimestamp::COMPACT_UTC);
    read(readOne, xmlOf(one));
    // 23:13:20 is T0 plus one hour, the start of the slot Bo accepted.
    EXPECT_NE(bodyOf(readOne).find("<ResponseTimes><Timeslot><Start>20231114T231320Z</Start>"), std::string::npos);

    // Copying a seconds space into a compact one: slot and comment times take
    // the target's format, the text times keep the source's text.
    TSpaceXML copy("", nullptr, TTimestamp::COMPACT_UTC);
    copy.copyFrom(two);
    EXPECT_EQ(copy.statusUpdateTime.text(), "1700000000");
    EXPECT_EQ(copy.participants.at(1).resp.timestamp.text(), "1700000005");
    // The comment was made at T0 + 6, hence 22:13:26. The conflict at T0 + 7200 passes midnight
    // and so shows the next day, 20231115.
    const std::string text = bodyOf(copy);
    EXPECT_NE(text.find("<OriginalSpaceTimes><Timeslot><Start>20231114T221320Z</Start>"), std::string::npos);
    EXPECT_NE(text.find("<Comment><Timestamp>20231114T221326Z</Timestamp>"), std::string::npos);
    EXPECT_NE(text.find("<ConflictTimes><Timeslot><Start>20231115T001320Z</Start>"), std::string::npos);
}

TEST(TSpaceXML, HostsAndFinding)
{
    TSpaceXML space("", nullptr, TTimestamp::SECONDS);
    addParticipant(space, PARTICIPANT_ORGANIZER, "Org", "org@x.org", RESPONSE_NOT_RESPONDED);
    addParticipant(space, PARTICIPANT_ATTENDEE, "Att", "Att@X.org", RESPONSE_NOT_RESPONDED);
    // An organizer counts as a host when asked directly, but hasHostParticipant stays false until
    // a participant of type PARTICIPANT_HOST is added.
    EXPECT_TRUE(space.participants.at(0).isHost());
    EXPECT_FALSE(space.participants.at(1).isHost());
    EXPECT_FALSE(space.hasHostParticipant());
    addParticipant(space, PARTICIPANT_HOST, "Host", "h@x.org", RESPONSE_NOT_RESPONDED);
    EXPECT_TRUE(space.hasHostParticipant());
    // Addresses are stored in lower case and the search text is compared as given, so the
    // mixed-case spelling finds nothing. The result is an index, or -1 when there is no match.
    EXPECT_EQ(space.findParticipant("att@x.org"), 1);
    EXPECT_EQ(space.findParticipant("Att@X.org"), -1);
    EXPECT_EQ(space.findParticipant("nobody@x.org"), -1);
}

TEST(TSpaceEnums, NameTablesBothWays)
{
    // Pairs each name function with its number of values, the expected names in value order, and
    // the start of the error it logs for a value out of range.
    struct Case { const char* (*names)(int); int count; std::vector<const char*> table; const char* error; };
    const Case cases[] = {
        {SpaceStatusString, 7, {"Created", "Partial", "Responded", "Booked", "Problem", "TotalConflict", "Cancelled"},
         "Unknown SpaceStatusString enum provided "},
        {SpaceParticipantString, 6, {"Attendee", "Host", "Organizer", "NonUser", "UserNonBuddy", "Buddy"},
         "Unknown SpaceParticipant enum provided "},
        {SpaceResponseString, 6,
         {"NotResponded", "Responded", "MeetWithoutMe", "NoSuitableTime", "MeetingCreated", "Cancelled"},
         "Unknown SpaceResponseString enum provided "},
        {GetSortTypeString, 3, {"CreatedTime", "Status", "InviteTime"}, "Unknown GetSortTypeString enum provided "},
    };
    for (const Case& c : cases) {
        TSerialXML::Enum<int> field("E", c.names, c.count);
        for (int value = 0; value < c.count; ++value) {
            EXPECT_STREQ(c.names(value), c.table[value]);
            field = std::string(c.table[value]);
            EXPECT_EQ(field.get(), value);
        }
        // An unknown name is stored as the count, one past the last valid value; for the sort
        // types that is 3.
        field = std::string("NoSuchName");
        EXPECT_EQ(field.get(), c.count);
        // The capture starts after the assignment, so the single error line comes from writing the
        // field. It ends with the bad value itself.
        TLogCapture errors("Zorbel.Error");
        EXPECT_EQ(bodyOf(field), "<E/>");
        ASSERT_EQ(errors.lines().size(), 1u);
        EXPECT_EQ(errors.lines()[0].level + " " + errors.lines()[0].text, std::string("ERROR ") + c.error + std::to_string(c.count));
    }
}

TEST(TSpacesXML, ListAndQuery)
{
    TSpacesXML spaces;
    spaces.resize(1);
    // Items of the list use seconds although no format was passed in.
    EXPECT_EQ(spaces.at(0).format(), TTimestamp::SECONDS);
    TRemoteSpaceXML remote(nullptr, TTimestamp::SECONDS);
    fillSpace(remote);
    remote.isRemote.set(true);
    const std::string text = bodyOf(remote);
    // The field added by the remote kind follows those of the plain space, just before the closing
    // tag.
    EXPECT_NE(text.find("</OriginalSpaceTimes><IsRemote>True</IsRemote></Space>"), std::string::npos);
    TRemoteSpaceXML back(nullptr, TTimestamp::SECONDS);
    read(back, xmlOf(remote));
    EXPECT_EQ(xmlOf(back), xmlOf(remote));

    TSpaceQueryXML query;
    query.fromDate.set(T0);
    query.toDate.set(T0 + 1);
    query.sortBy = TSpaceQueryXML::INVITE_TIME;
    query.paging = "0-20";
    EXPECT_EQ(bodyOf(query), "<QuerySpaces><FromDate>1700000000</FromDate><ToDate>1700000001</ToDate>"
                             "<SortBy>InviteTime</SortBy><Paging>0-20</Paging></QuerySpaces>");
    TSpaceQueryXML queryBack;
    read(queryBack, xmlOf(query));
    // The query is read back from its name in the text, so INVITE_TIME has gone from value to
    // InviteTime and back.
    EXPECT_EQ(queryBack.sortBy.get(), TSpaceQueryXML::INVITE_TIME);
}

TEST(TSpaceMeetingXML, BuildsFromTheLastMeetingCreatedParticipant)
{
    TSpaceXML space("", nullptr, TTimestamp::COMPACT_UTC);
    space.guid = "g-7";
    space.summary = "Sum";
    space.location = "Loc";
    addParticipant(space, PARTICIPANT_ORGANIZER, "Org", "org@x.org", RESPONSE_RESPONDED);
    addSlot(addParticipant(space, PARTICIPANT_ATTENDEE, "Bo", "bo@x.org", RESPONSE_MEETING_CREATED).resp.responseTimes, T0);
    addSlot(addParticipant(space, PARTICIPANT_BUDDY, "Cy", "cy@x.org", RESPONSE_MEETING_CREATED).resp.responseTimes,
            T0 + 3600);

    // Bo and Cy both have a created meeting, with slots at T0 and T0 + 3600. The later participant
    // in the list decides the time, so the meeting starts at 23:13:20 and ends at 23:43:20. Both
    // become recipients, while Org, who only responded, does not.
    TSpaceMeetingXML meeting(space);
    ASSERT_TRUE(meeting.isValid());
    EXPECT_EQ(bodyOf(meeting),
              "<Meeting><Recipients>"
              "<RecipientTag><Name>Bo</Name><Email>bo@x.org</Email></RecipientTag>"
              "<RecipientTag><Name>Cy</Name><Email>cy@x.org</Email></RecipientTag></Recipients>"
              "<Timeslot><Start>20231114T231320Z</Start><End>20231114T234320Z</End><Recur/></Timeslot>"
              "<Summary><![CDATA[Sum]]></Summary><Location><![CDATA[Loc]]></Location>"
              "<EventID>g-7</EventID></Meeting>");
}

TEST(TSpaceMeetingXML, RefusesASpaceWithoutAChosenSlot)
{
    TSpaceXML empty("", nullptr, TTimestamp::SECONDS);
    TSpaceXML noSlot("", nullptr, TTimestamp::SECONDS);
    addParticipant(noSlot, PARTICIPANT_ATTENDEE, "Bo", "bo@x.org", RESPONSE_MEETING_CREATED);
    // One space has no participants at all; the other has a participant with a created meeting but
    // no response slot. Either way the meeting is invalid and its start stays empty.
    for (const TSpaceXML* space : {&empty, &noSlot}) {
        // Made anew for each space, so that exactly one error is counted per refusal.
        TLogCapture errors("Zorbel.Error");
        TSpaceMeetingXML meeting(*space);
        EXPECT_FALSE(meeting.isValid());
        EXPECT_EQ(meeting.timeslot.start.get(), "");
        EXPECT_EQ(errors.lines().size(), 1u);
    }
}
