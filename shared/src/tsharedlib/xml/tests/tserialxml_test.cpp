/*
 * Records made of typed fields are written as XML and JSON, read back, copied, and exchanged with
 * documents and stores. A record is a Branch whose member fields are given it as parent and so
 * join its children in declaration order, which also fixes the order of the output. Sample, filled
 * by fill, serves as the common record, while xmlOf, jsonOf and read carry values between a record
 * and its text. Whole records are compared through their XML. Log captures check the errors that
 * are reported in the log instead of being thrown.
 */
#include "tlogcapture.h"
#include "xml/tjsonbuilder.h"
#include "xml/tlowercaseemail.h"
#include "xml/tserialxml.h"
#include "xml/tsinglecasestring.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>

using namespace TSerialXML;

namespace {
// Expected XML starts with this declaration and ends with a newline after the root element, so
// both belong in an exact comparison.
const char* const DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

enum Colour { RED, GREEN, BLUE };
// Answers an empty name for a value outside 0 to 2. An unknown colour is held as 3, so it reaches
// this branch and is written as an empty element.
const char* colourName(int value)
{
    static const char* names[] = {"Red", "Green", "Blue"};
    return value >= 0 && value < 3 ? names[value] : "";
}

// Passing this to each member registers it with the record, so Text comes before Number in
// children() and in the output.
struct Inner : Branch
{
    explicit Inner(Branch* parent = nullptr) : Branch("Inner", parent) {}
    // Tag given, as an optional or a list item needs.
    Inner(const char* tag, Branch* parent) : Branch(tag, parent) {}
    String text{"Text", this};
    Int32 number{"Number", this};
};

// Holds one field of each main kind. The eleven members appear in the output in this order, so
// adding or moving one changes the exact texts, the child counts and the indexes used further
// down.
struct Sample : Branch
{
    explicit Sample(Branch* parent = nullptr) : Branch("Sample", parent) {}
    Sample(const char*, Branch* parent) : Sample(parent) {}
    String name{"Name", this};
    CDATAString note{"Note", this};
    Bool flag{"Flag", this};
    Int32 count{"Count", this};
    DateAndTime when{"When", this, TTimestamp::SECONDS};
    Inner inner{this};
    List<String> tags{"Tags", "Tag", this};
    Optional<String> extra{"Extra", this};
    Optional<Bool> seen{"Seen", this};
    Optional<Inner> more{"More", this};
    Enum<Colour> colour{"Colour", colourName, 3, this};
};

// A document store in memory.
class MemoryStore : public TXMLStorage
{
public:
    MemoryStore() : TXMLStorage("memory") {}
    bool read(TXMLDoc& message) override
    {
        // Hands over the stored text with its length, replacing what the document held.
        message.fromBuffer(text.c_str(), static_cast<int>(text.size()));
        return true;
    }
    bool write(TXMLDoc& message) override
    {
        text = message.toString();
        return true;
    }
    bool exists() override { return !text.empty(); }
    void remove() override { text.clear(); }
    bool isRowBacked() const override { return false; }
    std::string text;
};

// Gives the full document text, declaration and final newline included, which is what a store also
// holds after save.
std::string xmlOf(const Leaf& record)
{
    std::ostringstream out;
    writeToStream(out, record);
    return out.str();
}

void read(Leaf& record, const std::string& text)
{
    // "R" is only a starting root. Parsing replaces it, and the path "/" then offers the parsed
    // root element to the record.
    TXMLDoc doc("R");
    doc.fromBuffer(text.c_str(), static_cast<int>(text.size()));
    fromMessage(record, doc, "/");
}

// The result is a bare member such as "F":"True", without outer braces, so callers add { and }
// before parsing it.
std::string jsonOf(const Leaf& record)
{
    std::string out;
    record.toJSON(out);
    return out;
}

// Leaves seen unset on purpose, so that an absent optional is part of every comparison made with
// this record.
void fill(Sample& s)
{
    s.name = "n & <b>";
    s.note = "say \"x\"";
    s.flag.set(true);
    s.count.set(-7);
    // Timestamps count microseconds. The extra 999999 is just short of a second and must be
    // dropped, not rounded up, giving 1700000000 in the output.
    s.when.set(TTimestamp(int64_t{1700000000} * 1000000 + 999999));
    s.inner.text = "in";
    s.inner.number.set(5);
    s.tags.resize(2);
    s.tags.at(0) = "t1";
    s.tags.at(1) = "t2";
    s.extra.set("e");
    // Calling value() on the absent optional makes it present. Only the number is set, so the
    // output also has an empty Text.
    s.more.value().number.set(9);
    s.colour = BLUE;
}
}

