/*
 * Pins the XML of registration, login, grouping, option, token and version records, the JSON of
 * the group totals, and the expiry and reminder rules of the upgrade record. The text tests
 * compare with literals. The upgrade tests pass in a fixed current time, so the limits can be
 * checked to the second. The expiry test also captures a logger, because an expired version is
 * reported there as a warning.
 */
#include "tlogcapture.h"
#include "recordtext.h"
#include "xml/tgroupingxml.h"
#include "xml/tgroupmemberxml.h"
#include "xml/tgroupsandtotalsxml.h"
#include "xml/tloginxml.h"
#include "xml/tregistrationxml.h"
#include "xml/tupgradeinfoxml.h"
#include "xml/tuserupgraderesponsexml.h"
#include "xml/tzorbeloption.h"
#include "xml/tzorbeltokenfield.h"
#include "xml/tzorbelversionfield.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace recordtext;

TEST(TRegistrationXML, GoldenXmlAndRoundTrip)
{
    TRegistrationXML registration;
    // The ampersand checks that plain text is escaped on writing and restored on reading.
    registration.account.pwd = "p&w";
    registration.account.firstName = "Ann";
    registration.account.email.pri = "Ann@X.org";
    // The first name goes into the account and the last name into the profile, so a mix-up of the
    // two blocks would show in the text.
    registration.profile.lastName = "Lee";
    registration.profile.work.tel.cell = "555";
    registration.profile.work.title = "Boss";
    registration.profile.work.org.orgName = "Acme";
    // Only the home address gets a country; the empty CTRY under WORK shows that the two addresses
    // are separate.
    registration.profile.home.adr.ctry = "NZ";
    // Blocks in which nothing was set are written with their empty elements. HOME has no TITLE or
    // ORG, unlike WORK.
    EXPECT_EQ(bodyOf(registration),
              "<Registration><Account><Pwd>p&amp;w</Pwd><FirstName>Ann</FirstName><LastName/>"
              "<Email><Pri>ann@x.org</Pri><Alts/></Email></Account>"
              "<Profile><FirstName/><LastName>Lee</LastName>"
              "<WORK><TEL><VOICE/><FAX/><MSG/><CELL>555</CELL></TEL>"
              "<ADR><EXTADD/><STREET/><LOCALITY/><REGION/><PCODE/><CTRY/></ADR>"
              "<TITLE>Boss</TITLE><ORG><ORGNAME>Acme</ORGNAME><ORGUNIT/></ORG></WORK>"
              "<HOME><TEL><VOICE/><FAX/><MSG/><CELL/></TEL>"
              "<ADR><EXTADD/><STREET/><LOCALITY/><REGION/><PCODE/><CTRY>NZ</CTRY></ADR></HOME>"
              "</Profile></Registration>");
    TRegistrationXML back;
    read(back, xmlOf(registration));
    EXPECT_EQ(xmlOf(back), xmlOf(registration));
}

