// A record set reads the records of a plain adapter where they stand in the
// list; an adapter of its own class gets a copy of each record. Both must
// store the same rows, whatever the shape of the list.
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_table.h"
#include "database/tdatabaseinstance.h"
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "database/txmldbadapter_fields.h"
#include "database/txmldbentries.h"
#include "tnotesschema.h"
#include "tstorefixture.h"
#include "xml/txmldoc.h"

namespace {

using DB = TDatabase;

// Derived, so that a record set hands it a copy of each record.
class CopyingAdapter : public TXMLDbAdapter
{
public:
    using TXMLDbAdapter::TXMLDbAdapter;
};

// One input list with its expected outcome, which holds for both kinds of adapter. Where stored is
// false, write() must fail and items equals the seed's rows.
struct Shape
{
    const char* name;
    const char* list;
    bool stored;
    // NoteItems rows "Key|Text;" in Id order, after the seed's rows: "a|a1;a|a2;b|b1;".
    const char* items;
};

// The position of a shape becomes part of its database names, and the spot checks at the end of
// the test refer to p0, p4 and p6, so new shapes belong at the end. Items follow Id order: in the
// third shape a1 and a2 go and "new" gets a later Id than b1, which gives "b|b1;a|new;".
const Shape kShapes[] = {
    {"keys and texts with entities", "<Notes><Note><Key>k &amp; 'q' &lt;</Key><Title>t &amp;</Title><Count>1</Count>"
     "<Items><Item><Text>x &gt; y</Text></Item><Item><Text/></Item></Items></Note></Notes>",
     true, "a|a1;a|a2;b|b1;k & 'q' <|x > y;k & 'q' <|;"},
    {"no list keeps the rows, an empty list clears them",
     "<Notes><Note><Key>a</Key><Title>t</Title><Count>2</Count></Note>"
     "<Note><Key>b</Key><Title>t</Title><Count>3</Count><Items/></Note></Notes>",
     true, "a|a1;a|a2;"},
    {"a list replaces the rows of its key", "<Notes><Note><Key>a</Key><Title>t</Title><Count>2</Count>"
     "<Items><Item><Text>new</Text></Item><Other><Text>skipped</Text></Other></Items></Note></Notes>",
     true, "b|b1;a|new;"},
    {"an item with a key of its own stores an empty key",
     "<Notes><Note><Key>c</Key><Title>t</Title><Count>1</Count>"
     "<Items><Item><Key>own</Key><Text>x</Text></Item></Items></Note></Notes>",
     true, "a|a1;a|a2;b|b1;|x;"},
    {"two lists in one record fail the whole set",
     "<Notes><Note><Key>c</Key><Title>t</Title><Count>1</Count></Note>"
     "<Note><Key>d</Key><Title>t</Title><Count>1</Count><Items/><Items/></Note></Notes>",
     false, "a|a1;a|a2;b|b1;"},
    {"a value that is no integer fails the whole set",
     "<Notes><Note><Key>a</Key><Title>t</Title><Count>1</Count><Items/></Note>"
     "<Note><Key>d</Key><Title>t</Title><Count>x</Count></Note></Notes>",
     false, "a|a1;a|a2;b|b1;"},
    {"namespaced, repeated and nested elements",
     "<Notes xmlns:x='urn:x'><x:Note><Key>n</Key><Title>t</Title><Count>1</Count></x:Note>"
     "<Note><Key>e</Key><Title>one</Title><Title>two</Title><Count>4</Count><x:Items><Item><Text>ns</Text></Item>"
     "</x:Items><Inner><Items><Item><Text>deep</Text></Item></Items></Inner></Note>"
     "<Other><Note><Key>f</Key><Title>t</Title><Count>1</Count></Note></Other></Notes>",
     true, "a|a1;a|a2;b|b1;"},
    {"another list element selects nothing", "<Lists><Note><Key>g</Key><Title>t</Title><Count>1</Count></Note></Lists>",
     true, "a|a1;a|a2;b|b1;"},
};

// Only the registry's manager is set up here; schemas, adapters and rows wait for prepare(),
// because each shape gets databases of its own.
class RecordLists : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        TXMLDbAdapter::getRegistry().setDbMgr(mgr.get());
    }
    void TearDown() override
    {
        // Has to happen while the manager still exists; the base class destroys it next.
        TXMLDbAdapter::getRegistry().setDbMgr(nullptr);
        StoreTest::TearDown();
    }

    // A database whose adapters read records in place or copy them.
    void prepare(const std::string& db, bool copying)
    {
        // Schemas come first, then the adapters built on them, and the seed last, since write()
        // already goes through the registered adapters.
        mgr->registerSchema(db, schemaOf<NotesSchema>());
        mgr->registerSchema(db, schemaOf<ItemsSchema>());
        std::shared_ptr<TXMLDbAdapter> notes, items;
        if (copying) {
            // Both tables get the same kind of adapter, so the child lists are also read in the
            // way under test.
            notes = std::make_shared<CopyingAdapter>(schemaOf<NotesSchema>(), "Note");
            items = std::make_shared<CopyingAdapter>(schemaOf<ItemsSchema>(), "Item");
        } else {
            notes = std::make_shared<TXMLDbAdapter>(schemaOf<NotesSchema>(), "Note");
            items = std::make_shared<TXMLDbAdapter>(schemaOf<ItemsSchema>(), "Item");
        }
        // CopyingAdapter adds nothing, so its type alone switches off reading in place. Without
        // this check the test could compare one way of reading with itself.
        EXPECT_EQ(notes->readsInPlace(), !copying);
        notes->addField(std::make_shared<ItemsField>(mgr.get(), db));
        TXMLDbAdapter::getRegistry().registerAdapter(db, notes);
        TXMLDbAdapter::getRegistry().registerAdapter(db, items);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(write(db, "<Notes><Note><Key>a</Key><Title>seed</Title><Count>0</Count><Items>"
                              "<Item><Text>a1</Text></Item><Item><Text>a2</Text></Item></Items></Note>"
                              "<Note><Key>b</Key><Title>seed</Title><Count>0</Count><Items>"
                              "<Item><Text>b1</Text></Item></Items></Note></Notes>"));
    }

    bool write(const std::string& db, const std::string& text)
    {
        TXMLDoc list;
        list.fromBuffer(text.c_str(), static_cast<int>(text.size()));
        // MERGE without a condition keeps the rows that the list does not mention, so the seed
        // shows through in the expected results.
        TXMLDbEntries set(mgr.get(), db, "Notes", "Note", "Notes", DB::Query(), TXMLDbEntries::MERGE);
        return set.write(list);
    }

    // Turns a table into one string for comparison, with "|" between columns and ";" after each
    // row, such as "a|a1;a|a2;". An empty table gives an empty string.
    std::string rows(const std::string& db, const std::string& table, const std::string& columns,
                     const std::string& order)
    {
        DB::Table plain(mgr.get(), db, table);
        DB::SelectList list(table);
        list.addColumn(columns);
        DB::ResultSet result(plain.driverConfig());
        // A return value of 0 means success. The empty condition also lets rows marked as deleted
        // through.
        EXPECT_EQ(plain.instance()->select(result, list, DB::Query(DB::Condition(""), order)), 0);
        std::string text;
        // The result already stands on its first row, so a row is read before nextRow() is called.
        for (int i = 0; i < result.rowCount(); ++i, result.nextRow()) {
            for (int c = 0; c < result.columnCount(); ++c)
                text += result.getString(c) + (c + 1 < result.columnCount() ? "|" : ";");
        }
        return text;
    }
};

