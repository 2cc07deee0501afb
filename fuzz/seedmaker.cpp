// Writes the seeds that no golden text holds, with the program's own writers:
// recurrence inputs (flags, times, zone structures, blob) into
// <folder>/recurrence and encrypted storage files into <folder>/xmlfile.
// Usage: fuzz_seedmaker <folder> <xml file>...
#include "fuzzsupport.h"

#include "platform/mailboxdriver.h"
#include "platform/recurrenceblob.h"
#include "testzones.h"
#include "xml/txmldoc.h"
#include "xml/txmlfiledoc.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace wexmar {
namespace {
// Builds fuzz inputs from two sources: a small table of recurrence patterns and the XML files
// named on the command line. A recurrence seed is a flag byte, two times, the same zone structure
// twice and, except in seed-single, a pattern blob. A storage seed is a byte of 1 followed by what
// TXMLFileDoc wrote for the parsed document. Everything ends in writeFile, which creates no
// directories, so the target folders must exist beforehand.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string bytesOf(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Copies the eight bytes as they lie in memory, so their order is the machine's own.
std::string fileTime(uint64_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// A Monday in January 2026, 09:00 to 10:00, as file times.
const uint64_t kStart = (1767603600ull + 11644473600ull) * 10000000ull;
// File times count steps of 100 ns, so one hour adds 36,000,000,000.
const uint64_t kEnd = kStart + 3600ull * 10000000ull;

void recurrenceSeeds(const std::string& folder)
{
    const TimeZoneInfo zone = testzones::newYork();
    const std::string zoneBytes = bytesOf(MailboxDriver::zoneStruct(zone));
    struct Seed { int type; int mask; int dayOfMonth; int instance; int month; bool noEnd; };
    // The mask is a set of bits: 0x2A has bits 1, 3 and 5. Types 3 and 6 carry both a mask and an
    // instance.
    const Seed seeds[] = {{0, 0, 0, 0, 0, false}, {1, 0x2A, 0, 0, 0, true}, {2, 0, 15, 0, 0, false},
                          {3, 0x02, 0, 5, 0, true}, {5, 0, 1, 0, 3, false}, {6, 0x01, 0, 2, 10, true}};
    int n = 0;
    for (const Seed& seed : seeds) {
        RecurrencePattern pattern;
        pattern.recurrenceType = seed.type;
        pattern.interval = 1;
        pattern.dayOfWeekMask = seed.mask;
        pattern.dayOfMonth = seed.dayOfMonth;
        pattern.instance = seed.instance;
        pattern.monthOfYear = seed.month;
        pattern.patternStartDate = 46027;  // 5 January 2026
        // 120 days on is 5 May 2026. The end date and the occurrences are filled in even when
        // noEndDate is set.
        pattern.patternEndDate = 46027 + 120;
        // A fraction of a day, 0.375 for 09:00.
        pattern.startTime = 9 / 24.0;
        pattern.duration = 60;
        pattern.noEndDate = seed.noEnd;
        pattern.occurrences = 10;
        const std::string blob = bytesOf(RecurrenceBlob::write(pattern));
        // n is still this seed's number and goes up only in the file name below. The flags
        // alternate between 3 and 7, the 4 falling on the rows without an end.
        const char flags = static_cast<char>(1 | 2 | (n % 2 ? 4 : 0));
        writeFile(folder + "/recurrence/seed-" + std::to_string(n++),
                  std::string(1, flags) + fileTime(kStart) + fileTime(kEnd) + zoneBytes + zoneBytes + blob);
    }
    // The count of 1 is what keeps the zero byte; a string made from the literal "\0" would be
    // empty.
    writeFile(folder + "/recurrence/seed-single",
              std::string(1, '\0') + fileTime(kStart) + fileTime(kEnd) + zoneBytes + zoneBytes);
}

void encryptedSeeds(const std::string& folder, int count, char** files)
{
    for (int i = 0; i < count; ++i) {
        std::ifstream in(files[i], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TXMLDoc document;
        // The + 1 takes in the terminating zero that c_str() guarantees.
        document.fromBuffer(text.c_str(), static_cast<int>(text.size() + 1));
        // Text without a root element gives no seed and its number stays unused: if file 1 is
        // skipped, encrypted-2 follows encrypted-0.
        if (document.rootName().empty())
            continue;
        const std::string path = folder + "/xmlfile/encrypted-" + std::to_string(i);
        // The writer is a temporary, gone at the end of this statement and so before the file is
        // read back.
        TXMLFileDoc(path + ".tmp", true).write(document);
        std::ifstream written(path + ".tmp", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
        writeFile(path, std::string(1, '\x01') + bytes);
        std::remove((path + ".tmp").c_str());
    }
}
}

int makeSeeds(int argc, char** argv)
{
    // Only the folder is required: with argc 2 the count passed to encryptedSeeds is 0 and its
    // loop does not run.
    if (argc < 2)
        return 2;
    fuzzQuietLogging();
    fuzzPrivateFolder();
    const std::string folder = argv[1];
    recurrenceSeeds(folder);
    encryptedSeeds(folder, argc - 2, argv + 2);
    return 0;
}
}

int main(int argc, char** argv)
{
    return wexmar::makeSeeds(argc, argv);
}
