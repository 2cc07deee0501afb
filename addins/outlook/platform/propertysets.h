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
};

}
