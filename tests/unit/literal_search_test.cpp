#include "core/fileops/literal_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace fcore {
namespace {

const unsigned char* bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Every start of `needle` in `hay`, overlapping ones included, the plain way.
std::vector<size_t> naive_starts(const std::string& hay, const std::string& needle) {
  std::vector<size_t> starts;
  if (needle.empty()) return starts;
  for (size_t at = 0; at + needle.size() <= hay.size(); ++at) {
    if (hay.compare(at, needle.size(), needle) == 0) starts.push_back(at);
  }
  return starts;
}

std::vector<size_t> finder_starts(const std::string& hay, const std::string& needle,
                                  size_t from = 0) {
  const LiteralFinder finder(needle);
  std::vector<size_t> starts;
  for (size_t at = finder.find(bytes(hay), hay.size(), from); at != LiteralFinder::none;
       at = finder.find(bytes(hay), hay.size(), at + 1)) {
    starts.push_back(at);
  }
  return starts;
}

// Runs a test body with the processor's widest vectors, then with the baseline ones.
template <typename Body>
void with_each_vector_width(Body body) {
  for (bool baseline : {false, true}) {
    SCOPED_TRACE(baseline ? "baseline vectors" : "widest vectors");
    use_baseline_vectors(baseline);
    body();
  }
  use_baseline_vectors(false);
}

// Text over a small alphabet, so that the watched bytes often stand at their places without
// the whole string following: every candidate path of the search is taken.
std::string random_text(std::mt19937& random, size_t size, const std::string& alphabet) {
  std::string text(size, ' ');
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  for (char& c : text) c = alphabet[pick(random)];
  return text;
}

TEST(LiteralFinderTest, FindsEveryStartAsThePlainSearchDoes) {
  std::mt19937 random(17);
  const std::string needles[] = {"a",    "ab",   "aa",   "aaa",    "ba",  "abab", "baa",
                                 "abba", "aab",  "bbbbbbbbba",     std::string("a\0b", 3),
                                 "\n",   "a\na", "abcdefghijklmnopqrstuvwxyzab"};
  const std::string alphabets[] = {"ab", "ab\n", std::string("ab\0\n\xff", 5), "abc"};
  // Sizes around the vector widths and their double, and a larger one.
  const size_t sizes[] = {0, 1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 64, 65, 95, 96, 97, 130, 1000};
  with_each_vector_width([&] {
    for (const std::string& alphabet : alphabets) {
      for (size_t size : sizes) {
        const std::string hay = random_text(random, size, alphabet);
        for (const std::string& needle : needles) {
          EXPECT_EQ(finder_starts(hay, needle), naive_starts(hay, needle))
              << "needle '" << needle << "' size " << size;
        }
      }
    }
  });
}

TEST(LiteralFinderTest, StartsFromTheGivenPositionAndNeverPastTheEnd) {
  const std::string hay = "xyzxyz" + std::string(100, '.') + "xy";  // cut at the end
  const struct {
    size_t from;
    std::vector<size_t> starts;
  } cases[] = {{0, {0, 3}}, {1, {3}}, {3, {3}}, {4, {}}, {200, {}}};
  for (const auto& c : cases) {
    EXPECT_EQ(finder_starts(hay, "xyz", c.from), c.starts) << c.from;
  }
  // A string longer than the data, and an empty string, are found nowhere.
  EXPECT_EQ(LiteralFinder("abc").find(bytes("ab"), 2, 0), LiteralFinder::none);
  EXPECT_EQ(LiteralFinder("").find(bytes("ab"), 2, 0), LiteralFinder::none);
}

TEST(CountNewlinesTest, CountsAsThePlainCountDoes) {
  std::mt19937 random(5);
  // 255 steps of 32 bytes fill the byte counters: sizes around 8160 cross that.
  const size_t sizes[] = {0, 1, 15, 16, 31, 32, 33, 100, 8159, 8160, 8161, 20000};
  with_each_vector_width([&] {
    for (const std::string& alphabet : {std::string("a\n"), std::string("\n"), std::string("ab")}) {
      for (size_t size : sizes) {
        const std::string text = random_text(random, size, alphabet);
        uint64_t expected = 0;
        for (char c : text) expected += c == '\n';
        EXPECT_EQ(count_newlines(bytes(text), text.size()), expected) << size;
      }
    }
  });
}

}  // namespace
}  // namespace fcore
