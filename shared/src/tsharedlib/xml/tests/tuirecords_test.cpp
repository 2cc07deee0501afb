/*
 * These tests pin down the XML that the small records and fields write, and what they hold after
 * reading it back. They fill a record, compare the text from bodyOf with a literal, and in the
 * round trips pass the full text from xmlOf to read. Fields that map numbers to names are also
 * given numbers and names without an entry, and TLogCapture counts the error lines this causes.
 * Each test builds its own records, so none depends on another having run.
 */
#include "tlogcapture.h"
#include "recordtext.h"
#include "xml/taddtologxml.h"
#include "xml/tcommandfield.h"
#include "xml/teventsxml.h"
#include "xml/thandshakexml.h"
#include "xml/thttprequestxml.h"
#include "xml/tkeyvaluepair.h"
#include "xml/tpayloadfield.h"
#include "xml/tprogressxml.h"
#include "xml/tsecuredpageurlxml.h"
#include "xml/tshowuixml.h"
#include "xml/tstatefield.h"
#include "xml/ttaskprogressxml.h"
#include "xml/tuiupdatecmdxml.h"
#include "xml/tuiupdatetypefield.h"

#include <gtest/gtest.h>

using namespace recordtext;

TEST(TStateField, NamesBothWays)
{
    // The readBack column exists because two states share one name: 10 is written as
    // MANUAL_CALENDAR_LAUNCH, and reading that name gives 9. Writing and reading is therefore not
    // lossless for state 10.
    struct Case { int value; const char* name; int readBack; };
    const Case cases[] = {{0, "UNREGISTERED", 0}, {9, "MANUAL_CALENDAR_LAUNCH", 9},
                          {10, "MANUAL_CALENDAR_LAUNCH", 9}, {17, "WATING_FOR_CONNECT", 17},
                          {19, "INCOMING", 19}};
    for (const Case& c : cases) {
        TStateField state;
        state.set(c.value);
        EXPECT_EQ(bodyOf(state), std::string("<State>") + c.name + "</State>");
        TStateField back;
        read(back, xmlOf(state));
        EXPECT_EQ(back.get(), c.readBack) << c.value;
    }
    // An unknown name does not keep the old state or throw: STATE_COUNT is the answer for "no such
    // state", so callers have to be ready for that value.
    TStateField state;
    state = std::string("NOT_A_STATE");
    EXPECT_EQ(state.get(), TStateField::STATE_COUNT);
}

TEST(TStateField, UnknownValueAnswersUnknownAndGoesOn)
{
    TLogCapture errors("Zorbel.Error");
    // 19 still has a name in the test above, so -1 and 20 sit just outside the two ends and 1000
    // lies far beyond. Writing goes on with a placeholder, and the three values leave three error
    // lines in total.
    for (int value : {-1, 20, 1000}) {
        TStateField state;
        state.set(value);
        EXPECT_EQ(bodyOf(state), "<State>Unknown</State>");
    }
    EXPECT_EQ(errors.lines().size(), 3u);
}

TEST(TUIUpdateTypeField, NamesBothWaysPassingOverTheGaps)
{
    // The index is the type's number and nullptr marks a number without a name: 1, 5, 10 and 11.
    // The first loop skips these and the second one writes them. If UI_UPDATE_TYPE_COUNT grows,
    // the new entries are nullptr too and get skipped silently until a name is added here.
    const char* const names[UI_UPDATE_TYPE_COUNT] = {"INCOMING_REQUESTS", nullptr, "FEATURES", "WINDOW_EXPAND",
                                                     "WINDOW_NORMAL", nullptr, "WINDOW_SIZABLE",
                                                     "WINDOW_NOTRESIZABLE", "WINDOW_SLIDING", "WINDOW_POPUP",
                                                     nullptr, nullptr};
    TLogCapture errors("Zorbel.Error");
    for (int value = 0; value < UI_UPDATE_TYPE_COUNT; ++value) {
        if (!names[value])
            continue;
        TUIUpdateTypeField field;
        read(field, std::string("<Type>") + names[value] + "</Type>");
        EXPECT_EQ(field.get(), value) << names[value];
        EXPECT_EQ(bodyOf(field), std::string("<Type>") + names[value] + "</Type>");
    }
    // This has to stand before the unnamed values are written, because the capture keeps
    // collecting and the last check counts the lines of the whole test.
    EXPECT_TRUE(errors.lines().empty());

    TUIUpdateTypeField field;
    field = std::string("");
    EXPECT_EQ(field.get(), UI_UPDATE_TYPE_COUNT);
    field = std::string("NOPE");
    EXPECT_EQ(field.get(), UI_UPDATE_TYPE_COUNT);
    // Four gaps from the table, then 12 and -3 from outside its twelve entries. All six give an
    // empty element, unlike TStateField, which writes the word Unknown.
    for (int value : {1, 5, 10, 11, 12, -3}) {
        field.set(value);
        EXPECT_EQ(bodyOf(field), "<Type/>") << value;
    }
    EXPECT_EQ(errors.lines().size(), 6u);
}

