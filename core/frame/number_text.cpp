#include "core/frame/number_text.h"

#include <cstdlib>

namespace fcore {

namespace {

// The grouped digits of `value`: produced from the right, a "." after every third digit
// while more digits follow.
std::string grouped(uint64_t value) {
  std::string reversed;
  int digits = 0;
  do {
    if (digits > 0 && digits % 3 == 0) reversed.push_back('.');
    reversed.push_back(static_cast<char>('0' + value % 10));
    value /= 10;
    ++digits;
  } while (value != 0);
  return std::string(reversed.rbegin(), reversed.rend());
}

}  // namespace

std::string format_count(uint64_t value, int width) {
  if (width >= -2 && width <= 2) return {};
  std::string number = grouped(value);
  if (width < 0) return number;
  const size_t column = static_cast<size_t>(width) - 1;
  std::string field;
  if (number.size() < column) field.assign(column - number.size(), ' ');
  field += number;
  field.push_back(' ');
  return field;
}

std::string format_signed_count(int64_t value) {
  // The magnitude of the most negative value still fits an unsigned 64-bit count.
  const uint64_t magnitude =
      value < 0 ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
  std::string text(1, value < 0 ? '-' : '+');
  text += grouped(magnitude);
  return text;
}

}  // namespace fcore
