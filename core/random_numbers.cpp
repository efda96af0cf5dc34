/*
 * Steps a 32-bit state once per draw and reduces fifteen of its bits into the range.
 */
#include "core/random_numbers.h"

#include <utility>

namespace lumora {

int RandomNumbers::next(int low, int high) {
    // 64 bits keep hi - lo + 1 from overflowing when high is 2147483647.
    std::int64_t lo = low < 0 ? 0 : low;
    std::int64_t hi = high < 0 ? 0 : high;
    if (lo > hi)
        std::swap(lo, hi);
    if (lo == hi)
        return static_cast<int>(lo);
    state_ = state_ * 214013u + 2531011u;
    // Bits 16 to 30 of the new state: 0 to 32767.
    const std::int64_t r = (state_ >> 16) & 0x7FFF;
    return static_cast<int>(lo + r % (hi - lo + 1));
}

}  // namespace lumora
