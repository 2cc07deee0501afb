/*
 * Pins the texts of calendar, meeting and invitation records. The records are filled with times
 * derived from one fixed second, compared with literal XML or JSON, and in the round-trip tests
 * read back and written again. The time tests cover the formats a time field can have. They also
 * check that list items take the format of their list, even when the items are created by reading.
 */
#include "recordtext.h"
#include "xml/tbookmeetinglist.h"
#include "xml/tcalendarevent.h"
#include "xml/tcalendareventquery.h"
#include "xml/tcalendarmodifiedevents.h"
#include "xml/tcalendarupdatexml.h"
#include "xml/tinvitexml.h"
#include "xml/tmeeting.h"
#include "xml/ttimestring.h"

#include <gtest/gtest.h>

using namespace recordtext;

namespace {
// The expected numbers are derived from this, for example T0 + 3600 is 1700003600.
const int32_t T0 = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
}

TEST(TCalendarEvent, GoldenXmlAndJson)
{
    TCalendarEvent event;
    event.eventID = "e1";
    event.contactID = "LOCAL";
    event.dtStart.set(T0);
    event.dtEnd.set(T0 + 3600);
    event.srcID = "00AB";
    event.busyStatus = BUSY_TENTATIVE;
    // Angle brackets and quotes together: CDATA keeps both as they are, while JSON has to escape
    // the quotes.
    event.summary.set("Lunch <with> \"Bo\"");
    EXPECT_EQ(bodyOf(event),
              "<Event><EventID>e1</EventID><ContactID>LOCAL</ContactID><DtStart>1700000000</DtStart>"
              "<DtEnd>1700003600</DtEnd><SrcID>00AB</SrcID><BusyStatus>T</BusyStatus>"
              "<Summary><![CDATA[Lunch <with> \"Bo\"]]></Summary></Event>");
    EXPECT_EQ(jsonOf(event),
              "\"Event\":{\"EventID\":\"e1\",\"ContactID\":\"LOCAL\",\"DtStart\":\"1700000000\","
              "\"DtEnd\":\"1700003600\",\"SrcID\":\"00AB\",\"BusyStatus\":\"T\","
              "\"Summary\":\"Lunch <with> \\\"Bo\\\"\"}");

    TCalendarEvent back;
    read(back, xmlOf(event));
    EXPECT_EQ(xmlOf(back), xmlOf(event));
}

TEST(TCalendarEvent, WithoutSummaryWritesNoSummary)
{
    // An optional that was not touched leaves its element out entirely instead of writing it
    // empty.
    TCalendarEvent event;
    EXPECT_EQ(bodyOf(event).find("Summary"), std::string::npos);
}

TEST(TCalendarEvent, BusyStatusNamesBothWays)
{
    struct Case { const char* text; int value; const char* written; };
    // Letters are matched with their case, so "b" is as unknown as "X". Both give 3, the number of
    // statuses, and are written as empty text.
    const Case cases[] = {{"B", 0, "B"}, {"T", 1, "T"}, {"F", 2, "F"}, {"X", 3, ""}, {"b", 3, ""}};
    for (const Case& c : cases) {
        // A fresh event for each case keeps the value of the previous case out of the result.
        TCalendarEvent event;
        read(event, std::string("<Event><BusyStatus>") + c.text + "</BusyStatus></Event>");
        EXPECT_EQ(event.busyStatus.get(), c.value) << c.text;
        EXPECT_NE(jsonOf(event).find(std::string("\"BusyStatus\":\"") + c.written + "\""), std::string::npos) << c.text;
    }
    // A negative number takes the default case as well.
    EXPECT_STREQ(BusyStatusString(-1), "");
}

TEST(TCalendarEventLists, RoundTrip)
{
    TModifiedEventsList list;
    // The second record keeps an empty event list, so the round trip covers filled and empty inner
    // lists.
    list.resize(2);
    list.at(0).uid = "u0";
    list.at(0).events.resize(2);
    list.at(0).events.at(1).eventID = "e2";
    list.at(0).events.at(1).summary.set("s");
    list.at(1).uid = "u1";
    EXPECT_EQ(bodyOf(list).rfind("<ModifiedEventsList><ModifiedEvents><Events><Event>", 0), 0u);

    TModifiedEventsList back;
    read(back, xmlOf(list));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(xmlOf(back), xmlOf(list));

    TItemUIDList uids;
    uids.resize(1);
    uids.at(0) = "x";
    EXPECT_EQ(bodyOf(uids), "<UIDs><UID>x</UID></UIDs>");
}

TEST(TCalendarEventQuery, GoldenXmlAndRoundTrip)
{
    TCalendarEventQuery query;
    query.fromDate.set(T0);
    query.toDate.set(T0 + 60);
    query.contacts.resize(2);
    query.contacts.at(0) = "7";
    query.contacts.at(1) = "9";
    query.showMyCalendar.set(true);
    EXPECT_EQ(bodyOf(query),
              "<CalendarEventQuery><FromDate>1700000000</FromDate><ToDate>1700000060</ToDate>"
              "<Contacts><ContactID>7</ContactID><ContactID>9</ContactID></Contacts>"
              "<ShowMyCalendar>True</ShowMyCalendar></CalendarEventQuery>");
    TCalendarEventQuery back;
    read(back, xmlOf(query));
    EXPECT_EQ(xmlOf(back), xmlOf(query));

    // The timestamp of this record is free text, so "12" is written unchanged.
    TCalendarUpdateXML update;
    update.timestamp = "12";
    EXPECT_EQ(jsonOf(update), "\"CalendarUpdate\":{\"Timestamp\":\"12\"}");
}