TEST(Record, RegistersFieldsInDeclarationOrder)
{
    Sample s;
    std::vector<std::string> names;
    for (const Leaf* child : s.children())
        names.push_back(child->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "Note", "Flag", "Count", "When", "Inner", "Tags",
                                               "Extra", "Seen", "More", "Colour"}));
}

TEST(Record, WritesXmlAndJson)
{
    Sample s;
    fill(s);
    // Seen is missing because it is absent, while the untouched Text inside More is written as an
    // empty element. The CDATA note keeps its quotes unescaped in XML, though JSON must escape
    // them.
    EXPECT_EQ(xmlOf(s), std::string(DECL) +
              "<Sample><Name>n &amp; &lt;b&gt;</Name><Note><![CDATA[say \"x\"]]></Note><Flag>True</Flag>"
              "<Count>-7</Count><When>1700000000</When><Inner><Text>in</Text><Number>5</Number></Inner>"
              "<Tags><Tag>t1</Tag><Tag>t2</Tag></Tags><Extra>e</Extra>"
              "<More><Text/><Number>9</Number></More><Colour>Blue</Colour></Sample>\n");
    EXPECT_EQ(jsonOf(s),
              "\"Sample\":{\"Name\":\"n & <b>\",\"Note\":\"say \\\"x\\\"\",\"Flag\":\"True\",\"Count\":\"-7\","
              "\"When\":\"1700000000\",\"Inner\":{\"Text\":\"in\",\"Number\":\"5\"},"
              "\"Tags\":[{\"Tag\":\"t1\"},{\"Tag\":\"t2\"}],\"Extra\":\"e\","
              "\"More\":{\"Text\":\"\",\"Number\":\"9\"},\"Colour\":\"Blue\"}");
}

TEST(Record, JsonNamesOfEveryLengthAreWrittenWhole)
{
    // About the length from which a name no longer fits the room kept for it.
    for (size_t length : {size_t(1), size_t(20), size_t(57), size_t(58), size_t(59), size_t(60), size_t(61),
                          size_t(62), size_t(63), size_t(64), size_t(200)}) {
        const std::string tag(length, 'k');
        // The record, the text, the number and the list share one tag, so each of these kinds has
        // to write a name of the tested length.
        struct Fields : Branch
        {
            explicit Fields(const char* tag)
                : Branch(tag, nullptr), text(tag, this), number(tag, this), list(tag, "I", this)
            {
            }
            String text;
            Int32 number;
            List<String> list;
        } fields(tag.c_str());
        fields.text = "v";
        fields.number.set(4);
        const std::string name = "\"" + tag + "\":";
        EXPECT_EQ(jsonOf(fields), name + "{" + name + "\"v\"," + name + "\"4\"," + name + "[]}") << length;
    }
}

TEST(Record, ReadsBackWhatItWrote)
{
    Sample s;
    fill(s);
    Sample back;
    read(back, xmlOf(s));
    // Comparing the two texts covers every field that is written, including nested records and
    // list items.
    EXPECT_EQ(xmlOf(back), xmlOf(s));
    EXPECT_EQ(back.name.get(), "n & <b>");
    EXPECT_FALSE(back.seen.isPresent());
}

TEST(Record, EmptyRecordsAndEmptyTags)
{
    // The last case has an empty tag: the JSON then drops the name and colon and leaves only the
    // braces.
    struct Empty : Branch { explicit Empty(const char* tag) : Branch(tag, nullptr) {} };
    EXPECT_EQ(xmlOf(Empty("E")), std::string(DECL) + "<E/>\n");
    EXPECT_EQ(jsonOf(Empty("E")), "\"E\":{}");
    EXPECT_EQ(jsonOf(Empty("")), "{}");
}

