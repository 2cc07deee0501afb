/*
 * Reads and writes named properties of an item, and decodes the binary ones. A name is first
 * resolved to a tag, whose upper half is the property's id; the lower half is then replaced by the
 * wanted type before the value is read or set. Readers look names up without creating them, while
 * the two setters create them and save the object afterwards. The binary layouts are read and
 * written byte by byte, lowest byte first.
 */
#include "host/utilities.h"

#include "platform/propertysets.h"

#include <cstring>

namespace wexmar {

namespace {
// The class id that begins every global object id.
const uint8_t kGlobalIdClass[16] = {0x04, 0x00, 0x00, 0x00, 0x82, 0x00, 0xE0, 0x00,
                                    0x74, 0xC5, 0xB7, 0x10, 0x1A, 0x82, 0xE0, 0x08};
const size_t kGlobalIdHeader = 40;
const size_t kZoneStructSize = 48;

std::string hresult(HResult result)
{
    // Room for "0x", eight digits and the closing NUL.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(result));
    return text;
}

int32_t int32At(const uint8_t* bytes)
{
    // The top byte is widened to unsigned before its shift, since a byte of 0x80 or more would not
    // fit a signed int there. FF FF FF FF gives -1.
    return static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
}

SystemTime systemTimeAt(const uint8_t* bytes)
{
    // Eight 16-bit fields in stored order; the day of the week comes before the day of the month.
    uint16_t f[8];
    for (int i = 0; i < 8; ++i)
        f[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    SystemTime t;
    t.year = f[0];
    t.month = f[1];
    t.dayOfWeek = f[2];
    t.day = f[3];
    t.hour = f[4];
    t.minute = f[5];
    t.second = f[6];
    t.milliseconds = f[7];
    return t;
}
}

// Gives the first value with exactly this tag, type included, or null. The pointer leads into the
// caller's row and lasts only as long as that row is unchanged.
const PropValue* Utilities::GetRowProperty(const std::vector<PropValue>& row, uint32_t tag)
{
    for (const PropValue& value : row)
        if (value.tag == tag)
            return &value;
    return nullptr;
}

HResult Utilities::GetNamedPropertyValue(PropertyObject& object, const PropertySet& set, uint32_t number,
                                         uint16_t type, PropValue& value)
{
    uint32_t tag = 0;
    const HResult found = object.namedTag(set, number, false, tag);
    if (found != S_OK_RESULT)
        return found;
    // Keeps the id and puts in the type: tag 0x85200000 with type 0x0102 asks for 0x85200102.
    return object.getProp((tag & 0xffff0000u) | type, value);
}

bool Utilities::GetNamedTimeProperty(PropertyObject& object, const PropertySet& set, uint32_t number,
                                     FileTime& time)
{
    PropValue value;
    // Success alone is not enough: the number is taken as a time only if the returned tag also
    // says so. Otherwise the caller's time stays as it was.
    if (GetNamedPropertyValue(object, set, number, PT_SYSTIME, value) != S_OK_RESULT ||
        propType(value.tag) != PT_SYSTIME)
        return false;
    time = static_cast<FileTime>(value.number);
    return true;
}

HResult Utilities::GetGlobalObjectId(PropertyObject& object, PropValue& value, const TLoggerPtr&)
{
    return GetNamedPropertyValue(object, PropertySets::kMeeting, PropertySets::kGlobalObjectId, PT_BINARY, value);
}

HResult Utilities::SetGlobalObjectId(PropertyObject& object, const TLoggerPtr& logger, const uint8_t* payload,
                                     size_t length)
{
    // The writers create the names that the readers only look up: a store
    // maps a name to an id only once something has created it, and until
    // then every write of the item's id (or invitations flag) would be lost.
    uint32_t globalTag = 0, cleanTag = 0;
    // Both names are resolved before anything is written, so a failure here leaves the object
    // unchanged.
    HResult result = object.namedTag(PropertySets::kMeeting, PropertySets::kGlobalObjectId, true, globalTag);
    if (result != S_OK_RESULT)
        return result;
    result = object.namedTag(PropertySets::kMeeting, PropertySets::kCleanGlobalObjectId, true, cleanTag);
    if (result != S_OK_RESULT)
        return result;
    PropValue blob;
    blob.bytes.assign(kGlobalIdClass, kGlobalIdClass + sizeof kGlobalIdClass);
    // The class id fills bytes 0 to 15 and zeros fill 16 to 35; the length then takes the last 4
    // bytes of the header.
    blob.bytes.resize(kGlobalIdHeader - 4, 0);
    // A length of 300 is stored as 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        blob.bytes.push_back(static_cast<uint8_t>(length >> (8 * i)));
    if (payload)
        blob.bytes.insert(blob.bytes.end(), payload, payload + length);
    blob.tag = (globalTag & 0xffff0000u) | PT_BINARY;
    result = object.setProp(blob);
    if (result != S_OK_RESULT)
        LOG4CXX_ERROR(logger, "Failed to set global ID property: " << hresult(result));
    // The same bytes go under the second id; only the tag changes.
    blob.tag = (cleanTag & 0xffff0000u) | PT_BINARY;
    object.setProp(blob);
    result = object.save();
    if (result != S_OK_RESULT)
        LOG4CXX_ERROR(logger, "Failed to save changes after setting global ID property: " << hresult(result));
    return result;
}

HResult Utilities::SetInvitesSent(PropertyObject& object, bool sent, const TLoggerPtr& logger)
{
    uint32_t tag = 0;
    HResult result = object.namedTag(PropertySets::kAppointment, PropertySets::kInvitesSent, true, tag);
    if (result != S_OK_RESULT) {
        LOG4CXX_ERROR(logger, "couldn't get prop tag: " << hresult(result));
        return result;
    }
    PropValue flag;
    flag.tag = (tag & 0xffff0000u) | PT_BOOLEAN;
    flag.number = sent ? 1 : 0;
    // A flag that could not be set ends the call here, before the save.
    result = object.setProp(flag);
    if (result != S_OK_RESULT) {
        LOG4CXX_ERROR(logger, "couldn't set prop to " << (sent ? 1 : 0) << " : " << hresult(result));
        return result;
    }
    result = object.save();
    if (result != S_OK_RESULT)
        LOG4CXX_ERROR(logger, "couldn't save changes: " << hresult(result));
    return result;
}

HResult Utilities::GetAppointmentTimeZone(PropertyObject& object, TimeZoneInfo& zone)
{
    PropValue value;
    const HResult result =
        GetNamedPropertyValue(object, PropertySets::kAppointment, PropertySets::kTimeZoneStruct, PT_BINARY, value);
    if (result != S_OK_RESULT)
        return result;
    // The property was found but is not a usable structure, which callers can tell from a name the
    // object lacks by the different result.
    if (propType(value.tag) != PT_BINARY || !ParseTimeZoneStruct(value.bytes.data(), value.bytes.size(), zone))
        return E_FAIL_RESULT;
    return S_OK_RESULT;
}

// Checks the size before it writes to zone, so a refused structure leaves zone as it was. Bytes
// beyond the first 48 are ignored.
bool Utilities::ParseTimeZoneStruct(const uint8_t* bytes, size_t size, TimeZoneInfo& zone)
{
    if (!bytes || size < kZoneStructSize)
        return false;
    zone.bias = int32At(bytes);
    zone.standardBias = int32At(bytes + 4);
    zone.daylightBias = int32At(bytes + 8);
    // The three biases end at byte 12 and two bytes are skipped, so this date takes 14 to 29. Two
    // more are skipped before the second date, which takes 32 to 47 and ends the structure.
    zone.standardDate = systemTimeAt(bytes + 14);
    zone.daylightDate = systemTimeAt(bytes + 32);
    return true;
}

}
