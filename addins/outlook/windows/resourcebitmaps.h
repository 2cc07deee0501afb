#pragma once
#include "platform/bitmap.h"

namespace wexmar {

// The pictures the add-in carries, by resource number.
class ResourceBitmaps
{
public:
    // The product's toolbar button, 16 by 16.
    static constexpr int kButton = 289;

    // False for a number without a picture.
    static bool Load(int id, Bitmap& bitmap);
};

}
