/*
 * Exercises the storing and loading of XML records, singly through TXMLDbEntry and as filtered
 * sets through TXMLDbEntries, against a database in the test's own directory. The fixture points
 * the shared adapter registry at its manager, registers both schemas and adds a "Note" adapter
 * whose extra field carries the child rows in NoteItems, so saving, loading or removing a note
 * touches two tables. The tests build XML text, save it, then read it back through the same
 * classes or count rows in the plain tables. The last test uses no database and compares reading
 * child texts in one pass with looking up one path per column.
 */
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_table.h"
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "database/txmldbadapter_fields.h"
#include "database/txmldbentries.h"
#include "database/txmldbentry.h"
#include "tnotesschema.h"
#include "tstorefixture.h"
#include "xml/txmldoc.h"

#include <stdexcept>

namespace {

using DB = TDatabase;

const char* kDb = "u";

const NotesSchema& notesSchema()
{
    return schemaOf<NotesSchema>();
}

const ItemsSchema& itemsSchema()
{
    return schemaOf<ItemsSchema>();
}

class RecordStore : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // The registry is reached through a static call and keeps a raw pointer to this test's
        // manager, so the pointer is set before an adapter is registered or looked up.
        TXMLDbAdapter::getRegistry().setDbMgr(mgr.get());
        mgr->registerSchema(kDb, notesSchema());
        mgr->registerSchema(kDb, itemsSchema());
        auto adapter = std::make_shared<TXMLDbAdapter>(notesSchema(), "Note");
        adapter->addField(std::make_shared<ItemsField>(mgr.get(), kDb));
        // Only this adapter is registered by hand, because it needs the extra field; the registry
        // supplies the one for NoteItems when it is first asked for.
        TXMLDbAdapter::getRegistry().registerAdapter(kDb, adapter);
    }
    void TearDown() override
    {
        // The registry must let go of the manager before the base class destroys it, or it would
        // keep a dangling pointer into the next test.
        TXMLDbAdapter::getRegistry().setDbMgr(nullptr);
        StoreTest::TearDown();
    }

    static std::unique_ptr<TXMLDoc> parse(const std::string& text)
    {
        auto doc = std::make_unique<TXMLDoc>();
        doc->fromBuffer(text.c_str(), int(text.size()));
        return doc;
    }

    // The arguments are pasted in as XML text, so callers escape them. The default gives one child
    // row, "<Items/>" an empty list, and "" no list element at all, which means something
    // different when saving.
    static std::string note(const std::string& key, const std::string& title, const std::string& count,
                            const std::string& items = "<Items><Item><Text>one</Text></Item></Items>")
    {
        return "<Note><Key>" + key + "</Key><Title>" + title + "</Title><Body>b</Body><Count>" + count +
               "</Count>" + items + "</Note>";
    }

    bool save(const std::string& xml)
    {
        auto doc = parse(xml);
        TXMLDbEntry entry(mgr.get(), kDb, "Notes", "Note", doc->getValue("/Note/Key"));
        return entry.save(*doc);
    }

    // Counts in the table itself, without an adapter, so rows marked as deleted are included
    // unless the condition says deleted=0.
    int rows(const std::string& table, const std::string& condition = "")
    {
        DB::Table plain(mgr.get(), kDb, table);
        return plain.countAll(DB::Condition(condition));
    }

    // The order by Key makes positions such as Note[1] predictable; the mode decides what write()
    // may do to the rows the condition matches.
    TXMLDbEntries notes(int mode, const std::string& condition = "")
    {
        return TXMLDbEntries(mgr.get(), kDb, "Notes", "Note", "Notes", DB::Query(DB::Condition(condition), "Key"),
                             mode);
    }
};

