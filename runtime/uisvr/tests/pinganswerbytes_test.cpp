// The JSON ping's change lists byte for byte, from mark 0, over fixed
// contacts and spaces: texts that need escaping, deleted and remote
// records, spaces with and without rows in their child tables. The answers
// are kept in the wire corpus: however the ping reads its rows, it must
// write these bytes.
#include "uisessiontest.h"

#include "tables/tcontacttable.h"
#include "tables/tspacetable.h"
#include "twirecorpus.h"
#include "xml/tcontactlist.h"
#include "xml/tserialxml.h"
#include "xml/tspacexml.h"
#include "xml/ttimeslotxml.h"
#include "xml/txmldoc.h"

#include <cstdint>
#include <string>

namespace {
// Texts a JSON writer must escape or carry as they are.
const char* const kTexts[] = {
    "plain", "quote \" and backslash \\", "tab\tnew line\nreturn\r", "slash / and </script>",
    "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", "\x01\x1f control", "", "&amp; <b>tags</b> 'single'",
};
const int kTextCount = sizeof kTexts / sizeof kTexts[0];

class PingAnswerBytes : public UiSessionTest
{
protected:
    void addContacts()
    {
        TContactList list;
        for (int i = 0; i < 12; ++i) {
            TContact& contact = list.addCopy(TContact());
            contact.contactID.set(std::to_string(700000 + i));
            contact.firstName = kTexts[i % kTextCount];
            contact.lastName = std::string("Last") + kTexts[(i + 3) % kTextCount];
            contact.email.pri = "c" + std::to_string(i) + "@example.org";
            if (i % 3 == 0) {
                contact.email.alts.resize(1);
                contact.email.alts.at(0) = "alt" + std::to_string(i) + "@example.net";
            }
            if (i % 4 == 1)
                contact.srcID.set("src-" + std::to_string(i));
        }
        TXMLDoc doc("");
        TSerialXML::toMessage(list, doc, "/");
        ASSERT_TRUE(TContactTable::DbEntries(userId, "").write(doc));
        TContactTable::DbEntry(userId, 0, "700005").remove();
    }

    // A space of two participants; with children, every child table gets rows;
    // the first participant has that many conflicting slots, the second one fewer.
    void addSpace(const std::string& guid, int text, bool children, bool remote = false, int conflicts = 0)
    {
        TRemoteSpaceXML space(nullptr, TTimestamp::SECONDS);
        space.guid = guid;
        space.spaceID = "id-" + guid;
        space.summary = kTexts[text % kTextCount];
        space.location = kTexts[(text + 1) % kTextCount];
        space.meetingLength = "45";
        space.status.set(1);
        space.statusUpdateTime.setTime(TTimestamp(int64_t(1700000000) * 1000000));
        space.isRemote.set(remote);
        for (int p = 0; p < 2; ++p) {
            TSpaceXML::SpaceParticipant& participant =
                space.participants.addCopy(TSpaceXML::SpaceParticipant("", nullptr));
            participant.type.set(p == 0 ? PARTICIPANT_HOST : PARTICIPANT_BUDDY);
            participant.fullName = kTexts[(text + p + 2) % kTextCount];
            participant.email = "P" + std::to_string(p) + "-" + guid + "@Example.org";
            participant.zorbelId = "z" + std::to_string(p);
            participant.timeZone = "+0100";
            for (int c = 0; c < conflicts - p; ++c) {
                TTimeslotXML& busy = participant.conflictTimes.addCopy(TTimeslotXML("Timeslot", nullptr));
                busy.start.set(TTimestamp(int64_t(1700010000 + 3600 * c + 60 * p) * 1000000));
                busy.end.set(TTimestamp(int64_t(1700011800 + 3600 * c + 60 * p) * 1000000));
            }
            if (!children)
                continue;
            participant.resp.status.set(p + 1);
            participant.resp.timestamp.setTime(TTimestamp(int64_t(1700000100 + p) * 1000000));
            TTimeslotXML& suits = participant.resp.responseTimes.addCopy(TTimeslotXML("Timeslot", nullptr));
            suits.start.set(TTimestamp(int64_t(1700003600) * 1000000));
            suits.end.set(TTimestamp(int64_t(1700007200) * 1000000));
            TSpaceResponseComment& comment = participant.resp.comments.addCopy(TSpaceResponseComment("", nullptr));
            comment.timestamp.set(TTimestamp(int64_t(1700000200 + p) * 1000000));
            comment.msg = kTexts[(text + p + 4) % kTextCount];
        }
        if (children) {
            for (int s = 0; s < 2; ++s) {
                TTimeslotXML& slot = space.originalSpaceTimes.addCopy(TTimeslotXML("Timeslot", nullptr));
                slot.start.set(TTimestamp(int64_t(1700003600 + 7200 * s) * 1000000));
                slot.end.set(TTimestamp(int64_t(1700007200 + 7200 * s) * 1000000));
            }
        }
        TXMLDoc doc("");
        TSerialXML::toMessage(space, doc, "/");
        ASSERT_TRUE(TSpaceTable::DbEntry(userId, TSpaceTable::KEY_GUID, guid).save(doc));
    }

