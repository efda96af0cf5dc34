#pragma once

// The programs' one pseudo-random generator.

#include <cstdint>

namespace lumora {

// A linear congruential generator whose state is 1 at start and is never seeded, so every start
// of a program draws the same sequence (41, 18467, 6334, ...).
class RandomNumbers {
public:
    // An integer in the closed range between low and high; a negative bound counts as 0, the
    // bounds may come in either order, and equal bounds give that value without drawing.
    int next(int low = 0, int high = 2147483647);

private:
    std::uint32_t state_ = 1;
};

}  // namespace lumora
