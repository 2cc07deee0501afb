/*
 * Turns a bitmap into two packed device-independent bitmaps, a 32-bit face and a 1-bit mask, and
 * hands them to the clipboard. Both are built completely before the clipboard is opened, so a
 * bitmap that is turned down leaves its contents alone. The source holds its top row first, while
 * both outputs are written from the bottom row up.
 */
#include "host/utilities.h"

namespace wexmar {

namespace {
const uint32_t kHeaderSize = 40;

// Lowest byte first, whatever the machine's own order: the value 40 in 4 bytes becomes 28 00 00
// 00.
void put(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A packed device-independent bitmap header, rows from the bottom, no compression.
std::vector<uint8_t> header(const Bitmap& bitmap, uint16_t bits, uint32_t imageSize)
{
    std::vector<uint8_t> out;
    put(out, kHeaderSize, 4);
    put(out, static_cast<uint32_t>(bitmap.width), 4);
    put(out, static_cast<uint32_t>(bitmap.height), 4);
    put(out, 1, 2);  // planes
    put(out, bits, 2);
    put(out, 0, 4);  // no compression
    put(out, imageSize, 4);
    for (int i = 0; i < 4; ++i)
        put(out, 0, 4);  // resolution and palette use
    return out;
}

uint32_t rowBytes(const Bitmap& bitmap, int bits)
{
    // Rows are padded to whole groups of 4 bytes: 33 pixels of 1 bit give (33 + 31) / 32 = 2
    // groups, so 8 bytes.
    return ((static_cast<uint32_t>(bitmap.width) * bits + 31) / 32) * 4;
}
}

bool Utilities::CreateButtonFaceAndMask(const Bitmap& bitmap, Clipboard& clipboard)
{
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.pixels.size() != static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height))
        return false;
    const uint32_t transparent = bitmap.pixels[0] & 0xFFFFFF;

    std::vector<uint8_t> face = header(bitmap, 32, rowBytes(bitmap, 32) * static_cast<uint32_t>(bitmap.height));
    std::vector<uint8_t> mask = header(bitmap, 1, rowBytes(bitmap, 1) * static_cast<uint32_t>(bitmap.height));
    // The two palette entries must stand between the header and the first row.
    put(mask, 0x000000, 4);  // colour 0: black
    put(mask, 0xFFFFFF, 4);  // colour 1: white, the transparent pixels
    for (int32_t y = bitmap.height - 1; y >= 0; --y) {
        std::vector<uint8_t> bits(rowBytes(bitmap, 1), 0);
        for (int32_t x = 0; x < bitmap.width; ++x) {
            const uint32_t pixel = bitmap.pixels[static_cast<size_t>(y) * bitmap.width + x] & 0xFFFFFF;
            put(face, pixel, 4);
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
            if (pixel == transparent)
                bits[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        mask.insert(mask.end(), bits.begin(), bits.end());
    }

    if (!clipboard.open())
        return false;
    clipboard.empty();
    bool ok = clipboard.setData(Clipboard::kDib, face);
    // The call stands before "&& ok" so that it is made even when an earlier format failed.
    ok = clipboard.setData(clipboard.registerFormat("Toolbar Button Face"), face) && ok;
    ok = clipboard.setData(clipboard.registerFormat("Toolbar Button Mask"), mask) && ok;
    clipboard.close();
    return ok;
}

}