TEST(TAccountRecords, SmallRecordsGolden)
{
    TLoginXML login;
    login.pwd = "x";
    login.email = "A@B.c";
    TGroupMemberXML member;
    member.groupID.set(3);
    member.contactID = "9";
    TGroupingXML grouping;
    grouping.moveTo.contacts.contactID = "9";
    grouping.moveTo.newGroup = "Friends";
    TZorbelOption options;
    options.general.runAtStartup.set(true);
    TUserUpgradeResponseXML answer;
    answer.now.set(true);
    TZorbelTokenField token;
    token = "abc";
    TZorbelVersionField version;
    version = "1.2";

    // Pointers to the common base Leaf let records of different types share one loop. The records
    // are locals of this test and outlive the table.
    struct Case { const TSerialXML::Leaf* record; const char* xml; };
    const Case cases[] = {
        {&login, "<Login><Pwd>x</Pwd><Email>a@b.c</Email></Login>"},
        {&member, "<GroupMember><GroupID>3</GroupID><ContactID>9</ContactID></GroupMember>"},
        {&grouping, "<Grouping><MoveTo><Contacts><ContactID>9</ContactID></Contacts>"
                    "<NewGroup>Friends</NewGroup></MoveTo></Grouping>"},
        {&options, "<Options><General><RunAtStartup>True</RunAtStartup></General></Options>"},
        {&answer, "<UserUpgradeResposne><NOW>True</NOW></UserUpgradeResposne>"},
        {&token, "<ZorbelToken>abc</ZorbelToken>"},
        {&version, "<ZorbelVersion>1.2</ZorbelVersion>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bodyOf(*c.record), c.xml);
}

TEST(TGroupsAndTotalsXML, JsonIsOneObject)
{
    TGroupsAndTotalsXML totals;
    totals.groups.resize(1);
    // The quotes in the name have to be escaped in the JSON text.
    totals.groups.at(0).name = "Team \"A\"";
    totals.groups.at(0).groupID.set(4);
    totals.groups.at(0).numContacts.set(2);
    totals.total.set(10);
    totals.ungrouped.set(8);
    const std::string json = jsonOf(totals);
    // This record brings its own outer braces, so its text is parsed below as it stands. The
    // numbers are written as quoted strings.
    EXPECT_EQ(json, "{\"GroupsAndTotals\":{\"Groups\":[{\"Group\":{\"Name\":\"Team \\\"A\\\"\",\"GroupID\":\"4\","
                    "\"NumContacts\":\"2\"}}],\"Total\":\"10\",\"Ungrouped\":\"8\"}}");
    EXPECT_TRUE(nlohmann::json::accept(json));
    TGroupsAndTotalsXML back;
    read(back, xmlOf(totals));
    EXPECT_EQ(xmlOf(back), xmlOf(totals));
}

TEST(TUpgradeInfoXML, ExpiryAtTheSecond)
{
    const int64_t now = 1700000000;
    TUpgradeInfoXML info;
    info.currentExpireDate.set(static_cast<int32_t>(now - 1));
    EXPECT_FALSE(info.isExpired(now));  // the version does not expire at all
    // From here on the expiry date counts; before, a date one second in the past had no effect.
    info.currentWillExpire.set(true);
    info.currentExpireDate.set(static_cast<int32_t>(now));
    // The capture starts here, so the first check above is not recorded.
    TLogCapture warnings("Zorbel.RT.UPGR");
    // The limit is strict: in the expiry second itself the version still counts as valid, and one
    // second later it has expired.
    EXPECT_FALSE(info.isExpired(now));
    EXPECT_TRUE(warnings.lines().empty());
    info.currentExpireDate.set(static_cast<int32_t>(now - 1));
    EXPECT_TRUE(info.isExpired(now));
    ASSERT_EQ(warnings.lines().size(), 1u);
    EXPECT_EQ(warnings.lines()[0].level + " " + warnings.lines()[0].text, "WARN current version has expired.");
    // Being expired is enough to end the quiet, as newVersion was not set in this test.
    EXPECT_FALSE(info.isQuiet(now));
}

TEST(TUpgradeInfoXML, NagEveryThreeDays)
{
    const int64_t now = 1700000000;
    TUpgradeInfoXML info;
    // Three days are 3 * 86400 = 259200 seconds, so this last reminder lies one second beyond the
    // limit.
    info.lastNag.set(static_cast<int32_t>(now - 259201));
    EXPECT_FALSE(info.isNagDue(now));  // no new version
    EXPECT_TRUE(info.isQuiet(now));
    // The same reminder time becomes due once a new version is known, and a due reminder means the
    // record is not quiet.
    info.newVersion.set(true);
    EXPECT_TRUE(info.isNagDue(now));
    EXPECT_FALSE(info.isQuiet(now));
    // Exactly three days is not yet due, so this limit is strict as well.
    info.lastNag.set(static_cast<int32_t>(now - 259200));
    EXPECT_FALSE(info.isNagDue(now));
    EXPECT_TRUE(info.isQuiet(now));
    // isQuiet is called without a time here, so the last reminder is taken from the real clock
    // instead of the fixed now.
    info.lastNag.set(static_cast<int32_t>(TTimestamp().getSeconds()));
    EXPECT_TRUE(info.isQuiet());
}