TEST(Record, UnknownAndRepeatedElementsNeverFailAReading)
{
    Sample s;
    s.count.set(3);
    // A repeated Name keeps the last value, and a second Tags replaces the first list, leaving y
    // and z instead of three items. Count is not mentioned and stays 3. Purple matches no name and
    // becomes 3, the number of colours. The inner Flag element does not count as text, so the flag
    // reads as false.
    read(s, "<Sample><Bogus>1</Bogus><Name>A</Name><Name>B</Name><Inner><Zzz/><Text>t</Text></Inner>"
            "<!-- c --><Tags><Tag>x</Tag></Tags><Tags><Tag>y</Tag><Tag>z</Tag></Tags>text<?pi x?>"
            "<Colour>Purple</Colour><Flag><Flag>True</Flag></Flag></Sample>");
    EXPECT_EQ(s.name.get(), "B");
    EXPECT_EQ(s.count.get(), 3);
    EXPECT_EQ(s.inner.text.get(), "t");
    ASSERT_EQ(s.tags.size(), 2u);
    EXPECT_EQ(s.tags.at(1).get(), "z");
    EXPECT_EQ(s.colour.get(), 3);
    EXPECT_FALSE(s.flag.get());
    EXPECT_NE(xmlOf(s).find("<Colour/>"), std::string::npos);
}

TEST(Record, IndentedDocumentsKeepValuesUntrimmed)
{
    Sample s;
    // Whitespace between elements is ignored, but inside Name it is part of the value. Count still
    // reads as 4 because number parsing skips leading whitespace.
    read(s, "<Sample>\n  <Name> spaced\n</Name>\n  <Count>\n4</Count>\n</Sample>");
    EXPECT_EQ(s.name.get(), " spaced\n");
    EXPECT_EQ(s.count.get(), 4);
}

