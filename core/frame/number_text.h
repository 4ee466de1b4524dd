// Number texts: decimal with "." between groups of three digits.
#pragma once

#include <cstdint>
#include <string>

namespace fcore {

// w > 2: exactly w characters, the number right-aligned in the first w-1, then a blank;
// w < -2: the grouped number alone; |w| <= 2: empty.
std::string format_count(uint64_t value, int width);

// "+" for 0 and positive values, "-" for negative ones, then the grouped magnitude.
std::string format_signed_count(int64_t value);

}  // namespace fcore
