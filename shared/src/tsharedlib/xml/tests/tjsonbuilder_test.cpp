/*
 * Pins the text TJSONBuilder produces, partly as exact strings and partly by parsing it back with
 * nlohmann::json. The builder cases make their calls in document order, because each comma and
 * brace depends on the state left by the calls before it. The escaping cases need no builder,
 * since escape and appendEscaped are called on the class itself.
 */
#include "xml/tjsonbuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

TEST(TJSONBuilder, NewBuilderIsEmptyAndFirst)
{
    TJSONBuilder builder;
    EXPECT_EQ(builder.str(), "");
    EXPECT_TRUE(builder.isFirstInList());
}

TEST(TJSONBuilder, CommasFollowTheFirstInListFlag)
{
    TJSONBuilder builder;
    builder.openObject("Contact");
    builder.openObject("Inner");
    EXPECT_EQ(builder.str(), "{\"Contact\":{\"Inner\":");
    TJSONBuilder list;
    list.openList();
    list.openObjectWithPair("A", "1");
    list.writeListEntry("B", "2");
    list.closeObject();
    // The number comes out as the quoted text "-42", and the comma before this object comes from
    // the list already holding one.
    list.openObjectWithPair("N", -42);
    list.closeObject();
    list.closeList();
    EXPECT_EQ(list.str(), "[{\"A\":\"1\",\"B\":\"2\"},{\"N\":\"-42\"}]");
}

TEST(TJSONBuilder, NestedObjectWithListParses)
{
    TJSONBuilder b;
    b.openObject("Contact");
    b.openObjectWithPair("FirstName", "Ann \"A\"");
    b.writeListEntry("LastName", "Lee\\");
    // Writes the name alone, so the list opened next becomes its value.
    b.addValue("Alts");
    b.openList();
    b.openObjectWithPair("Alt", "a@x");
    b.writeListEntry("Alt2", "b@x");
    b.closeObject();
    b.closeList();
    b.closeObject();
    b.closeObject();
    auto json = nlohmann::json::parse("{" + b.str().substr(1));
    EXPECT_EQ(json["Contact"]["FirstName"], "Ann \"A\"");
    EXPECT_EQ(json["Contact"]["LastName"], "Lee\\");
    EXPECT_EQ(json["Contact"]["Alts"][0]["Alt2"], "b@x");
}

TEST(TJSONBuilder, MisplacedEntriesAreBrokenInvariants)
{
    TJSONBuilder builder;
    EXPECT_THROW(builder.addValue("X"), std::runtime_error);
    EXPECT_THROW(builder.writeListEntry("X", "1"), std::runtime_error);
}

TEST(TJSONBuilder, EscapeTable)
{
    struct Case { std::string in; std::string out; };
    const Case cases[] = {
        {"", ""},
        {"plain / text \x80\xff", "plain / text \x80\xff"},
        {"a\tb\"c", "a\\tb\\\"c"},
        {"\b\f\n\r\\", "\\b\\f\\n\\r\\\\"},
        {"v\x0btab", "v\\u000btab"},
        {std::string("nul\0x", 5), "nul\\u0000x"},
        {"\x1f\x01", "\\u001f\\u0001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TJSONBuilder::escape(c.in), c.out) << c.in;
        // Starts with text already in the target, to show that appending keeps it.
        std::string appended = "\"k\":";
        TJSONBuilder::appendEscaped(appended, c.in);
        EXPECT_EQ(appended, "\"k\":" + c.out) << c.in;
    }
}

TEST(TJSONBuilder, EveryControlByteParsesBack)
{
    std::string all;
    for (int c = 1; c < 128; ++c)
        all += static_cast<char>(c);
    auto parsed = nlohmann::json::parse("\"" + TJSONBuilder::escape(all) + "\"");
    EXPECT_EQ(parsed.get<std::string>(), all);
}
