/*
 * Asks one object for the tags of a fixed list of named properties and stores each with the type
 * its readers expect. A name that fails leaves its own tag 0 and turns the result false.
 */
#include "data/propertytagset.h"

#include "platform/propertysets.h"

namespace wexmar {

bool PropertyTagSet::Resolve(PropertyObject& object)
{
    bool all = true;
    const auto resolve = [&](HResult result, uint32_t tag, uint16_t type, uint32_t& out) {
        // The upper half of a tag identifies the property and the lower half its type: 0x80010000
        // with PT_LONG (3) is stored as 0x80010003.
        out = result == S_OK_RESULT ? ((tag & 0xffff0000u) | type) : 0;
        // The failure is only remembered here, so the names after it are still resolved.
        all = all && out != 0;
    };
    const auto byNumber = [&](const PropertySet& set, uint32_t number, uint16_t type, uint32_t& out) {
        uint32_t tag = 0;
        const HResult result = object.namedTag(set, number, true, tag);
        resolve(result, tag, type, out);
    };
    uint32_t tag = 0;
    const HResult result = object.namedTag(PropertySets::kPublicStrings, PropertySets::kZorbelID, true, tag);
    resolve(result, tag, PT_STRING8, zorbelId);
    for (int n = 0; n < 3; ++n)
        byNumber(PropertySets::kAddress, PropertySets::kEmail1Address + 0x10 * n, PT_STRING8, email[n]);
    byNumber(PropertySets::kMeeting, PropertySets::kGlobalObjectId, PT_BINARY, globalObjectId);
    byNumber(PropertySets::kAppointment, PropertySets::kBusyStatus, PT_LONG, busyStatus);
    byNumber(PropertySets::kAppointment, PropertySets::kStartWhole, PT_SYSTIME, startWhole);
    byNumber(PropertySets::kAppointment, PropertySets::kEndWhole, PT_SYSTIME, endWhole);
    byNumber(PropertySets::kAppointment, PropertySets::kRecurring, PT_BOOLEAN, recurring);
    byNumber(PropertySets::kAppointment, PropertySets::kRecurrence, PT_BINARY, recurrence);
    byNumber(PropertySets::kAppointment, PropertySets::kTimeZoneStruct, PT_BINARY, timeZoneStruct);
    return all;
}

}
