/*
 * Reads one of a contact's three e-mail entries in two steps, from property number to tag and from
 * tag to value, then converts the text to UTF-16. A failure of either step is returned as it came,
 * with value left empty.
 */
#include "platform/filesafecontactitem.h"

#include "platform/propertysets.h"
#include "platform/textcodec.h"

namespace wexmar {

HResult FileSafeContactItem::Email(int n, Field field, std::u16string& value)
{
    value.clear();
    if (n < 1 || n > 3)
        return E_INVALIDARG_RESULT;
    // Indexed by field, so the order here must match the values of Field.
    static const uint32_t first[] = {PropertySets::kEmail1AddressType, PropertySets::kEmail1Address,
                                     PropertySets::kEmail1DisplayName};
    // The entries' numbers lie 0x10 apart: n = 1 adds nothing, n = 3 adds 0x20.
    const uint32_t number = first[field] + 0x10 * (n - 1);
    PropertyObject& properties = _item->Properties();
    uint32_t tag = 0;
    PropValue text;
    HResult result = properties.namedTag(PropertySets::kAddress, number, false, tag);
    if (result == S_OK_RESULT)
        result = properties.getProp(tag | PT_STRING8, text);
    if (result != S_OK_RESULT)
        return result;
    return TextCodec::utf8ToUtf16(text.text, value) ? S_OK_RESULT : E_FAIL_RESULT;
}

}
