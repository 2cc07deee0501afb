#pragma once
#include "platform/mailtypes.h"

namespace wexmar {

// Named properties of appointments the add-in reads and writes.
struct PropertySets
{
    // {6ED8DA90-450B-101B-98DA-00AA003F1305}
    static constexpr PropertySet kMeeting = {0x90, 0xDA, 0xD8, 0x6E, 0x0B, 0x45, 0x1B, 0x10,
                                             0x98, 0xDA, 0x00, 0xAA, 0x00, 0x3F, 0x13, 0x05};
    // {00062002-0000-0000-C000-000000000046}
    static constexpr PropertySet kAppointment = {0x02, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    // {00020329-0000-0000-C000-000000000046}, names given as text
    static constexpr PropertySet kPublicStrings = {0x29, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                   0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

    // {00062008-0000-0000-C000-000000000046}: reminders
    static constexpr PropertySet kCommon = {0x08, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    // {00062004-0000-0000-C000-000000000046}: a contact's addresses
    static constexpr PropertySet kAddress = {0x04, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

    // In kMeeting.
    static const uint32_t kGlobalObjectId = 0x0003;
    static const uint32_t kCleanGlobalObjectId = 0x0023;
    // In kAppointment.
    static const uint32_t kBusyStatus = 0x8205;
    static const uint32_t kStartWhole = 0x820D;
    static const uint32_t kEndWhole = 0x820E;
    static const uint32_t kRecurrence = 0x8216;
    static const uint32_t kRecurring = 0x8223;
    static const uint32_t kInvitesSent = 0x8229;
    static const uint32_t kTimeZoneStruct = 0x8233;
    static const uint32_t kLocation = 0x8208;  // a Unicode text
    static const uint32_t kStateFlags = 0x8217;  // 1: a meeting
    static const uint32_t kResponseStatus = 0x8218;  // 0 none ... 5 not responded
    // In kCommon.
    static const uint32_t kReminderDelta = 0x8501;
    static const uint32_t kReminderSet = 0x8503;
    // In kAddress: e-mail N's display name, address type and address are
    // these plus 0x10 * (N - 1); all 8-bit texts.
    static const uint32_t kEmail1DisplayName = 0x8080;
    static const uint32_t kEmail1AddressType = 0x8082;
    static const uint32_t kEmail1Address = 0x8083;
    static const uint32_t kFreeBusyLocation = 0x80D8;
    // In kPublicStrings, an 8-bit text.
    static constexpr const char* kZorbelID = "ZorbelID";
};

}