TEST(TUIUpdateCmdXML, GoldenXmlWithTheTypeAsANumber)
{
    TUIUpdateCmdXML cmd;
    // Inside the command the type is written as its number: WINDOW_POPUP is entry 9 of the name
    // table above, hence updateType 9. Members left unset still appear as empty elements, and the
    // Url goes into CDATA, so its ampersand stays unescaped.
    cmd.updateType.set(UI_WINDOW_POPUP);
    cmd.uiCommand.sizing.size.mode = "max";
    cmd.uiCommand.popupWindow.url = "http://127.0.0.1/a?b=1&c=2";
    cmd.uiCommand.action = "open";
    EXPECT_EQ(bodyOf(cmd), "<UIUpdateCmd><updateType>9</updateType><UICommand>"
                           "<Sizing><Sliding/><Size><Mode>max</Mode><Window/></Size></Sizing><Sizable/>"
                           "<PopupWindow><Window/><Open/><Modal/><Url><![CDATA[http://127.0.0.1/a?b=1&c=2]]></Url>"
                           "<WinHandle/></PopupWindow><Action>open</Action></UICommand></UIUpdateCmd>");
    // Comparing the complete text of both commands also covers the members that were never set,
    // which checks on single fields would miss.
    TUIUpdateCmdXML back;
    read(back, xmlOf(cmd));
    EXPECT_EQ(xmlOf(back), xmlOf(cmd));
}

TEST(TUtilityRecords, GoldenXml)
{
    TEventsXML events;
    events.incomingRequests.set(2);
    TProgressXML progress;
    progress.cur.set(1);
    progress.tot.set(4);
    TTaskProgressXML task;
    task.name = "sync";
    TSecuredPageUrlXML page;
    page.securedPageUrl = "https://x/";
    THttpRequestXML request;
    request.method = "GET";
    request.timeout.set(30);
    TAddToLogXML log;
    log.logLevel = "INFO";
    log.log = "a < b";
    TPayloadField payload;
    payload = "x";
    TCommandField command;
    command = "Show";
    THandshakeXML handshake;
    TShowUIXML showUI;

    // The pointer to the common Leaf base lets unrelated record types share one table. The
    // literals also fix the defaults: a number never set is written as 0, as in NewFeatures, and a
    // text never set as an empty element, as in DestinationURL.
    struct Case { const TSerialXML::Leaf* record; const char* xml; };
    const Case cases[] = {
        {&events, "<Events><IncomingRequests>2</IncomingRequests><NewFeatures>0</NewFeatures></Events>"},
        {&progress, "<Progress><cur>1</cur><tot>4</tot></Progress>"},
        {&task, "<Progress><Progress>0</Progress><Total>0</Total><Name>sync</Name></Progress>"},
        {&page, "<SecuredPageUrlAndTimestampFilePath><SecuredPageUrl><![CDATA[https://x/]]></SecuredPageUrl>"
                "<TimestampFilePath/></SecuredPageUrlAndTimestampFilePath>"},
        {&request, "<HttpRequest><Method>GET</Method><DestinationURL/><Timeout>30</Timeout></HttpRequest>"},
        {&log, "<AddToLog><LogLevel>INFO</LogLevel><Source/><CurrentTime/><Log><![CDATA[a < b]]></Log></AddToLog>"},
        {&payload, "<Payload><![CDATA[x]]></Payload>"},
        {&command, "<Command>Show</Command>"},
        {&handshake, "<Handshake/>"},
        {&showUI, "<ShowUI/>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bodyOf(*c.record), c.xml);
    EXPECT_EQ(jsonOf(handshake), "\"Handshake\":{}");
}

TEST(TKeyValuePair, PairsAndKeys)
{
    TKeyValuePairList pairs;
    pairs.addCopy(TKeyValuePair("a", "1"));
    // The value contains the CDATA end mark itself. It has to be split over two sections, the
    // first ending after "x]]" and the second starting with ">y", and reading must join them into
    // one value again.
    pairs.addCopy(TKeyValuePair("b", "x]]>y"));
    EXPECT_EQ(bodyOf(pairs), "<Pairs><Pair><Key>a</Key><Value><![CDATA[1]]></Value></Pair>"
                             "<Pair><Key>b</Key><Value><![CDATA[x]]]]><![CDATA[>y]]></Value></Pair></Pairs>");
    TKeyValuePairList back;
    read(back, xmlOf(pairs));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.at(1).value.get(), "x]]>y");
    EXPECT_EQ(xmlOf(back), xmlOf(pairs));

    TKeyList keys;
    // The list has to be given its size first, since at(0) assigns to an element that must already
    // exist.
    keys.resize(1);
    keys.at(0) = "a";
    EXPECT_EQ(bodyOf(keys), "<Keys><Key>a</Key></Keys>");
}
