// An appointment's recurrence from the mail client's store: the recurrence
// blob, the organiser's 48-byte time-zone structure, and the day-split
// events made of them. Input: a flags byte (1 recurring, 2 a zone structure
// is given, 4 the machine has a zone of its own), the start and end (8 bytes
// each, little-endian file times), the organiser's zone structure and the
// machine's (48 bytes each), then the blob.
#include "fuzzsupport.h"

#include "data/appointmentxml.h"
#include "data/recurrenceblobreader.h"
#include "data/recurrenceinfo.h"
#include "host/utilities.h"
#include "platform/standinclock.h"

#include <cstring>
#include <vector>

namespace wexmar {
namespace {
FileTime fileTime(const std::string& bytes)
{
    FileTime value = 0;
    std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
    return value;
}

TimeZoneInfo zoneOf(const std::string& bytes, bool& parsed)
{
    TimeZoneInfo zone;
    parsed = Utilities::ParseTimeZoneStruct(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), zone);
    return zone;
}
}

int fuzzOne(const uint8_t* data, size_t size)
{
    fuzzQuietLogging();
    FuzzInput input(data, size);
    const uint8_t flags = input.byte();
    const FileTime start = fileTime(input.take(8));
    const FileTime end = fileTime(input.take(8));
    const std::string organiserZone = input.take(48);
    const std::string machineZone = input.take(48);
    const std::string blobText = input.rest();
    const std::vector<uint8_t> blob(blobText.begin(), blobText.end());

    bool machineHasZone = false;
    const TimeZoneInfo machine = zoneOf(machineZone, machineHasZone);
    // The host's clock is not outside input: a fixed day in 2026.
    StandInClock clock(1767225600, machineHasZone && (flags & 4), machine);

    RecurrenceInfo recurrence;
    recurrence.recurring = flags & 1;
    const RecurrenceBlobReader reader(blob);
    reader.State();
    if (recurrence.recurring) {
        recurrence.type = reader.Type();
        // A blob with exceptions is read from the object model instead.
        if (reader.HasExceptions())
            return 0;
        reader.Read(recurrence, recurrence.logger);
        if (flags & 2)
            recurrence.timeZone = zoneOf(organiserZone, recurrence.hasTimeZone);
    }
    TCalendarEventList events("Events", "Event");
    AppointmentXML(events, start, end, "id", "source", "subject", 2, recurrence, nullptr, clock);
    return 0;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return wexmar::fuzzOne(data, size);
}