TEST(TTimeString, KeepsItsFormat)
{
    struct Case { int format; const char* text; };
    // The format numbers select date text, compact UTC, seconds and milliseconds, in this order.
    // The last text is T0 * 1000.
    const Case cases[] = {{0, "Tue, 14 Nov 2023 22:13:20 GMT"}, {1, "20231114T221320Z"},
                          {2, "1700000000"}, {3, "1700000000000"}};
    for (const Case& c : cases) {
        TTimeString field("T", nullptr, c.format);
        // The timestamp is built from microseconds, so the seconds are multiplied by 1000000, and
        // the product needs 64 bits.
        field.setTime(TTimestamp(int64_t(T0) * APR_USEC_PER_SEC));
        EXPECT_EQ(field.text(), c.text) << c.format;
        // Reading the field back gives the same second in each format, so none of them loses whole
        // seconds.
        EXPECT_EQ(field.get().getSeconds(), T0) << c.format;
    }
}

TEST(TTimeslotList, ItemsShareTheListFormatAlsoWhenRead)
{
    // The format is given to the list alone; the items made by resize have to take it over, or
    // Start would not be written in compact form.
    TTimeslotList list("Times", nullptr, TTimestamp::COMPACT_UTC);
    list.resize(1);
    list.at(0).start.set(T0);
    list.at(0).end.set(T0 + 1);
    EXPECT_EQ(bodyOf(list), "<Times><Timeslot><Start>20231114T221320Z</Start>"
                            "<End>20231114T221321Z</End></Timeslot></Times>");

    // The document does not name its time format, so the receiving list is built with the same
    // one.
    TTimeslotList back("Times", nullptr, TTimestamp::COMPACT_UTC);
    read(back, xmlOf(list));
    // Asserted, not just expected, because the lines below need the first item.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.at(0).format(), TTimestamp::COMPACT_UTC);
    EXPECT_EQ(back.at(0).end.get().getSeconds(), T0 + 1);
    EXPECT_EQ(xmlOf(back), xmlOf(list));

    // Built without a tag, the list is named ConflictTimes, and without items it is written as one
    // empty element.
    TTimeslotList conflicts(nullptr, TTimestamp::SECONDS);
    EXPECT_EQ(bodyOf(conflicts), "<ConflictTimes/>");
}

TEST(TMeeting, TimeslotTextsAreKeptAsGiven)
{
    TMeeting meeting;
    meeting.recipients.resize(1);
    meeting.recipients.at(0).recipientName = "Bo";
    meeting.recipients.at(0).email = "Bo@X.org";
    // The timeslot of a meeting holds plain texts, so a start that is no time at all is kept and
    // written unchanged.
    meeting.timeslot.start = "not a time";
    meeting.timeslot.end = "20231114T221320Z";
    meeting.summary = "S";
    meeting.location = "L";
    meeting.eventID = "g1";
    // Recur was not set and still appears as an empty element. The email is stored in lower case.
    EXPECT_EQ(bodyOf(meeting),
              "<Meeting><Recipients><RecipientTag><Name>Bo</Name><Email>bo@x.org</Email></RecipientTag></Recipients>"
              "<Timeslot><Start>not a time</Start><End>20231114T221320Z</End><Recur/></Timeslot>"
              "<Summary><![CDATA[S]]></Summary><Location><![CDATA[L]]></Location><EventID>g1</EventID></Meeting>");
    TMeeting back;
    read(back, xmlOf(meeting));
    EXPECT_EQ(xmlOf(back), xmlOf(meeting));
}

TEST(TInviteXML, RoundTripAndBookMeeting)
{
    TInviteXML invite;
    invite.timeslots.resize(1);
    // The end time is left unset here, and the round trip has to preserve that state too.
    invite.timeslots.at(0).start.set(T0);
    invite.timeslots.at(0).summary.set("a");
    // The ampersand has to survive escaping on writing and unescaping on reading.
    invite.url = "http://x/?a=1&b=2";
    TInviteXML back;
    read(back, xmlOf(invite));
    EXPECT_EQ(xmlOf(back), xmlOf(invite));
    EXPECT_NE(bodyOf(invite).find("<Timeslots><Timeslot><Start>1700000000</Start>"), std::string::npos);

    TBookMeetingList book;
    book.resize(2);
    book.at(0).contactID = "3";
    book.at(1).contactID = "4";
    EXPECT_EQ(bodyOf(book), "<BookMeeting><Attendee><ContactID>3</ContactID></Attendee>"
                            "<Attendee><ContactID>4</ContactID></Attendee></BookMeeting>");
    // Each list item gets an object of its own inside the array, so the repeated name Attendee
    // does not collide.
    EXPECT_EQ(jsonOf(book), "\"BookMeeting\":[{\"Attendee\":{\"ContactID\":\"3\"}},{\"Attendee\":{\"ContactID\":\"4\"}}]");
}
