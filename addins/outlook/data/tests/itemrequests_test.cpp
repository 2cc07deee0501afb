/*
 * Checks which requests contacts and appointments cause, and what records they make, by running
 * them against a scripted runtime that keeps what it receives. A contact is tried on two paths, as
 * a row of the folder's table and as an item of the object model, because the two treat bad
 * addresses, short ids and middle names differently. Each test puts items into the mailbox with
 * the driver, wraps them, calls Add or Update and then compares what sent() returns. As sent()
 * hands out each request once, every call to it also sets the starting point for the next check.
 */
#include "data/mapicontact.h"
#include "data/outlookappointment.h"
#include "data/outlookcontact.h"
#include "platform/tests/mailboxfixture.h"

#include "client/tcliruntimeaddin.h"
#include "platform/fileapplication.h"
#include "platform/hostuiloop.h"
#include "platform/tdataprotection.h"
#include "platform/tnamedlock.h"
#include "platform/tregistrystore.h"

#include "../../client/tests/scriptedclientruntime.h"

#include <strings.h>

namespace wexmar {
namespace {

using Contact = MailboxDriver::Contact;

// Fills at most the three address slots a contact has; further addresses are ignored, and with
// fewer the remaining slots stay empty.
Contact contact(const std::string& first, const std::string& last, std::vector<std::string> emails,
                const std::string& zorbelId = "")
{
    Contact c;
    c.firstName = first;
    c.lastName = last;
    for (size_t n = 0; n < emails.size() && n < 3; ++n)
        c.emails[n].address = emails[n];
    c.zorbelId = zorbelId;
    return c;
}

// An address of type EX is a directory path and not an internet address, so the display name is
// the one place in this contact where an internet address can be found.
Contact exchange(const std::string& displayName)
{
    Contact c = contact("Ann", "Lee", {});
    c.emails[0] = {"EX", "/o=Org/ou=Site/cn=Recipients/cn=ann", displayName};
    return c;
}

Contact withMiddle(Contact c, const std::string& middle)
{
    c.middleName = middle;
    return c;
}

// Items reach the runtime as the tests' runtime records them; the client
// logs in with a stored account.
class ItemRequests : public MailboxFixture
{
protected:
    void SetUp() override
    {
        MailboxFixture::SetUp();
        // The account has to be stored before the next line makes the client, which logs in with
        // it.
        ASSERT_TRUE(test::storeAccount(folder));
        link = std::make_unique<test::ClientOfScriptedRuntime>();
        ASSERT_TRUE(link->ready());
        runtimeClient = link->client.get();
        runtime = &link->runtime;
        application = std::make_unique<FileApplication>(path, loop);
    }
    void TearDown() override
    {
        // Ends the client and its runtime. The plain pointers runtimeClient and runtime point into
        // link, so neither may be used from here on.
        link.reset();
        ::unsetenv(TDataProtection::kRootVariable);
        MailboxFixture::TearDown();
    }

    // The request types sent since the last call, without the log-in and
    // the session part.
    std::vector<std::string> sent()
    {
        std::vector<std::string> out;
        const auto all = runtime->requests();
        // Starts behind the requests that earlier calls returned, so a test sees only what its
        // latest step caused.
        for (size_t i = seen; i < all.size(); ++i) {
            TXMLDoc doc("x");
            // The length is one more than the text's size, to take in the terminating zero.
            doc.fromBuffer(all[i].c_str(), static_cast<int>(all[i].size()) + 1);
            const std::string type = doc.getAttribute("/TMsg/TReq", "Type");
            if (type != "/Login")
                out.push_back(type.substr(type.find('/', std::string("/Session/").size())) + " " +
                              doc.getAttribute("/TMsg/TReq", "Method"));
        }
        seen = all.size();
        return out;
    }

    // The contact as a row of the Contacts folder's table.
    std::unique_ptr<MAPIContact> row(const std::string& entryId)
    {
        // The tags for the id and the three addresses must be resolved from the item's properties
        // before SetColumns below can name them as columns.
        EXPECT_TRUE(tags.Resolve(application->GetSession().GetItemFromID(entryId)->Properties()));
        std::shared_ptr<MailFolder> contacts;
        application->GetSession().GetDefaultFolder(MailFolder::Contacts, contacts);
        auto table = contacts->GetContentsTable();
        table->SetColumns({PR_ENTRYID, PR_INSTANCE_KEY, PR_CREATION_TIME, PR_LAST_MODIFICATION_TIME, tags.zorbelId,
                           tags.email[0], tags.email[1], tags.email[2], PR_GIVEN_NAME_W, PR_SURNAME_W});
        std::vector<ContentsTable::Row> rows;
        // The largest test here puts 15 contacts into the folder, well below the 100 rows asked
        // for.
        table->QueryRows(100, rows);
        for (const auto& r : rows) {
            auto item = std::make_unique<MAPIContact>(getLogger("addin.test"), tags, runtimeClient);
            // Entry ids are compared without regard to case. A row that cannot be read is passed
            // over, and null is returned when none matches.
            if (item->FromRow(r) == S_OK_RESULT && ::strcasecmp(item->GetEntryId().c_str(), entryId.c_str()) == 0)
                return item;
        }
        return nullptr;
    }
    std::unique_ptr<OutlookContact> item(const std::string& entryId)
    {
        return std::make_unique<OutlookContact>(*application, application->GetSession().GetItemFromID(entryId),
                                                runtimeClient);
    }

