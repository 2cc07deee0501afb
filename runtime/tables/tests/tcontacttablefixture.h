/*
 * Moves contacts in and out of the contacts table as XML documents. A list or a single contact is
 * serialized into a TXMLDoc, which DbEntries or DbEntry stores, and load takes the same path
 * backwards. The helpers that write and read share the fixture's db, so a test first writes its
 * rows and then loads, saves or searches them. Search results come back as JSON text from page or
 * as bare IDs from idsOf.
 */
#pragma once
// The contacts table's tests: a user database and the steps they share.
#include "tables/tcontacttable.h"
#include "tuserdatabasefixture.h"
#include "xml/tcontactlist.h"
#include "xml/tjsonbuilder.h"
#include "xml/tsearchcontactfilterxml.h"
#include "xml/tserialxml.h"
#include "xml/tstatusentryxml.h"
#include "xml/txmldoc.h"

#include <string>
#include <vector>

inline void fill(TContact& contact, const std::string& id, const std::string& first, const std::string& last,
          const std::string& pri, const std::vector<std::string>& alts)
{
    // An empty id leaves contactID unset, which is not the same as setting it to an empty text.
    if (!id.empty())
        contact.contactID.set(id);
    contact.firstName = first;
    contact.lastName = last;
    contact.email.pri = pri;
    for (const std::string& alt : alts) {
        contact.email.alts.resize(1);
        contact.email.alts.at(contact.email.alts.size() - 1) = alt;
    }
}

class ContactsTable : public UserDatabaseTest
{
protected:
    // Writes the contacts as one set.
    bool writeSet(const TContactList& list)
    {
        TXMLDoc doc("");
        TSerialXML::toMessage(list, doc, "/");
        TContactTable::DbEntries set(db, "");
        return set.write(doc);
    }

    // Three contacts whose keys ("m", "B", "a") are out of their written
    // order, then Ann and Bob.
    bool writeKeysOutOfOrder()
    {
        TContactList list;
        // Sorted by bytes these keys give B, a, m; sorted without regard to case they give a, B,
        // m. The order of a result therefore shows which comparison was used.
        fill(list.addCopy(TContact()), "m", "Cy", "\"Quoted\"", "cy@x", {});
        fill(list.addCopy(TContact()), "B", "Di", "Gone", "di@x", {"d2@x"});
        fill(list.addCopy(TContact()), "a", "Ed", "Lee", "e@x", {"", "e3@x"});
        if (!writeSet(list))
            return false;
        writeAnnAndBob();
        // A failed ASSERT only returns from writeAnnAndBob, so the failure has to be asked for
        // here to become a false result.
        return !::testing::Test::HasFatalFailure();
    }

    void writeAnnAndBob()
    {
        TContactList list;
        fill(list.addCopy(TContact()), "100", "Ann", "Lee", "Ann@X.org", {"ann@home.net", "A.Lee@work.com"});
        fill(list.addCopy(TContact()), "200", "Bob", "Stone", "bob@y.org", {"bob@b.net"});
        ASSERT_TRUE(writeSet(list));
    }

    // Ann (contact 100) on the network, shared with and asking to share.
    static TStatusEntryXML annOnZorbel(const std::string& zorbelId)
    {
        TStatusEntryXML status;
        status.contactID = "100";
        status.zorbelID = zorbelId;
        status.onZorbel.set(true);
        status.localAccess.set(1);
        status.recvRequest.set(true);
        return status;
    }

    bool load(const std::string& id, TContact& contact)
    {
        TContactTable::DbEntry entry(db, 0, id);
        TXMLDoc doc("");
        // When nothing loads, contact keeps what the caller had in it.
        if (!entry.load(doc))
            return false;
        TSerialXML::fromMessage(contact, doc, "/");
        return true;
    }

    bool save(const TContact& contact, int keyIndex, const std::string& key)
    {
        TContactTable::DbEntry entry(db, keyIndex, key);
        TXMLDoc doc("");
        TSerialXML::toMessage(contact, doc, "/");
        return entry.save(doc);
    }

    // The page of a search as JSON, inside an object that already has a member.
    std::string page(const TSearchContactFilterXML& filter)
    {
        TJSONBuilder json;
        json.openObjectWithPair("Total", "2");
        TContactTable::DbEntries set(db, TContactTable::SearchFilter(filter));
        set.writeJson(json);
        json.closeObject();
        return json.str();
    }

    std::vector<std::string> idsOf(const TDatabase::Query& query)
    {
        TContactTable::DbEntries set(db, query);
        TXMLDoc doc("");
        set.read(doc);
        std::vector<std::string> ids;
        // The IDs are left in document order, unsorted, so a test can check the order the query
        // asked for.
        doc.getValues("/Contacts/Contact/ContactID", ids);
        return ids;
    }
};
