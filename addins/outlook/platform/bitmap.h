#pragma once
#include <cstdint>
#include <vector>

namespace wexmar {

// A picture of 32-bit pixels (0x00RRGGBB), rows from the top.
struct Bitmap
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // width * height
};

}
