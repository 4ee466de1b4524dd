#include "core/fileops/literal_search.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define FSUITE_VECTOR_X86 1
#endif

namespace fcore {
namespace {

// How common a byte is in ordinary text and binary files, higher for more common: the
// finder watches the two bytes of its string that rank lowest, so that few places of a block
// need a closer look. A guess, not a measurement of the data at hand; any choice finds the
// same occurrences.
constexpr std::array<uint8_t, 256> byte_ranks() {
  std::array<uint8_t, 256> rank{};
  for (size_t b = 0; b < 256; ++b) rank[b] = b < 0x80 ? 40 : 60;  // controls; 8-bit bytes
  for (size_t b = '!'; b <= '~'; ++b) rank[b] = 100;               // punctuation
  for (size_t b = 'A'; b <= 'Z'; ++b) rank[b] = 130;
  for (size_t b = '0'; b <= '9'; ++b) rank[b] = 160;
  // Lower-case letters by their frequency in English text, most common first.
  constexpr const char* letters = "etaoinsrhldcumfpgwybvkxjqz";
  uint8_t value = 250;
  for (const char* c = letters; *c != '\0'; ++c, value = static_cast<uint8_t>(value - 5)) {
    rank[static_cast<unsigned char>(*c)] = value;
  }
  rank[' '] = 255;
  rank['\n'] = 200;
  rank['\t'] = 150;
  rank['\r'] = 140;
  rank['.'] = 180;
  rank[','] = 175;
  rank[0x00] = 230;  // binary files are full of zeros
  rank[0xFF] = 170;
  rank[0xC3] = 120;  // the lead byte of the accented Latin letters in UTF-8
  return rank;
}
constexpr std::array<uint8_t, 256> rank_of = byte_ranks();

// What a vector routine returns when the stretch of starts is shorter than one vector: the
// byte search then does the work.
constexpr size_t too_few_starts = LiteralFinder::none - 1;

using FindRoutine = size_t (*)(const unsigned char* data, size_t from, size_t last_start,
                               const unsigned char* needle, size_t length, size_t offset1,
                               size_t offset2);

// The candidates of one vector step: bit i stands for the start `at + i`. Confirms them in
// order against the whole string; the first that matches, or `LiteralFinder::none`.
inline size_t confirm(uint32_t mask, size_t at, const unsigned char* data,
                      const unsigned char* needle, size_t length) {
  while (mask != 0) {
    const size_t start = at + static_cast<size_t>(__builtin_ctz(mask));
    if (std::memcmp(data + start, needle, length) == 0) return start;
    mask &= mask - 1;
  }
  return LiteralFinder::none;
}

#if FSUITE_VECTOR_X86

// Starts from `from` to `last_start` (inclusive) are candidates where the two watched bytes
// stand at their offsets; 16 starts are tested per step. The last step overlaps the one
// before it (with the starts already tested masked off) rather than falling back to bytes.
size_t find_sse2(const unsigned char* data, size_t from, size_t last_start,
                 const unsigned char* needle, size_t length, size_t offset1, size_t offset2) {
  constexpr size_t width = 16;
  if (last_start - from + 1 < width) return too_few_starts;
  const __m128i first = _mm_set1_epi8(static_cast<char>(needle[offset1]));
  const __m128i second = _mm_set1_epi8(static_cast<char>(needle[offset2]));
  auto candidates = [&](size_t at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + offset1));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + offset2));
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
  };
  size_t at = from;
  for (; at + width - 1 <= last_start; at += width) {
    if (const uint32_t mask = candidates(at)) {
      const size_t found = confirm(mask, at, data, needle, length);
      if (found != LiteralFinder::none) return found;
    }
  }
  if (at <= last_start) {
    const size_t back = last_start - (width - 1);
    const uint32_t mask = candidates(back) & (~0u << (at - back));
    return confirm(mask, back, data, needle, length);
  }
  return LiteralFinder::none;
}

// The candidate starts `at` .. `at + 31`: bit i set where the two watched bytes stand at
// their offsets from `at + i`.
__attribute__((target("avx2"), always_inline)) inline uint32_t candidates_avx2(
    const unsigned char* at, size_t offset1, size_t offset2, __m256i first, __m256i second) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + offset1));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + offset2));
  return static_cast<uint32_t>(_mm256_movemask_epi8(
      _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, second))));
}

__attribute__((target("avx2"))) size_t find_avx2(const unsigned char* data, size_t from,
                                                 size_t last_start, const unsigned char* needle,
                                                 size_t length, size_t offset1, size_t offset2) {
  constexpr size_t width = 32;
  if (last_start - from + 1 < width) {
    return find_sse2(data, from, last_start, needle, length, offset1, offset2);
  }
  const __m256i first = _mm256_set1_epi8(static_cast<char>(needle[offset1]));
  const __m256i second = _mm256_set1_epi8(static_cast<char>(needle[offset2]));
  size_t at = from;
  // Two steps at a time: most steps find nothing, and one test then serves both.
  for (; at + 2 * width - 1 <= last_start; at += 2 * width) {
    const uint32_t low = candidates_avx2(data + at, offset1, offset2, first, second);
    const uint32_t high = candidates_avx2(data + at + width, offset1, offset2, first, second);
    if ((low | high) != 0) {
      size_t found = confirm(low, at, data, needle, length);
      if (found != LiteralFinder::none) return found;
      found = confirm(high, at + width, data, needle, length);
      if (found != LiteralFinder::none) return found;
    }
  }
  for (; at + width - 1 <= last_start; at += width) {
    if (const uint32_t mask = candidates_avx2(data + at, offset1, offset2, first, second)) {
      const size_t found = confirm(mask, at, data, needle, length);
      if (found != LiteralFinder::none) return found;
    }
  }
  if (at <= last_start) {
    const size_t back = last_start - (width - 1);
    const uint32_t mask =
        candidates_avx2(data + back, offset1, offset2, first, second) & (~0u << (at - back));
    return confirm(mask, back, data, needle, length);
  }
  return LiteralFinder::none;
}