TEST_F(RecordLists, EachShapeStoresWhatACopyOfEachRecordStores)
{
    int n = 0;
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        // A fresh pair of databases per shape, p0 and c0, p1 and c1 and so on, keeps one shape's
        // rows out of the next.
        const std::string inPlace = "p" + std::to_string(n), copied = "c" + std::to_string(n);
        ++n;
        prepare(inPlace, false);
        prepare(copied, true);
        EXPECT_EQ(write(inPlace, shape.list), shape.stored);
        EXPECT_EQ(write(copied, shape.list), shape.stored);
        // The literal is checked for the in-place database only; the comparison below ties the
        // copying one to the same rows.
        EXPECT_EQ(rows(inPlace, "NoteItems", "Key,Text", "Id"), shape.items);
        for (const char* table : {"Notes", "NoteItems"}) {
            // The std::string makes this compare text instead of pointers. Including deleted and
            // Id means that deletion marks and generated numbers must agree too, not just the
            // contents.
            const std::string columns = table == std::string("Notes") ? "Key,Title,Count,deleted" : "Id,Key,Text";
            const std::string order = table == std::string("Notes") ? "Key" : "Id";
            EXPECT_EQ(rows(inPlace, table, columns, order), rows(copied, table, columns, order)) << table;
        }
    }
    // Spot checks of the master rows the shapes leave.
    EXPECT_EQ(rows("p0", "Notes", "Key,Title,Count", "Key"), "a|seed|0;b|seed|0;k & 'q' <|t &|1;");
    // The note c was valid by itself, yet it is gone because d failed in the same set.
    EXPECT_EQ(rows("p4", "Notes", "Key,Title", "Key"), "a|seed;b|seed;");
    // Neither the prefixed x:Note nor the Note inside Other is stored. The repeated Title of e is
    // stored as empty text instead of either value.
    EXPECT_EQ(rows("p6", "Notes", "Key,Title,Count", "Key"), "a|seed|0;b|seed|0;e||4;");
}

}