    test::PrivateRuntimeDir dir;
    std::unique_ptr<test::ClientOfScriptedRuntime> link;
    test::ScriptedRuntime* runtime = nullptr;
    TCliRuntimeAddin* runtimeClient = nullptr;
    HostUiLoop loop;
    std::unique_ptr<FileApplication> application;
    // Filled by row(). A test that does not call it works with the tags as constructed.
    PropertyTagSet tags;
    // Index of the first request that sent() has not yet returned.
    size_t seen = 0;
};

// Puts a comma between entries and none at the ends: b and c give "b,c", an empty list gives "".
std::string joined(const TSerialXML::List<TSerialXML::String>& list)
{
    std::string out;
    for (size_t i = 0; i < list.size(); ++i)
        out += (i ? "," : "") + list.at(i).get();
    return out;
}

TEST_F(ItemRequests, ContactRecordsAndRequestsOfBothPaths)
{
    const std::string add = "/Contacts/AddIn POST";
    const std::string link = "/Contacts/AddIn/UpdateSrc POST";
    struct Case
    {
        const char* name;
        Contact contact;
        // True takes the path through OutlookContact, false the one through MAPIContact. In the
        // next line an empty pri also means that no record is expected to be filled.
        bool objectModel;
        std::string pri, alts, first, last, contactId;
        std::string request;  // what Add sends; "" nothing
    };
    const std::vector<Case> cases = {
        {"invalid first address, rows", contact("Ann", "Lee", {" ", "b@x.com", "c@x.com"}), false, "b@x.com",
         "c@x.com", "Ann", "Lee", "", add},
        {"invalid first address, items", contact("Ann", "Lee", {" ", "b@x.com", "c@x.com"}), true, " ",
         "b@x.com,c@x.com", "Ann", "Lee", "", ""},
        {"one-character id, rows", contact("Ann", "Lee", {"a@x.com"}, "7"), false, "a@x.com", "", "Ann", "Lee", "",
         add},
        {"one-character id, items", contact("Ann", "Lee", {"a@x.com"}, "7"), true, "a@x.com", "", "Ann", "Lee", "7",
         link},
        {"longer id, rows", contact("Ann", "Lee", {"a@x.com"}, "42"), false, "a@x.com", "", "Ann", "Lee", "", link},
        {"address in parentheses", exchange("Ann Lee (ann@x.com)"), true, "ann@x.com", "", "Ann", "Lee", "", add},
        {"display name without parentheses", exchange("ann@x.com"), true, "ann@x.com", "", "Ann", "Lee", "", add},
        {"closing parenthesis first", exchange("x) ann@x.com (y"), true, "x) ann@x.com (y", "", "Ann", "Lee", "",
         ""},
        {"middle name", withMiddle(contact("Ann", "Lee", {"a@x.com"}), "Marie"), true, "a@x.com", "", "Ann Marie",
         "Lee", "", add},
        {"middle name without first name", withMiddle(contact("", "Lee", {"a@x.com"}), "Marie"), true, "a@x.com",
         "", " Marie", "Lee", "", add},
        {"line feeds, rows", contact("An\nn", "Lee\r\n", {"a@x.com"}), false, "a@x.com", "", "Ann", "Lee\r", "",
         add},
        {"line feeds, items", withMiddle(contact("An\nn", "Lee\r\n", {"a@x.com"}), "M\nM"), true, "a@x.com", "",
         "Ann MM", "Lee\r", "", add},
        {"second address as primary, items", contact("Ann", "Lee", {"", "b@x.com", "b@x.com"}), true, "b@x.com", "",
         "Ann", "Lee", "", add},
        {"another case is another address", contact("Ann", "Lee", {"", "b@x.com", "B@x.com"}), true, "b@x.com",
         "B@x.com", "Ann", "Lee", "", add},
        {"no address, items", contact("Ann", "Lee", {}), true, "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one mailbox, so the contacts pile up and each is found again by its own
        // id.
        const std::string id = driver->addContact(c.contact);
        TContact record;
        bool filled = false;
        std::string srcId;
        if (c.objectModel) {
            auto wrapper = item(id);
            filled = wrapper->toXML(record);
            srcId = wrapper->GetSrcId();
            // Add reports success also where the case expects no request: having nothing to send
            // is not a failure.
            EXPECT_TRUE(wrapper->Add());
        } else {
            auto read = row(id);
            ASSERT_TRUE(read);
            filled = read->ToRecord(record) == S_OK_RESULT;
            srcId = read->GetEntryId();
            EXPECT_EQ(S_OK_RESULT, read->Add());
        }
        EXPECT_EQ(filled, !c.pri.empty());
        EXPECT_EQ(record.email.pri.get(), c.pri);
        EXPECT_EQ(joined(record.email.alts), c.alts);
        EXPECT_EQ(record.firstName.get(), c.first);
        EXPECT_EQ(record.lastName.get(), c.last);
        // An absent id and an empty one compare alike here; "7" is expected from the item path
        // only.
        EXPECT_EQ(record.contactID.isPresent() ? record.contactID.get() : "", c.contactId);
        EXPECT_EQ(record.srcID.isPresent(), filled);
        if (filled) {
            EXPECT_EQ(record.srcID.get(), srcId);
        }
        // Must run in every round even when nothing is expected, since it moves the mark past this
        // case's requests.
        EXPECT_EQ(sent(), c.request.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.request});
    }
}

// An update of a contact that has lost its addresses turns into a DELETE under its source id, and
// still counts as success.
TEST_F(ItemRequests, AContactWithoutAddressIsDeletedOnUpdate)
{
    const std::string id = driver->addContact(contact("Ann", "Lee", {}));
    auto wrapper = item(id);
    EXPECT_TRUE(wrapper->Update());
    EXPECT_EQ(sent(), std::vector<std::string>{"/Contacts/AddIn/" + wrapper->GetSrcId() + "/Contact DELETE"});
}

TEST_F(ItemRequests, ARecordGivesARowAtMostThreeAddresses)
{
    TContact record;
    record.email.pri.set("a@x.com");
    for (const char* alt : {"b@x.com", "c@x.com", "d@x.com"}) {
        record.email.alts.resize(1);
        record.email.alts.at(record.email.alts.size() - 1).set(alt);
    }
    record.srcID.set("00ab");
    record.contactID.set("42");
    MAPIContact read(getLogger("addin.test"), tags, runtimeClient);
    EXPECT_EQ(S_OK_RESULT, read.FromRecord(record));
    EXPECT_EQ(read.GetEmail1(), "a@x.com");
    EXPECT_EQ(read.GetEmail2(), "b@x.com");
    EXPECT_EQ(read.GetEmail3(), "c@x.com");
    EXPECT_EQ(read.GetEntryId(), "00ab");
    EXPECT_EQ(read.GetUniqueId(), "42");
}

}
}

