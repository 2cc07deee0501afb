/*
 * Checks the parts of Utilities and BinaryValue that need no mailbox: address checking,
 * hexadecimal and text conversion, date texts and the bitmap data of a toolbar button. Refused or
 * malformed input mostly stands next to accepted input, so the rows and pairs show where each
 * limit lies. The button test works on a clipboard held in memory, and the text test also captures
 * the log to see a failed conversion reported.
 */
#include "host/binaryvalue.h"
#include "host/utilities.h"

#include "platform/datemath.h"
#include "platform/memoryclipboard.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

namespace wexmar {
namespace {

TEST(Utilities, EmailAddressTest)
{
    // The rows test characters rather than the form of an address: "nobody" passes without an @.
    // Spaces at the ends are tolerated, but inner blanks, a leading tab, DEL, bytes beyond ASCII,
    // quotes, ampersands and angle brackets are refused.
    const struct
    {
        std::string text;
        bool valid;
    } rows[] = {
        {"", false},          {"   ", false},         {" a ", true},       {"nobody", true},
        {"a@b.example", true}, {"two words", false},  {"a\tb", false},     {std::string("a\x7f"), false},
        {"caf\xc3\xa9", false}, {"<a@b>", false},     {"a&b", false},      {"o'neil", false},
        {"\"a\"", false},      {"a@b  ", true},       {"\ta", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Utilities::IsValidEmailAddress(row.text), row.valid) << "[" << row.text << "]";
}

TEST(Utilities, NumbersAndHexadecimal)
{
    // No year is passed, so February has 28 days even in leap years. Months outside 1 to 12 give
    // 0.
    EXPECT_EQ(Utilities::DaysInMonth(2), 28);
    EXPECT_EQ(Utilities::DaysInMonth(1), 31);
    EXPECT_EQ(Utilities::DaysInMonth(4), 30);
    EXPECT_EQ(Utilities::DaysInMonth(12), 31);
    EXPECT_EQ(Utilities::DaysInMonth(13), 0);
    EXPECT_EQ(Utilities::DaysInMonth(0), 0);

    // 0x130 consists of 0x100, 0x20 and 0x10. With 0x100 cut off, the highest bit left is 0x20,
    // which is 32.
    EXPECT_EQ(Utilities::HighestBitOfMask(0x130), 32) << "only the low byte counts";
    EXPECT_EQ(Utilities::HighestBitOfMask(0x100), 0);
    EXPECT_EQ(Utilities::HighestBitOfMask(0xFF), 128);
    EXPECT_EQ(Utilities::HighestBitOfMask(1), 1);

    // Filling all three places with x makes the string comparison prove that ByteToHex() also
    // writes the terminating NUL.
    char pair[3] = {'x', 'x', 'x'};
    Utilities::ByteToHex(10, pair);
    EXPECT_STREQ(pair, "0a");
    const uint8_t ten = 10;
    // BinaryValue gives upper-case digits where the helpers of Utilities give lower-case ones, so
    // the two texts cannot be compared directly.
    EXPECT_EQ(BinaryValue(1, &ten).ToHexString(), "0A");
    const uint8_t bytes[] = {0x00, 0xff, 0x10};
    EXPECT_EQ(Utilities::BytesToHex(bytes, 3), "00ff10");
}

TEST(Utilities, BinaryValueFromText)
{
    EXPECT_TRUE(BinaryValue(std::string("abc")).empty()) << "odd length";
    EXPECT_TRUE(BinaryValue(std::string()).empty());
    // A character that is no hexadecimal digit does not reject the text as an odd length does:
    // "0g" and "g0" each give one zero byte.
    const BinaryValue zero(std::string("0g"));
    ASSERT_EQ(zero.length(), 1u);
    EXPECT_EQ(zero.data()[0], 0);
    EXPECT_EQ(BinaryValue(std::string("g0")).ToHexString(), "00");
    EXPECT_EQ(BinaryValue(std::string("0aFF")).ToHexString(), "0AFF");
    EXPECT_EQ(BinaryValue(std::u16string(u"0aff")), BinaryValue(std::string("0AFF")));
    EXPECT_EQ(BinaryValue(std::u16string(u"0\u00e9")).ToHexString(), "00");
    EXPECT_TRUE(BinaryValue(0, nullptr).empty());
    // Of two values where one begins with the other, the shorter sorts first.
    EXPECT_TRUE(BinaryValue(std::string("00")) < BinaryValue(std::string("0000")));
    EXPECT_TRUE(BinaryValue(std::string("01")) < BinaryValue(std::string("02")));
    EXPECT_EQ(BinaryValue(std::string("A1")).ToWideHexString(), u"A1");
}

TEST(Utilities, TextConversions)
{
    // Either slash separates folders, and the last one of either kind splits the path. The folder
    // keeps its closing separator, and a text without a separator gives neither a file name nor a
    // folder.
    const struct
    {
        std::string in, trimmed, file, folder;
    } rows[] = {
        {"  a b \t\n", "a b", "", ""},
        {" \t ", "", "", ""},
        {"C:\\Program Files\\Zorbel\\zorbel.exe", "C:\\Program Files\\Zorbel\\zorbel.exe", "zorbel.exe",
         "C:\\Program Files\\Zorbel\\"},
        {"/opt/zorbel/", "/opt/zorbel/", "", "/opt/zorbel/"},
        {"/opt\\x/y", "/opt\\x/y", "y", "/opt\\x/"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Utilities::Trim(row.in), row.trimmed);
        EXPECT_EQ(Utilities::FileNameOf(row.in), row.file);
        EXPECT_EQ(Utilities::DirectoryOf(row.in), row.folder);
    }
    // Only the line feed is taken out; the carriage return of a "\r\n" pair stays.
    EXPECT_EQ(Utilities::RemoveNewlines("a\nb\r\nc\n"), "ab\rc");

    EXPECT_EQ(Utilities::UTF8ToUTF16("gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80"), u"gr\u00fc\u00df \U0001F600");
    // Malformed input gives an empty text, not the part that could be read: "bad " is lost too.
    EXPECT_EQ(Utilities::UTF8ToUTF16("bad \xc3"), u"") << "cut sequence";
    EXPECT_EQ(Utilities::UTF8ToUTF16("\xc0\xaf"), u"") << "overlong form";
    EXPECT_EQ(Utilities::UTF16ToUTF8(u"gr\u00fc\u00df \U0001F600"), "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80");
    TLogCapture log("addin.utils");
    EXPECT_EQ(Utilities::UTF16ToUTF8(std::u16string(1, char16_t(0xD800))), "") << "lone surrogate";
    EXPECT_TRUE(log.contains("Failed to convert UTF16 string to UTF8.", "ERROR"));
    EXPECT_EQ(Utilities::ToWString(nullptr), u"");
    EXPECT_EQ(Utilities::ToWString(u"x"), u"x");
}

TEST(Utilities, DateTexts)
{
    SystemTime t;
    t.year = 2007;
    t.month = 3;
    t.day = 5;
    t.hour = 9;
    t.minute = 7;
    // No part is padded with zeros, so 09:07 appears as 9:7.
    EXPECT_EQ(Utilities::FormatDateTime(t), "2007/3/5 9:7");
    // The same moment is turned into an OLE date and a file time, and both must format to the text
    // above.
    const int64_t seconds = DateMath::secondsFromSystemTime(t);
    EXPECT_EQ(Utilities::FormatVariantDate(DateMath::oleFromSeconds(seconds)), "2007/3/5 9:7");
    EXPECT_EQ(Utilities::FormatFileTime(DateMath::fileTimeFromSeconds(seconds)), "2007/3/5 9:7");

    // The five extra seconds show that this format keeps seconds and that parsing brings back the
    // exact number.
    EXPECT_EQ(Utilities::FormatRegistryTime(seconds + 5), "March 05, 2007 09:07:05");
    int64_t back = 0;
    ASSERT_TRUE(Utilities::ParseRegistryTime("March 05, 2007 09:07:05", back));
    EXPECT_EQ(back, seconds + 5);
    EXPECT_FALSE(Utilities::ParseRegistryTime("05.03.2007 09:07", back));
}

TEST(Utilities, ButtonFaceAndMaskReplaceTheClipboard)
{
    MemoryClipboard clipboard;
    ASSERT_TRUE(clipboard.open());
    // This entry under format 1 stands for what the user had copied before; it must be gone after
    // the call.
    ASSERT_TRUE(clipboard.setData(1, {'o', 'l', 'd'}));
    clipboard.close();

    Bitmap bitmap;
    bitmap.width = 3;
    bitmap.height = 2;
    // The top-left colour is transparent wherever it appears.
    bitmap.pixels = {0x00FF00, 0x123456, 0x00FF00, 0xABCDEF, 0x00FF00, 0x000000};
    ASSERT_TRUE(Utilities::CreateButtonFaceAndMask(bitmap, clipboard));

    std::vector<uint8_t> data;
    EXPECT_FALSE(clipboard.getData(1, data)) << "the old content stays";
    std::vector<uint8_t> face, dib, mask;
    ASSERT_TRUE(clipboard.getData(clipboard.registerFormat("Toolbar Button Face"), face));
    ASSERT_TRUE(clipboard.getData(Clipboard::kDib, dib));
    EXPECT_EQ(face, dib);
    // A header of 40 bytes is followed by 3 x 2 pixels of four bytes each, 64 bytes in all.
    EXPECT_EQ(face.size(), 40u + 3 * 2 * 4);
    EXPECT_EQ(face[14], 32) << "bits per pixel";
    ASSERT_TRUE(clipboard.getData(clipboard.registerFormat("Toolbar Button Mask"), mask));
    // The mask has a 40-byte header, two colour entries of four bytes and two rows. A row of three
    // one-bit pixels is padded to four bytes, which gives 56.
    ASSERT_EQ(mask.size(), 48u + 2 * 4);
    EXPECT_EQ(mask[14], 1);
    // Rows from the bottom: 0xABCDEF, 0x00FF00, 0x000000 then the top row.
    EXPECT_EQ(mask[48], 0x40);
    // The leftmost pixel is the highest bit, and 1 means transparent. The top row reads 101, which
    // is 0xA0; the bottom row, stored first, reads 010, which is 0x40.
    EXPECT_EQ(mask[52], 0xA0);
}

}
}