    // The answer's change lists since the mark (milliseconds): all of it
    // before the state that follows them.
    std::string pingResults(const std::string& tables, const std::string& mark = "0")
    {
        const std::string body = "<Ping><Timestamp>" + mark + "</Timestamp><Tables>" + tables + "</Tables></Ping>";
        EXPECT_EQ(server->ask(base + "/JSONPing", "POST", body), 200);
        const std::string text = server->last().getText();
        const std::string::size_type end = text.rfind("],\"State\":");
        EXPECT_NE(end, std::string::npos) << text;
        return end == std::string::npos ? text : text.substr(0, end + 1);
    }
};
}

TEST_F(PingAnswerBytes, ContactsAndSpacesWithoutChildRows)
{
    open("User0131");
    addContacts();
    for (int i = 0; i < 4; ++i)
        addSpace("bare-" + std::to_string(i), i, false);
    addSpace("bare-remote", 5, false, true);
    addSpace("bare-gone", 6, false);
    TSpaceTable::DbEntry(userId, TSpaceTable::KEY_GUID, "bare-gone").remove();
    EXPECT_TRUE(matchesWireCorpus("runtime", "JSONPing-contacts-bare-spaces.json",
                                  pingResults("<Table Name=\"Contacts\"/><Table Name=\"Spaces\"/>")));
}

TEST_F(PingAnswerBytes, SpacesWithRowsInEveryChildTable)
{
    open("User0132");
    addSpace("full-0", 0, true);
    addSpace("full-1", 3, false);
    addSpace("full-2", 5, true);
    // Saved again: its rows come after the others'.
    addSpace("full-0", 7, true);
    addSpace("full-gone", 2, true);
    TSpaceTable::DbEntry(userId, TSpaceTable::KEY_GUID, "full-gone").remove();
    EXPECT_TRUE(matchesWireCorpus("runtime", "JSONPing-spaces-with-children.json",
                                  pingResults("<Table Name=\"Spaces\"/>")));
}

TEST_F(PingAnswerBytes, SpacesWithConflictTimesFromTheStartAndSinceAMark)
{
    open("User0133");
    addSpace("clash-0", 1, true, false, 2);
    addSpace("clash-1", 4, false, false, 1);
    addSpace("clash-2", 6, true, false, 3);
    addSpace("clash-3", 0, false);
    EXPECT_TRUE(matchesWireCorpus("runtime", "JSONPing-spaces-with-conflicts.json",
                                  pingResults("<Table Name=\"Spaces\"/>")));
    // Saved again after the mark: the one space whose rows changed since,
    // its participants' conflicts with it.
    const int64_t mark = TTimestamp().getTime() / 1000;
    ASSERT_TRUE(waitUntil([&] { return TTimestamp().getTime() / 1000 > mark; }));
    addSpace("clash-2", 3, true, false, 2);
    EXPECT_TRUE(matchesWireCorpus("runtime", "JSONPing-spaces-with-conflicts-since-mark.json",
                                  pingResults("<Table Name=\"Spaces\"/>", std::to_string(mark))));
}

TEST_F(PingAnswerBytes, ContactsBesideSpacesWithChildRowsConflictsAndDeletions)
{
    // Both lists from the start of time are read beside each other; the
    // spaces' rows change hands between spaces at several places.
    open("User0134");
    addContacts();
    for (int i = 0; i < 7; ++i)
        addSpace("mix-" + std::to_string(i), i, i % 2 == 0, i == 3, i % 3);
    addSpace("mix-1", 6, true, false, 2);
    addSpace("mix-gone", 2, true);
    TSpaceTable::DbEntry(userId, TSpaceTable::KEY_GUID, "mix-gone").remove();
    addSpace("mix-5", 4, false);
    EXPECT_TRUE(matchesWireCorpus("runtime", "JSONPing-contacts-beside-spaces.json",
                                  pingResults("<Table Name=\"Contacts\"/><Table Name=\"Spaces\"/>")));
}