namespace wexmar {
namespace {

TEST_F(ItemRequests, AppointmentsThatEndedBeforeThisWeekAreDeletedNotSent)
{
    // Wednesday 16 December 2026, 10:00 in Central Europe.
    driver->setZone(centralEurope());
    // The week began on Sunday 13 December at local midnight, which is 23:00 UTC on the 12th. The
    // past item ended at 10:00 UTC on the 12th, before that. The current one ended at 07:00 UTC on
    // the 13th: over by now, but inside the week, so it is still sent.
    driver->setClock(at(2026, 12, 16, 9));
    MailboxDriver::Appointment past;
    past.subject = "past";
    past.startUtc = at(2026, 12, 12, 9);
    past.endUtc = at(2026, 12, 12, 10);
    MailboxDriver::Appointment current = past;
    current.subject = "current";
    current.startUtc = at(2026, 12, 13, 6);
    current.endUtc = at(2026, 12, 13, 7);
    const std::string pastId = driver->addAppointment(past);
    const std::string currentId = driver->addAppointment(current);
    client = std::make_unique<FileMailClient>(path);
    // Looks the item up anew on each call, so nothing kept in one wrapper can help the next; the
    // uid has to come out the same from the item alone.
    const auto wrap = [&](const std::string& id) {
        return std::make_unique<OutlookAppointment>(application->GetSession().GetItemFromID(id), client->clock(),
                                                    runtimeClient);
    };

    EXPECT_TRUE(wrap(pastId)->Add(false));
    // Add succeeds without a request for the past item, whereas Update below asks the runtime to
    // delete it.
    EXPECT_EQ(sent(), std::vector<std::string>{});
    const std::string pastUid = wrap(pastId)->GetItemUid();
    EXPECT_TRUE(wrap(pastId)->Update(false));
    EXPECT_EQ(sent(), std::vector<std::string>{"/CalendarEvents/" + pastUid + " DELETE"});

    EXPECT_TRUE(wrap(currentId)->Add(true));
    EXPECT_TRUE(wrap(currentId)->Update(false));
    const std::string uid = wrap(currentId)->GetItemUid();
    EXPECT_EQ(uid.size(), 2 * (40 + 16u)) << "a global object id made from the entry id";
    // Both requests are collected by one call, so their order is checked as well.
    EXPECT_EQ(sent(), (std::vector<std::string>{"/CalendarEvents POST", "/CalendarEvents/" + uid + " PUT"}));
}

}
}
