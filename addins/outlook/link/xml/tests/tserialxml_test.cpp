/*
 * Checks how record fields turn into XML elements and back. A Sample record is filled from a small
 * document by read() and turned into text by write(), and the tables pair an input with the values
 * or text expected from it. The reading table starts from preset values, because a field whose
 * element is missing must keep what it had. Later tests cover round trips, repeated copying, and
 * paths that select no node or two.
 */
#include "link/xml/tserialxml.h"

#include <gtest/gtest.h>

#include <string>

namespace wexmar {
namespace {

namespace ser = TSerialXML;

enum Colour { RED, GREEN };

// A value outside the two colours gives an empty string, so colour 2 is written as an empty Colour
// element.
const char* colourName(int value)
{
    return value == RED ? "Red" : value == GREEN ? "Green" : "";
}

// Fields register with the record through the parent argument, and their elements are written in
// declaration order. Moving a field here changes the text expected by the writing test.
class Sample : public ser::Branch
{
public:
    explicit Sample(ser::Branch* parent = nullptr) : Branch("Sample", parent) {}
    // The name passed in is dropped; the element is called Sample either way.
    Sample(const char*, ser::Branch* parent) : Sample(parent) {}

    ser::String text{"Text", this};
    ser::EscapedString escaped{"Escaped", this};
    ser::Bool flag{"Flag", this};
    ser::Int32 number{"Number", this};
    ser::DateAndTime when{"When", this};
    ser::Enum<Colour> colour{"Colour", colourName, 2, this};
    ser::Optional<ser::String> maybe{"Maybe", this};
    ser::List<ser::String> items{"Items", "Item", this};
};

void read(Sample& sample, const std::string& fields)
{
    TXMLDoc doc("Sample");
    const std::string text = "<Sample>" + fields + "</Sample>";
    // The length includes the closing NUL; fromBuffer stops at it, so the parser gets the text
    // alone.
    doc.fromBuffer(text.c_str(), static_cast<int>(text.size()) + 1);
    ser::fromMessage(sample, doc, "/");
}

std::string write(const ser::Leaf& record)
{
    TXMLDoc doc("x");
    // The root x is a placeholder: the path "/" selects it and the record's element takes its
    // place.
    ser::toMessage(record, doc, "/");
    const std::string text = doc.toString();
    return text.substr(text.find("?>\n") + 3);
}

// Values before reading: all set, so that "left alone" shows.
void preset(Sample& s)
{
    s.text = "old";
    s.escaped = "old";
    s.flag.set(true);
    s.number.set(7);
    s.when.set(100);
    s.colour.set(GREEN);
}

// One input and the state expected after reading it over the preset values. The fields text is
// what goes inside the Sample element.
struct ReadCase
{
    const char* name;
    const char* fields;
    const char* text;
    bool flag;
    int number;
    int when;
    int colour;
    bool maybe;
    size_t items;
};

TEST(AddinRecords, ReadingFields)
{
    // maybe and items are not preset, so false and 0 are their untouched state. An unknown colour
    // reads as 2, the count given to the Enum field and one past GREEN. An empty Number keeps its
    // 7, while "ab" turns it into 0.
    const ReadCase cases[] = {
        {"no elements keep every value", "", "old", true, 7, 100, GREEN, false, 0},
        {"unknown elements are ignored", "<Other>1</Other><Text>new</Text>", "new", true, 7, 100, GREEN, false, 0},
        {"repeated element: the last wins", "<Number>1</Number><Number>2</Number>", "old", true, 2, 100, GREEN, false, 0},
        {"empty text element reads empty", "<Text/>", "", true, 7, 100, GREEN, false, 0},
        {"Bool True", "<Flag>True</Flag>", "old", true, 7, 100, GREEN, false, 0},
        {"Bool true reads false", "<Flag>true</Flag>", "old", false, 7, 100, GREEN, false, 0},
        {"empty Bool reads false", "<Flag/>", "old", false, 7, 100, GREEN, false, 0},
        {"Int32 digits then letters", "<Number>12ab</Number>", "old", true, 12, 100, GREEN, false, 0},
        {"Int32 without digits is 0", "<Number>ab</Number>", "old", true, 0, 100, GREEN, false, 0},
        {"empty Int32 is left alone", "<Number/>", "old", true, 7, 100, GREEN, false, 0},
        {"negative Int32", "<Number>-5</Number>", "old", true, -5, 100, GREEN, false, 0},
        {"DateAndTime in seconds", "<When>1700000000</When>", "old", true, 7, 1700000000, GREEN, false, 0},
        {"empty DateAndTime is left alone", "<When/>", "old", true, 7, 100, GREEN, false, 0},
        {"Enum by name", "<Colour>Red</Colour>", "old", true, 7, 100, RED, false, 0},
        {"unknown Enum name is the count", "<Colour>Blue</Colour>", "old", true, 7, 100, 2, false, 0},
        {"empty Enum is the count", "<Colour/>", "old", true, 7, 100, 2, false, 0},
        {"Optional present", "<Maybe>m</Maybe>", "old", true, 7, 100, GREEN, true, 0},
        {"empty Optional is present", "<Maybe/>", "old", true, 7, 100, GREEN, true, 0},
        {"list items", "<Items><Item>a</Item><Item>b</Item></Items>", "old", true, 7, 100, GREEN, false, 2},
        {"list items of any name", "<Items><Item>a</Item><Other>b</Other></Items>", "old", true, 7, 100, GREEN, false, 2},
        {"text between list items makes no item", "<Items> <Item>a</Item>\n x <Item>b</Item> </Items>", "old", true, 7, 100, GREEN, false, 2},
        {"CDATA reads as text", "<Text><![CDATA[a<b]]></Text>", "a<b", true, 7, 100, GREEN, false, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, so no value carries over from the one before.
        Sample sample;
        preset(sample);
        read(sample, c.fields);
        EXPECT_EQ(c.text, sample.text.get());
        EXPECT_EQ(c.flag, sample.flag.get());
        EXPECT_EQ(c.number, sample.number.get());
        EXPECT_EQ(c.when, sample.when.get());
        EXPECT_EQ(c.colour, sample.colour.get());
        EXPECT_EQ(c.maybe, sample.maybe.isPresent());
        EXPECT_EQ(c.items, sample.items.size());
    }
}

TEST(AddinRecords, WritesFieldsInDeclarationOrderWithoutAbsentOptionals)
{
    Sample sample;
    EXPECT_EQ("<Sample><Text/><Escaped/><Flag>False</Flag><Number>0</Number><When>0</When>"
              "<Colour>Red</Colour><Items/></Sample>\n",
              write(sample));
    sample.maybe.set("m");
    // Both items start empty and only the second gets text, which shows that an empty item still
    // writes its element.
    sample.items.resize(2);
    sample.items.at(1) = "b";
    // 2 has no colour name, so the element stays in the output but is empty.
    sample.colour.set(2);
    EXPECT_EQ("<Sample><Text/><Escaped/><Flag>False</Flag><Number>0</Number><When>0</When>"
              "<Colour/><Maybe>m</Maybe><Items><Item/><Item>b</Item></Items></Sample>\n",
              write(sample));
}

struct TextCase
{
    const char* value;
    const char* written;
};

TEST(AddinRecords, TextFieldsArriveAsTyped)
{
    const TextCase cases[] = {
        {"a<b", "a&lt;b"},
        {"a&b", "a&amp;b"},
        {"it's", "it's"},
        {"&amp;", "&amp;amp;"},
        {"\"q\" > p", "\"q\" &gt; p"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.value);
        Sample out;
        out.text = c.value;
        out.escaped = c.value;
        const std::string xml = write(out);
        // Pins the escaped form for one field; the round trip below covers both text fields.
        EXPECT_NE(std::string::npos, xml.find(std::string("<Escaped>") + c.written + "</Escaped>"));
        Sample in;
        // Strips the outer element, which read() adds again: the opening Sample tag is 8
        // characters, the closing tag and its newline are 10.
        read(in, xml.substr(8, xml.size() - 8 - 10));
        EXPECT_EQ(c.value, in.text.get());
        EXPECT_EQ(c.value, in.escaped.get());
    }
}

TEST(AddinRecords, EscapeXMLReplacesTheFiveCharacters)
{
    // Here quotes and apostrophes are replaced too, whereas the text fields above write them
    // unchanged.
    EXPECT_EQ("&quot;&amp;&apos;&lt;&gt;", ser::escapeXML("\"&'<>"));
    // The two UTF-8 bytes of an accented letter pass through as they are.
    EXPECT_EQ("plain \xC3\xA9", ser::escapeXML("plain \xC3\xA9"));
}

TEST(AddinRecords, OptionalReadAndWrittenBack)
{
    Sample sample;
    read(sample, "<Maybe>m</Maybe>");
    EXPECT_NE(std::string::npos, write(sample).find("<Maybe>m</Maybe>"));
}

TEST(AddinRecords, CopyingTwiceIntoOneRecordKeepsOneSetOfItems)
{
    Sample source;
    source.items.resize(2);
    Sample target;
    target.copyFrom(source);
    // The second copy must replace the two items of the first; appending would give 4.
    target.copyFrom(source);
    EXPECT_EQ(2u, target.items.size());
}

TEST(AddinRecords, PathsThatDoNotSelectOneNodeChangeNothing)
{
    TXMLDoc doc("r");
    const std::string text = "<r><a/><a/></r>";
    doc.fromBuffer(text.c_str(), static_cast<int>(text.size()) + 1);
    const std::string before = doc.toString();
    Sample sample;
    // Two nodes match here and none on the next line; resolve() accepts exactly one, so both calls
    // return before touching the tree.
    ser::toMessage(sample, doc, "/r/a");
    ser::toMessage(sample, doc, "/r/none");
    EXPECT_EQ(before, doc.toString());
    preset(sample);
    ser::fromMessage(sample, doc, "/r/a");
    EXPECT_EQ("old", sample.text.get());
}

}
}