TEST_F(RecordStore, RecordWithChildRowsRoundTripsAndTextStaysExact)
{
    const std::string key = "k'1|&amp;";
    const std::string title = "it's | &amp; &lt;b&gt; Grüße ĳ";
    ASSERT_TRUE(save("<Note><Key>" + key + "</Key><Title>" + title +
                     "</Title><Body>a&lt;b&gt;&amp;c</Body><Count>-5</Count><Items>"
                     "<Item><Text>one &amp; ü</Text></Item><Item><Text>two's|</Text></Item></Items></Note>"));

    // The key is given as plain text: "k'1|&amp;amp;" in the XML above is stored decoded. Its
    // apostrophe must also survive being placed in a filter.
    TXMLDbEntry entry(mgr.get(), kDb, "Notes", "Note", "k'1|&");
    EXPECT_TRUE(entry.exists());
    TXMLDoc loaded;
    ASSERT_TRUE(entry.load(loaded));
    EXPECT_EQ(loaded.getValue("/Note/Key"), "k'1|&");
    EXPECT_EQ(loaded.getValue("/Note/Title"), "it's | & <b> Grüße ĳ");
    EXPECT_EQ(loaded.getValue("/Note/Body"), "a<b>&c");
    EXPECT_EQ(loaded.getValue("/Note/Count"), "-5");
    EXPECT_EQ(loaded.count("/Note/lastmod"), 0);
    EXPECT_EQ(loaded.count("/Note/Items/Item"), 2);
    EXPECT_EQ(loaded.getValue("/Note/Items/Item[1]/Text"), "one & ü");
    EXPECT_EQ(loaded.getValue("/Note/Items/Item[2]/Text"), "two's|");
    // A child row holds its master's key in its Key column, but the loaded item does not repeat
    // it.
    EXPECT_EQ(loaded.count("/Note/Items/Item/Key"), 0);

    TXMLDoc list;
    auto all = notes(TXMLDbEntries::READ_ONLY);
    ASSERT_TRUE(all.read(list));
    EXPECT_EQ(list.count("/Notes/Note"), 1);
    EXPECT_EQ(list.getValue("/Notes/Note[1]/Items/Item[2]/Text"), "two's|");
    // The same set object is counted again after the removal below, so count() has to ask the
    // database each time instead of remembering the 1.
    EXPECT_EQ(all.count(), 1);

    entry.remove();
    EXPECT_FALSE(entry.exists());
    TXMLDoc untouched;
    // A root of its own makes it visible that a failed load leaves the document as it was.
    untouched.reset("Before");
    EXPECT_FALSE(entry.load(untouched));
    EXPECT_EQ(untouched.rootName(), "Before");
    EXPECT_EQ(rows("NoteItems"), 0);
    // Soft-deleted: still stored, no longer counted.
    EXPECT_EQ(rows("Notes"), 1);
    EXPECT_EQ(all.count(), 0);
}

TEST_F(RecordStore, SavingUpdatesOrRevivesAndChildListsFollowTheRecord)
{
    ASSERT_TRUE(save(note("a", "first", "1")));
    // Saving the key a second time updates the row, and the new list replaces the old one: 2 child
    // rows, not 1 + 2 = 3.
    ASSERT_TRUE(save(note("a", "second", "2",
                          "<Items><Item><Text>x</Text></Item><Item><Text>y</Text></Item></Items>")));
    EXPECT_EQ(rows("Notes"), 1);
    EXPECT_EQ(rows("NoteItems", "Key='a'"), 2);
    // Without the list element the child rows stay; an empty one clears them.
    ASSERT_TRUE(save(note("a", "third", "3", "")));
    EXPECT_EQ(rows("NoteItems", "Key='a'"), 2);
    ASSERT_TRUE(save(note("a", "fourth", "4", "<Items/>")));
    EXPECT_EQ(rows("NoteItems", "Key='a'"), 0);

    // The removed row is still in the table, so the next save has to take it up again; its single
    // item comes from the default list of note().
    TXMLDbEntry(mgr.get(), kDb, "Notes", "Note", "a").remove();
    ASSERT_TRUE(save(note("a", "back", "5")));
    TXMLDoc loaded;
    ASSERT_TRUE(TXMLDbEntry(mgr.get(), kDb, "Notes", "Note", "a").load(loaded));
    EXPECT_EQ(loaded.getValue("/Note/Title"), "back");
    EXPECT_EQ(loaded.count("/Note/Items/Item"), 1);
}

