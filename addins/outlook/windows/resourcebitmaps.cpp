/*
 * Draws the toolbar picture from text rows built into the program, so no resource file is read.
 */
#include "windows/resourcebitmaps.h"

namespace wexmar {

namespace {
// A blue Z on a magenta ground, which the top-left pixel makes transparent.
const char* const kButtonRows[16] = {
    "................", "................", "..############..", "..############..",
    "..........###...", ".........###....", "........###.....", ".......###......",
    "......###.......", ".....###........", "....###.........", "...###..........",
    "..############..", "..############..", "................", "................",
};
const uint32_t kGround = 0xFF00FF;
const uint32_t kInk = 0x1E5AA8;
}

bool ResourceBitmaps::Load(int id, Bitmap& bitmap)
{
    // An unknown number leaves the caller's bitmap untouched.
    if (id != kButton)
        return false;
    bitmap.width = 16;
    bitmap.height = 16;
    bitmap.pixels.clear();
    // Pixels go row by row from the top: column 2 of row 2, the first inked one, lands at index 2
    // * 16 + 2 = 34.
    for (const char* row : kButtonRows)
        for (int x = 0; x < 16; ++x)
            bitmap.pixels.push_back(row[x] == '#' ? kInk : kGround);
    return true;
}

}
