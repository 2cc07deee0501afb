#pragma once
#include "platform/bitmap.h"
#include "platform/clipboard.h"
#include "platform/hostclock.h"
#include "platform/propertyobject.h"

#include "log/tloggerptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wexmar {

// What several parts of the add-in need: text conversions, hexadecimal,
// the e-mail test, calendar arithmetic, named properties of items, date
// texts, the toolbar button's picture and the desktop program's path.
class Utilities
{
public:
    // Text and numbers; conversions give "" when the text does not convert.
    static std::string UTF16ToUTF8(const std::u16string& text);
    static std::u16string UTF8ToUTF16(const std::string& text);
    static std::u16string ToWString(const char16_t* text);
    static std::string Trim(const std::string& text);
    static std::string FileNameOf(const std::string& path);
    static std::string DirectoryOf(const std::string& path);
    static std::string RemoveNewlines(const std::string& text);
    // One printable word without markup characters, blanks around it allowed.
    static bool IsValidEmailAddress(const std::string& text);
    // Two lower-case digits and a NUL.
    static void ByteToHex(uint8_t byte, char out[3]);
    static std::string BytesToHex(const uint8_t* bytes, size_t count);
    // February always 28; 0 outside 1 to 12.
    static int DaysInMonth(int month);
    // The value of the highest set bit of the low byte.
    static int HighestBitOfMask(int mask);

    // Properties. A named property that the object lacks gives NOT_FOUND_RESULT.
    static const PropValue* GetRowProperty(const std::vector<PropValue>& row, uint32_t tag);
    static HResult GetNamedPropertyValue(PropertyObject& object, const PropertySet& set, uint32_t number,
                                         uint16_t type, PropValue& value);
    static bool GetNamedTimeProperty(PropertyObject& object, const PropertySet& set, uint32_t number,
                                     FileTime& time);
    static HResult GetGlobalObjectId(PropertyObject& object, PropValue& value, const TLoggerPtr& logger);
    // Writes the 40-byte header and the payload to both global object ids and saves.
    static HResult SetGlobalObjectId(PropertyObject& object, const TLoggerPtr& logger, const uint8_t* payload,
                                     size_t length);
    static HResult SetInvitesSent(PropertyObject& object, bool sent, const TLoggerPtr& logger);
    // Fails, leaving zone alone, without a structure of at least 48 bytes.
    static HResult GetAppointmentTimeZone(PropertyObject& object, TimeZoneInfo& zone);
    static bool ParseTimeZoneStruct(const uint8_t* bytes, size_t size, TimeZoneInfo& zone);

    // Dates and times.
    static void SystemTimeToLocal(const SystemTime& utc, SystemTime& local, HostClock& clock);
    // "2007/3/5 9:7": no leading zeros.
    static std::string FormatDateTime(const SystemTime& time);
    static std::string FormatVariantDate(double date);
    static std::string FormatFileTime(FileTime time);
    // The registry's time texts ("March 05, 2007 09:07:00"), always in the
    // C locale whatever the user's.
    static std::string FormatRegistryTime(int64_t seconds);
    static bool ParseRegistryTime(const std::string& text, int64_t& seconds);

    // Others.
    static std::string GetApplicationPath();
    // Puts the picture and its mask on the clipboard as a toolbar button's
    // "Toolbar Button Face" and "Toolbar Button Mask"; pixels of the
    // top-left pixel's colour are transparent.
    static bool CreateButtonFaceAndMask(const Bitmap& bitmap, Clipboard& clipboard);
};

}
