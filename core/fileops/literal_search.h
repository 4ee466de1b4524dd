// The two byte searches under the string scan: finding a literal byte string in a block of
// memory, and counting the newline bytes of a block. Both look at many bytes per step with
// the processor's vector instructions where it has them (chosen once, at run time), and
// fall back to the C library's byte search elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fcore {

// A literal byte string prepared for searching. It watches two bytes of the string at once,
// the two that are likely rarest in text and binary data, and compares the whole string only
// where both stand at their places; a string of one byte is searched for that byte alone.
class LiteralFinder {
 public:
  static constexpr size_t none = static_cast<size_t>(-1);

  // An empty `needle` is found nowhere.
  explicit LiteralFinder(std::string_view needle);

  // The first position `p` >= `from` where the string lies wholly inside the `size` bytes at
  // `data`, or `none`.
  size_t find(const unsigned char* data, size_t size, size_t from) const;

  size_t length() const { return needle_.size(); }
  std::string_view needle() const { return needle_; }

 private:
  size_t find_scalar(const unsigned char* data, size_t size, size_t from) const;

  std::string needle_;
  // The offsets in the string of the two bytes watched (equal for a string of one byte).
  size_t offset1_ = 0;
  size_t offset2_ = 0;
};

// Number of newline bytes (0x0A) in the `size` bytes at `data`.
uint64_t count_newlines(const unsigned char* data, size_t size);

// For tests: with `on`, both searches keep to the vector instructions every processor of the
// family has, as on one without the wider kind.
void use_baseline_vectors(bool on);

}  // namespace fcore