TEST(Fields, Int32ReadingTable)
{
    // An empty element leaves the number alone, while text without digits sets it to 0. Parsing
    // stops at the first character that does not fit, so 12abc gives 12. Values out of range are
    // clamped to the nearest limit. The lowest limit is written as -2147483647 - 1 because
    // 2147483648 does not fit an int literal.
    struct Case { const char* xml; int32_t before; int32_t after; };
    const Case cases[] = {
        {"<Count/>", 11, 11},
        {"<Count>12abc</Count>", 0, 12},
        {"<Count>abc</Count>", 5, 0},
        {"<Count>  -34</Count>", 0, -34},
        {"<Count>+8</Count>", 0, 8},
        {"<Count>2147483647</Count>", 0, 2147483647},
        {"<Count>2147483648</Count>", 0, 2147483647},
        {"<Count>99999999999999999999999</Count>", 0, 2147483647},
        {"<Count>-2147483649</Count>", 0, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        Int32 field("Count");
        // The starting value tells a field left untouched (11 stays 11) from one set to zero (5
        // becomes 0).
        field.set(c.before);
        TXMLDoc doc("R");
        doc.fromBuffer(c.xml, static_cast<int>(strlen(c.xml)));
        fromMessage(field, doc, "/");
        EXPECT_EQ(field.get(), c.after) << c.xml;
    }
}

TEST(Fields, BoolReadingTable)
{
    const std::map<std::string, bool> cases = {
        {"<F>True</F>", true}, {"<F>true</F>", true}, {"<F>TRUE</F>", false},
        {"<F>1</F>", false},   {"<F/>", false},       {"<F> true</F>", false}};
    for (const auto& [xml, expected] : cases) {
        Bool field("F");
        // Starts from the opposite value, so a reading that left the field alone would fail the
        // check. Only "True" and "true" count as true, and an empty element sets false.
        field.set(!expected);
        read(field, xml);
        EXPECT_EQ(field.get(), expected) << xml;
    }
    Bool yes("F");
    yes.set(true);
    EXPECT_EQ(jsonOf(yes), "\"F\":\"True\"");
}

TEST(Fields, DateAndTimeFormatsAndTruncation)
{
    DateAndTime compact("T", nullptr, TTimestamp::COMPACT_UTC);
    // One day plus half a second: the half second is lost on set, not just on output, so get()
    // answers the whole 86400 seconds.
    compact.set(TTimestamp(int64_t{86400} * 1000000 + 500000));
    EXPECT_EQ(compact.get().getTime(), int64_t{86400} * 1000000);
    EXPECT_EQ(jsonOf(compact), "\"T\":\"19700102T000000Z\"");
    DateAndTime back("T", nullptr, TTimestamp::COMPACT_UTC);
    read(back, "<T>19700102T000000Z</T>");
    // Element::get reads the stored number of seconds, while the field's own get returns a
    // timestamp.
    EXPECT_EQ(back.Element::get(), 86400);
    // Unlike Int32, an empty element here resets the value to 0.
    read(back, "<T/>");
    EXPECT_EQ(back.Element::get(), 0);
    DateAndTime millis("T", nullptr, TTimestamp::MILLISECONDS);
    // 1500 milliseconds are stored as 1 second, the fraction being cut off.
    read(millis, "<T>1500</T>");
    EXPECT_EQ(millis.Element::get(), 1);
    // A format number that is not known gives an empty text instead of failing.
    DateAndTime unknown("T", nullptr, 9);
    unknown.set(100);
    EXPECT_EQ(jsonOf(unknown), "\"T\":\"\"");
    DateAndTime far("T", nullptr, TTimestamp::SECONDS);
    // 2^62 microseconds are about 4.6 million million seconds, far beyond 32 bits, so the stored
    // value stops at 2147483647.
    far.set(TTimestamp(int64_t{1} << 62));
    EXPECT_EQ(far.Element::get(), 2147483647);
}

TEST(Fields, CdataHoldingTheEndMarkerRoundTrips)
{
    CDATAString field("Note");
    // The text holds the sequence that ends a CDATA section, so writing it as one plain section
    // would cut the value short after "a".
    field = "a]]>b<![CDATA[c";
    CDATAString back("Note");
    read(back, xmlOf(field));
    EXPECT_EQ(back.get(), "a]]>b<![CDATA[c");
}

TEST(Fields, StringAssignmentsAndComparison)
{
    String s("S");
    EXPECT_STREQ(s = "abc", "abc");
    EXPECT_TRUE(s.equals("abc"));
    EXPECT_FALSE(s.equals("ABC"));
    // Assigning a std::string gives back a reference to the stored text itself, hence the
    // comparison of addresses and not of contents.
    const std::string& stored = (s = std::string("def"));
    EXPECT_EQ(&stored, &s.get());
    EXPECT_STREQ(s.c_str(), "def");
}

// A text taken over stores what set stores, also in a kind that folds its
// text, when reached through the plain text field.
TEST(Fields, TakenTextIsStoredAsSetStoresIt)
{
    String plain("Plain");
    TSingleCaseString lower("Lower", nullptr, TSingleCaseString::LOWER);
    TSingleCaseString upper("Upper", nullptr, TSingleCaseString::UPPER);
    TLowerCaseEmail email("Email");
    struct Case {
        // A reference to the base type makes the call go through String, as it would in code that
        // does not know the folding kind.
        String& field;
        const char* expected;
    };
    const Case cases[] = {{plain, "MiXed Case@Ex.org"},
                          {lower, "mixed case@ex.org"},
                          {upper, "MIXED CASE@EX.ORG"},
                          {email, "mixed case@ex.org"}};
    for (const Case& c : cases) {
        std::string text = "MiXed Case@Ex.org";
        c.field.take(std::move(text));
        EXPECT_EQ(c.expected, c.field.get()) << c.field.name();
        // Taking an empty text must clear what the previous call stored.
        c.field.take(std::string());
        EXPECT_EQ("", c.field.get()) << c.field.name();
    }
}

// Every kind of text field writes, as JSON, one member under its name whose
// value is the text it stores, whatever bytes that text holds.
TEST(Fields, EachTextKindWritesItsStoredTextAsJSON)
{
    String plain("Plain");
    TSingleCaseString lower("Lower", nullptr, TSingleCaseString::LOWER);
    TSingleCaseString upper("Upper", nullptr, TSingleCaseString::UPPER);
    TLowerCaseEmail email("Email");
    CDATAString cdata("Data");
    String* const fields[] = {&plain, &lower, &upper, &email, &cdata};
    const std::string texts[] = {"", "Plain text", "q\"uote\\ back/slash", "tab\tline\ncr\r\x01\x1f",
                                 "caf\xc3\xa9 \xe2\x82\xac", std::string(40, 'L') + "\"" + std::string(40, 'm')};
    for (String* field : fields) {
        for (const std::string& text : texts) {
            *field = text;
            const std::string json = "{" + jsonOf(*field) + "}";
            // With exceptions turned off, a parse failure gives a discarded value, so the
            // assertion can print the offending text.
            const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
            ASSERT_FALSE(parsed.is_discarded()) << json;
            ASSERT_EQ(parsed.size(), 1u) << json;
            // Compared with what the field stores, not with the input, since the folding kinds
            // have already changed the case.
            EXPECT_EQ(parsed.at(field->name()).get<std::string>(), field->get()) << json;
        }
    }
}

TEST(Copy, CopiedRecordOwnsItsFieldsAfterTheSourceIsGone)
{
    auto source = std::make_unique<Sample>();
    fill(*source);
    const std::string expected = xmlOf(*source);
    Sample copy(*source);
    ASSERT_EQ(copy.children().size(), source->children().size());
    // Each child pointer must lie within the bytes of the copy. A pointer taken over from the
    // source would fall outside that range and dangle once the source is destroyed.
    for (size_t i = 0; i < copy.children().size(); ++i) {
        const auto* child = reinterpret_cast<const char*>(copy.children()[i]);
        EXPECT_GE(child, reinterpret_cast<const char*>(&copy));
        EXPECT_LT(child, reinterpret_cast<const char*>(&copy) + sizeof copy);
    }
    // The same holds one level down: the nested record must point to its own members.
    EXPECT_EQ(copy.inner.children()[0], &copy.inner.text);
    source.reset();
    EXPECT_EQ(xmlOf(copy), expected);

    // A standalone copy of a member field joins no record.
    Sample other;
    String loose(other.name);
    EXPECT_EQ(other.children().size(), 11u);
}

TEST(Copy, AssignmentCopiesValuesAndKeepsTheTarget)
{
    Sample a;
    fill(a);
    Sample b;
    // The source never sets seen, so this value shows whether assignment clears an optional that
    // is absent on the other side.
    b.seen.set(true);
    b = a;
    EXPECT_EQ(b.children()[0], &b.name);
    EXPECT_EQ(b.count.get(), -7);
    EXPECT_TRUE(b.seen.isPresent()) << "an absent source optional leaves the target's";
    EXPECT_EQ(b.tags.size(), 2u);
    // Clearing the source list afterwards shows that the target has its own items.
    a.tags.clear();
    EXPECT_EQ(b.tags.size(), 2u);
}

TEST(Copy, CopyFromMatchesFieldsByTag)
{
    struct Partial : Branch
    {
        Partial() : Branch("P", nullptr) {}
        Int32 count{"Count", this};
        String only{"Only", this};
    };
    Sample s;
    fill(s);
    Partial p;
    p.only = "kept";
    // Only Count exists in both records and is taken over as -7. Only has no counterpart in Sample
    // and keeps its text.
    p.copyFrom(s);
    EXPECT_EQ(p.count.get(), -7);
    EXPECT_EQ(p.only.get(), "kept");
}

TEST(Messages, ToMessageReplacesTheSelectedNode)
{
    TXMLDoc doc("TMsg");
    // The two A elements are deliberate: the path /TMsg/A then matches more than one node, which
    // toMessage refuses.
    const char* text = "<TMsg><TReq><Sample/></TReq><A/><A/></TMsg>";
    doc.fromBuffer(text, static_cast<int>(strlen(text)));
    Inner inner;
    inner.number.set(3);
    // The selected node is replaced by one named after the record, so Sample is gone and Inner
    // stands in its place.
    toMessage(inner, doc, "/TMsg/TReq/Sample");
    EXPECT_EQ(doc.getValue("/TMsg/TReq/Inner/Number"), "3");

    TLogCapture log("Zorbel.RT.XSER");
    const std::string before = doc.toString();
    // A path that cannot be resolved to one node is reported in the log and leaves the document
    // unchanged; nothing is thrown.
    toMessage(inner, doc, "/TMsg/A");
    EXPECT_EQ(doc.toString(), before);
    EXPECT_NE(log.all().find("serialization error: could not evaluate path /TMsg/A"), std::string::npos);
    inner.number.set(0);
    fromMessage(inner, doc, "/TMsg/Missing");
    EXPECT_NE(log.all().find("deserialization error: could not evaluate path /TMsg/Missing"),
              std::string::npos);

    Optional<String> absent("Gone");
    // Writing an absent optional removes the selected node without putting another in its place.
    toMessage(absent, doc, "/TMsg/TReq/Inner");
    EXPECT_FALSE(doc.exists("/TMsg/TReq/Inner"));
}

TEST(Messages, SaveAndLoadThroughAStore)
{
    Sample s;
    fill(s);
    MemoryStore store;
    save(store, s);
    EXPECT_EQ(store.text, xmlOf(s));
    Sample back;
    load(store, back);
    EXPECT_EQ(xmlOf(back), store.text);

    MemoryStore empty;
    Sample keeps;
    keeps.count.set(42);
    // Loading from a store that holds nothing leaves the record as it was, so count stays 42.
    load(empty, keeps);
    EXPECT_EQ(keeps.count.get(), 42);
}

TEST(Lists, EmptyListsAndReading)
{
    List<String> alts("Alts", "Alt");
    EXPECT_EQ(xmlOf(alts), std::string(DECL) + "<Alts/>\n");
    EXPECT_EQ(jsonOf(alts), "\"Alts\":[]");
    // Each child element becomes an item whatever its name, while text and comments are passed
    // over. The item read from Other still carries the list's own item name, Alt.
    read(alts, "<Alts><Alt>a</Alt>text<!-- c --><Other>b</Other></Alts>");
    ASSERT_EQ(alts.size(), 2u);
    EXPECT_EQ(alts.at(1).get(), "b");
    EXPECT_STREQ(alts.at(1).name(), "Alt");
}

TEST(Lists, ResizeRemoveClear)
{
    List<Inner> list("L", "I");
    list.resize(3);
    for (int i = 0; i < 3; ++i)
        list.at(i).number.set(i);
    // resize adds that many items and does not set the size: 3 + 2 gives 5. The new items start
    // with default values.
    list.resize(2);
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(list.at(4).number.get(), 0);
    list.remove(0);
    EXPECT_EQ(list.at(0).number.get(), 1);
    EXPECT_EQ(list.at(1).number.get(), 2);
    // After one removal four items remain, with indexes 0 to 3, so 4 is just past the end. The
    // failed call must not change the list.
    EXPECT_THROW(list.remove(4), std::runtime_error);
    EXPECT_EQ(list.size(), 4u);
    list.clear();
    EXPECT_TRUE(list.empty());
}

TEST(Optionals, AbsentPresentAndEmpty)
{
    Sample s;
    EXPECT_EQ(xmlOf(s).find("Extra"), std::string::npos);
    EXPECT_EQ(jsonOf(s).find("Extra"), std::string::npos);
    // An empty value is still a value: the optional becomes present and is written as an empty
    // element, where an absent one is left out.
    s.extra.set("");
    EXPECT_NE(xmlOf(s).find("<Extra/>"), std::string::npos);
    EXPECT_NE(jsonOf(s).find("\"Extra\":\"\""), std::string::npos);

    TLogCapture log("Zorbel.RT.SER");
    Optional<String> text("SrcID");
    Optional<Bool> flag("Seen");
    // Reading an absent optional returns an empty default and logs the access with the field's
    // name, but does not make it present.
    EXPECT_EQ(text.get(), "");
    EXPECT_FALSE(flag.get());
    EXPECT_FALSE(text.isPresent());
    EXPECT_NE(log.all().find("FATAL TSerialXML::Optional error accessing field SrcID returning empty value"),
              std::string::npos);

    // Reading an element of another name makes it absent.
    text.set("x");
    read(text, "<Other>y</Other>");
    EXPECT_FALSE(text.isPresent());
    read(text, "<SrcID/>");
    EXPECT_TRUE(text.isPresent());
}

TEST(Escaping, EscapeXmlTable)
{
    EXPECT_EQ(escapeXML("a'b\"c&d<e>f"), "a&apos;b&quot;c&amp;d&lt;e&gt;f");
    EXPECT_EQ(escapeXML("plain text"), "plain text");
    EXPECT_EQ(escapeXML(""), "");
}

TEST(Escaping, HostileValuesKeepTheJsonWellFormed)
{
    // Includes quotes that would close the value early and a nul byte, whose text needs an
    // explicit length of 8 to be kept whole.
    const std::string hostile[] = {"\",\"Admin\":\"True", "back\\slash\\", "line\nfeed\r\t",
                                   std::string("nul\0byte", 8), "\x01\x1f\x7f", "}]}{[", "</script>",
                                   "caf\xc3\xa9"};
    for (const auto& value : hostile) {
        Sample s;
        s.name = value;
        s.note = value;
        s.tags.resize(1);
        s.tags.at(0) = value;
        s.extra.set(value);
        auto json = nlohmann::json::parse("{" + jsonOf(s) + "}");
        const auto& sample = json["Sample"];
        EXPECT_EQ(sample["Name"], value);
        EXPECT_EQ(sample["Note"], value);
        EXPECT_EQ(sample["Tags"][0]["Tag"], value);
        EXPECT_EQ(sample["Extra"], value);
        // Eleven fields less the absent Seen and More make nine. A value that broke out of its
        // quotes would add a member and change this count.
        EXPECT_EQ(sample.size(), 9u) << "no member was injected";
    }
}

TEST(Escaping, NamedValuesAreEscapedAsTextsAre)
{
    // A field whose text comes from a table of names, some of them hostile.
    static const char* const names[] = {"plain", "\",\"Admin\":\"True", "back\\slash",
                                        "\x01\x1f", "tail\"", ""};
    const int count = int(sizeof names / sizeof names[0]);
    for (int value = 0; value < count; ++value) {
        // The lambda captures nothing, so it can serve as a plain function pointer. It can still
        // use names because that array is static.
        auto name = [](int v) { return v >= 0 && v < int(sizeof names / sizeof names[0]) ? names[v] : ""; };
        Enum<int> field("Named", name, count);
        field.set(value);
        const std::string json = jsonOf(field);
        EXPECT_EQ(json, "\"Named\":\"" + TJSONBuilder::escape(names[value]) + "\"") << value;
        EXPECT_EQ(nlohmann::json::parse("{" + json + "}")["Named"], names[value]) << value;
    }
}

TEST(Copy, CopyIntoABaseClassKeepsOnlyItsOwnFields)
{
    struct Derived : Inner
    {
        Derived() : Inner(nullptr) {}
        String tail{"Tail", this};
    };
    Derived derived;
    derived.number.set(4);
    derived.tail = "t";
    // Copies only the Inner part, so the two children must be Text and Number, without a pointer
    // to the tail of the derived record.
    Inner sliced(derived);
    EXPECT_EQ(sliced.children().size(), 2u);
    {
        String loose(derived.tail);
        // A field copied right after such a partial copy may be counted with it while it lives, so
        // up to three children are accepted here. Once it is destroyed there must be two again.
        EXPECT_LE(sliced.children().size(), 3u);
    }
    EXPECT_EQ(sliced.children().size(), 2u) << "a copy that has gone leaves no pointer behind";
    // A later record copy is not confused by the copy that ended early.
    Sample s;
    fill(s);
    Sample copy(s);
    EXPECT_EQ(copy.children().size(), 11u);
    EXPECT_EQ(copy.children()[10], &copy.colour);
    EXPECT_EQ(xmlOf(copy), xmlOf(s));
    EXPECT_NE(xmlOf(sliced).find("<Number>4</Number>"), std::string::npos);
}

TEST(Copy, ListsAndOptionalsCopyDeeply)
{
    List<Inner> list("L", "I");
    list.resize(2);
    list.at(1).number.set(8);
    List<Inner> copy(list);
    // Changed after copying: the copy must keep 8, which it could not do if the two lists shared
    // items.
    list.at(1).number.set(0);
    EXPECT_EQ(copy.at(1).number.get(), 8);
    // A copied item registers its own two fields once, with no leftovers from the source item.
    EXPECT_EQ(copy.at(1).children().size(), 2u);
    Optional<Inner> more("More");
    more.value().text = "x";
    Optional<Inner> moreCopy(more);
    more.value().text = "y";
    EXPECT_EQ(moreCopy.value().text.get(), "x");
}

TEST(Messages, StoreOperatorsAndPathsAsArguments)
{
    TXMLDoc doc("R");
    doc.addChild(TXPath("/R"), "A", "1");
    MemoryStore store;
    store << doc;
    auto back = std::make_shared<TXMLDoc>("X");
    store >> back;
    // Builds the path from parts and without a leading slash, and it still finds the element added
    // under /R.
    EXPECT_EQ(back->getValue(TXPath("R").append("A")), "1");
    std::ostringstream out;
    out << *back;
    EXPECT_EQ(out.str(), store.text);
}