TEST_F(RecordStore, ARecordThatCannotBeStoredChangesNothing)
{
    ASSERT_TRUE(save(note("a", "kept", "1")));
    // None of these is a whole integer: empty, a letter, a fraction, and a number followed by more
    // text. Each record also brings an empty list, which would clear the child row if any part of
    // the failed save were kept.
    for (const char* count : {"", "x", "1.5", "1; DROP TABLE Notes"})
        EXPECT_FALSE(save(note("a", "lost", count, "<Items/>"))) << count;
    TXMLDoc loaded;
    ASSERT_TRUE(TXMLDbEntry(mgr.get(), kDb, "Notes", "Note", "a").load(loaded));
    EXPECT_EQ(loaded.getValue("/Note/Title"), "kept");
    EXPECT_EQ(rows("NoteItems", "Key='a'"), 1);

    // A record whose master key is missing asserts before anything is kept.
    auto keyless = parse("<Note><Title>t</Title><Count>1</Count><Items/></Note>");
    TXMLDbEntry entry(mgr.get(), kDb, "Notes", "Note", "");
    EXPECT_THROW(entry.save(*keyless), std::runtime_error);
    EXPECT_EQ(rows("Notes"), 1);
}

TEST_F(RecordStore, RecordSetsReplaceMergeAndNeverClearAWholeTable)
{
    ASSERT_TRUE(save(note("a", "t", "1")));
    ASSERT_TRUE(save(note("b", "t", "2")));
    ASSERT_TRUE(save(note("c", "other", "3")));

    auto list = parse("<Notes>" + note("d", "t", "4") + note("e", "t", "5") + "</Notes>");
    // A read-only set accepts the write and returns true but stores nothing, so the count stays at
    // a, b and c.
    auto readOnly = notes(TXMLDbEntries::READ_ONLY, "Title='t'");
    EXPECT_TRUE(readOnly.write(*list));
    EXPECT_EQ(rows("Notes", "deleted=0"), 3);

    // The first record is valid and the second is not. Neither may the valid one be stored nor the
    // matching rows a and b be removed, which leaves the count at 2.
    auto bad = parse("<Notes>" + note("d", "t", "4") + note("e", "t", "five") + "</Notes>");
    auto replace = notes(TXMLDbEntries::REPLACE, "Title='t'");
    EXPECT_FALSE(replace.write(*bad));
    EXPECT_EQ(replace.count(), 2);

    // Replacing removes what the condition matches, a and b, and stores d and e. The note c has
    // another title, lies outside the condition and stays.
    ASSERT_TRUE(replace.write(*list));
    TXMLDoc read;
    replace.read(read);
    EXPECT_EQ(read.count("/Notes/Note"), 2);
    EXPECT_EQ(read.getValue("/Notes/Note[1]/Key"), "d");
    EXPECT_EQ(read.getValue("/Notes/Note[2]/Items/Item/Text"), "one");
    EXPECT_EQ(rows("Notes", "Key='c' AND deleted=0"), 1);
    // Reading twice does not pile filters onto the set's own query.
    replace.read(read);
    EXPECT_EQ(replace.getQuery().condition().text(), "Title='t'");

    auto merge = notes(TXMLDbEntries::MERGE);
    // Merging removes nothing: a comes back beside c, d and e, which makes 4.
    ASSERT_TRUE(merge.write(*parse("<Notes>" + note("a", "t", "9") + "</Notes>")));
    EXPECT_EQ(merge.count(), 4);
    // Without a condition neither an empty list nor remove() may clear the table; an empty filter
    // is not taken to mean every row.
    auto everything = notes(TXMLDbEntries::REPLACE);
    ASSERT_TRUE(everything.write(*parse("<Notes/>")));
    everything.remove();
    EXPECT_EQ(everything.count(), 4);

    // Matches a with 9 and e with 5, but not d with exactly 4; removing them leaves c and d.
    everything.setCondition("Count>4");
    EXPECT_EQ(everything.count(), 2);
    everything.remove();
    EXPECT_EQ(merge.count(), 2);
}