uint64_t count_sse2(const unsigned char* data, size_t size) {
  constexpr size_t width = 16;
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  uint64_t total = 0;
  size_t at = 0;
  while (size - at >= width) {
    // Byte counters hold at most 255 steps before they are summed.
    const size_t steps = std::min<size_t>((size - at) / width, 255);
    __m128i sums = zero;
    for (size_t i = 0; i < steps; ++i, at += width) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(v, newline));
    }
    const __m128i wide = _mm_sad_epu8(sums, zero);
    total += static_cast<uint64_t>(_mm_cvtsi128_si64(wide)) +
             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(wide, wide)));
  }
  for (; at < size; ++at) total += data[at] == '\n';
  return total;
}

__attribute__((target("avx2"))) uint64_t count_avx2(const unsigned char* data, size_t size) {
  constexpr size_t width = 32;
  const __m256i newline = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  uint64_t total = 0;
  size_t at = 0;
  while (size - at >= width) {
    const size_t steps = std::min<size_t>((size - at) / width, 255);
    __m256i sums = zero;
    for (size_t i = 0; i < steps; ++i, at += width) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
      sums = _mm256_sub_epi8(sums, _mm256_cmpeq_epi8(v, newline));
    }
    const __m256i wide = _mm256_sad_epu8(sums, zero);
    total += static_cast<uint64_t>(_mm256_extract_epi64(wide, 0)) +
             static_cast<uint64_t>(_mm256_extract_epi64(wide, 1)) +
             static_cast<uint64_t>(_mm256_extract_epi64(wide, 2)) +
             static_cast<uint64_t>(_mm256_extract_epi64(wide, 3));
  }
  return total + count_sse2(data + at, size - at);
}

bool baseline_only = false;

bool has_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2") != 0;
  return supported && !baseline_only;
}

FindRoutine vector_find() { return has_avx2() ? find_avx2 : find_sse2; }

#else

FindRoutine vector_find() { return nullptr; }

#endif

}  // namespace

void use_baseline_vectors([[maybe_unused]] bool on) {
#if FSUITE_VECTOR_X86
  baseline_only = on;
#endif
}

namespace {

}  // namespace

LiteralFinder::LiteralFinder(std::string_view needle) : needle_(needle) {
  if (needle_.size() < 2) return;
  auto rank = [&](size_t at) { return rank_of[static_cast<unsigned char>(needle_[at])]; };
  for (size_t at = 1; at < needle_.size(); ++at) {
    if (rank(at) < rank(offset1_)) offset1_ = at;
  }
  // The second byte watched: the rarest one of another value, so that the two tests say more
  // than one; in a string of one repeated byte, its other end.
  offset2_ = offset1_;
  for (size_t at = 0; at < needle_.size(); ++at) {
    if (needle_[at] == needle_[offset1_]) continue;
    if (offset2_ == offset1_ || rank(at) < rank(offset2_)) offset2_ = at;
  }
  if (offset2_ == offset1_) offset2_ = offset1_ == 0 ? needle_.size() - 1 : 0;
}

size_t LiteralFinder::find_scalar(const unsigned char* data, size_t size, size_t from) const {
  const size_t length = needle_.size();
  const size_t last_start = size - length;
  const int watched = static_cast<unsigned char>(needle_[offset1_]);
  for (size_t at = from; at <= last_start;) {
    const void* hit = std::memchr(data + at + offset1_, watched, last_start - at + 1);
    if (hit == nullptr) return none;
    const size_t start = static_cast<size_t>(static_cast<const unsigned char*>(hit) - data) -
                         offset1_;
    if (std::memcmp(data + start, needle_.data(), length) == 0) return start;
    at = start + 1;
  }
  return none;
}

size_t LiteralFinder::find(const unsigned char* data, size_t size, size_t from) const {
  const size_t length = needle_.size();
  if (length == 0 || size < length || from > size - length) return none;
  if (length > 1) {
    if (const FindRoutine routine = vector_find()) {
      const size_t found =
          routine(data, from, size - length, reinterpret_cast<const unsigned char*>(needle_.data()),
                  length, offset1_, offset2_);
      if (found != too_few_starts) return found;
    }
  }
  return find_scalar(data, size, from);
}

uint64_t count_newlines(const unsigned char* data, size_t size) {
#if FSUITE_VECTOR_X86
  return has_avx2() ? count_avx2(data, size) : count_sse2(data, size);
#else
  uint64_t total = 0;
  for (const unsigned char* end = data + size;;) {
    data = static_cast<const unsigned char*>(
        std::memchr(data, '\n', static_cast<size_t>(end - data)));
    if (data == nullptr) return total;
    ++total;
    ++data;
  }
#endif
}

}  // namespace fcore
