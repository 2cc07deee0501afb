#pragma once
#include <cstdint>

namespace wexmar {

// Results inside the add-in: 200 for success, any failure the HTTP status
// shifted left by 16 bits.
const int32_t STATUS_OK = 200;

constexpr int32_t failureStatus(int32_t httpStatus)
{
    return httpStatus << 16;
}

}