TEST_F(RecordStore, ExplicitFiltersAndAutoincrementKeys)
{
    ASSERT_TRUE(save(note("a", "same", "1")));
    ASSERT_TRUE(save(note("b", "same", "1")));
    // Here the filter is given as text instead of being derived from the key. It matches both
    // rows, and exists() holds only for a single match.
    TXMLDbEntry twoRows(mgr.get(), kDb, "Notes", "Note", "Title='same'", "a");
    EXPECT_FALSE(twoRows.exists());
    TXMLDbEntry oneRow(mgr.get(), kDb, "Notes", "Note", "Title='same' AND Key='b'", "b");
    EXPECT_TRUE(oneRow.exists());

    auto items = TXMLDbAdapter::getRegistry().getAdapter(kDb, "NoteItems", "Item");
    ASSERT_TRUE(items);
    // The autoincrement column Id is read but never written, so the database assigns it.
    EXPECT_EQ(items->getWriteColumns(), "Key,Text");
    EXPECT_EQ(items->getFields().columnsOf(0).join(), "Id,Key,Text");
    auto notesAdapter = TXMLDbAdapter::getRegistry().getAdapter(kDb, "Notes", "Note");
    EXPECT_EQ(notesAdapter->getWriteColumns(), "Key,Title,Body,Count");
    EXPECT_EQ(TXMLDbAdapter::getRegistry().getAdapter(kDb, "NoteItems", "Item"), items);

    // An empty key on an autoincrement table turns into the filter Id=0, and saving inserts a new
    // row. The generated number is not put back into the entry, whose key value stays empty.
    TXMLDbEntry fresh(mgr.get(), kDb, "NoteItems", "Item", "");
    EXPECT_EQ(fresh.filter(), "Id=0");
    ASSERT_TRUE(fresh.save(*parse("<Item><Key>z</Key><Text>new</Text></Item>")));
    EXPECT_EQ(fresh.getKeyValue(), "");
    EXPECT_EQ(rows("NoteItems", "Key='z'"), 1);
}

TEST_F(RecordStore, UnknownTablesAreAnsweredNotAsserted)
{
    EXPECT_EQ(TXMLDbAdapter::getRegistry().getAdapter(kDb, "Nope", "X"), nullptr);
    // A set on an unknown table can still be used: reading succeeds with an empty list under the
    // right root, while writing reports failure.
    TXMLDbEntries missing(mgr.get(), kDb, "Nope", "X", "Xs", DB::Query(), TXMLDbEntries::MERGE);
    EXPECT_FALSE(missing.isValid());
    TXMLDoc doc;
    EXPECT_TRUE(missing.read(doc));
    EXPECT_EQ(doc.rootName(), "Xs");
    EXPECT_EQ(doc.count("/Xs/X"), 0);
    EXPECT_FALSE(missing.write(*parse("<Xs><X/></Xs>")));
    EXPECT_EQ(missing.count(), 0);
    TXMLDbEntry entry(mgr.get(), kDb, "Nope", "X", "1");
    EXPECT_FALSE(entry.exists());
    EXPECT_FALSE(entry.load(doc));
    EXPECT_FALSE(entry.save(doc));
    // There is no result to check; the call only has to return without throwing.
    entry.remove();
}

}

namespace {
TEST(RecordColumns, OnePassGivesWhatAPathPerColumnGives)
{
    // Awkward shapes on purpose: entities, mixed content, a repeated element, an empty one, a
    // prefixed one, and a Count one level too deep. For the cases without a literal below, the
    // test only demands that both ways of reading agree.
    const std::string text = "<Note><Key>k &amp; 'q'</Key><Title>a<b>bold</b>c</Title><Twice>1</Twice><Twice>2</Twice>"
                             "<Empty/><x:Count xmlns:x='urn:x'>5</x:Count><Inner><Count>6</Count></Inner></Note>";
    TXMLDoc doc;
    doc.fromBuffer(text.c_str(), static_cast<int>(text.size()));
    const std::vector<std::string> names = {"Key", "Title", "Twice", "Empty", "Count", "Missing"};
    std::vector<std::string> texts;
    TXMLDbAdapter::childTexts(doc, "/Note", names, texts);
    ASSERT_EQ(texts.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(texts[i], doc.getValue("/Note/" + names[i])) << names[i];
    EXPECT_EQ(texts[0], "k & 'q'");
    EXPECT_EQ(texts[1], "aboldc");
    // The vector still holds the texts of the first call; a missing record must overwrite them
    // with one empty string per name.
    TXMLDbAdapter::childTexts(doc, "/NoSuchRecord", names, texts);
    EXPECT_EQ(texts, std::vector<std::string>(names.size()));
}
}
