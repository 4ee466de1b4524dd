#include "core/select/matcher.h"

#include <gtest/gtest.h>

#include <string>

namespace fcore {
namespace {

constexpr size_t npos = std::string_view::npos;

struct MatchCase {
  std::string_view name;
  std::string_view pattern;
  int result;  // of match_name: 0 is a match
};

void expect_results(const MatchCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const MatchCase& c = cases[i];
    EXPECT_EQ(match_name(c.name, c.pattern), c.result)
        << "name \"" << c.name << "\" pattern \"" << c.pattern << "\"";
  }
}

TEST(MatchName, WorkedResults) {
  const MatchCase cases[] = {
      {"FOO.TXT", "*.TXT", 0},
      {"abc", "*.*", 3},  // no dot for the run "."
      {"a.b", "*.?", 0},
      {"a.b.c", "*.?", 2},  // the star stops at the first dot
      {"ST.C", "[SR]*T.{C,OBJ}", 0},
      {"STAT.T.C", "[SR]*T.{C,OBJ}", 3},  // the run "T." is taken at its first occurrence
      {"abcabcYx", "*abc?x", 4},
      {"XBAK", "*{BAK,SIK}", 0},
      {"SIKX", "{BAK,SIK}", 1},
      {"FOOBAR", "FOO{,BAR}", 0},
      {"FOO", "FOO{,BAR}", match_name_ended},
      {"AB", "A{}B", 1},
      {"A1", "{A[12],B}", 0},
      {"B", "{A[12],B}", 0},
      {"BAK", "{~BAK,SIK}", match_misplaced},
      {"XYZ", "{~BAK,SIK}", match_misplaced},
      {"XYZ", "*{~BAK,SIK}", 3},
      {"BB", "*{~B}", 0},
      {"ABD", "{A{B,E},D}", match_malformed},
      {"D", "{A{B,E},D}", match_malformed},
      {"AB", "[AB", match_malformed},
      {"XA", "X*[AB]", 0},
      {"XYA", "X*[AB]", 0},
      {"XAAB", "X*[~A]B", match_name_ended},  // the set takes the B
      {"a", "*?", 0},
      {"abc", "*?", 2},
      {"x(y)", "x{(y),z}", 0},
      {"xz", "x{(y),z}", 0},
      {"\x84x", "\x8EX", 0},  // OEM umlaut pair as stray bytes
      {"", "", 0},
      {"", "*", 0},
  };
  expect_results(cases, std::size(cases));
}

TEST(MatchName, EdgeCases) {
  const MatchCase cases[] = {
      {"README", "*.*", 6},
      {"README", "*", 0},
      {"abc", "*b", 3},  // a final literal after a star must end the name
      {"A", "[a]", 0},
      {"A", "[~a]", 1},
      {"\xE4", "\xC4", 0},  // ANSI pair
      {"\x84", "\xC4", 1},  // the two code pages are not mixed
      {"\x84", "\xE4", 1},
      {"A,B", "{A,B}", 2},
      {"A}", "A}", 0},
      {"A]", "A]", 0},
      {"]", "[]]", 1},  // an empty set, then a literal "]"
      {"x", "[~]", 0},
      {"[", "[[]", 0},
      {"-", "[A-E]", 0},  // no ranges
      {"C", "[A-E]", 1},
      {"", "{A,}", match_name_ended},
      {"BAK.TXT", "*{~BAK,SIK}.TXT", 6},  // the negated group ends the match at "AK.TXT"
      {"BB.TXT", "*{~B}.TXT", 4},
      {"SSS", "*{~S}", 0},
      {"SSS", "*{~S}.TXT", match_name_ended},
      {"XBAYBAK", "*{BAK,SIK}", 4},  // "BA" of BAYBAK already stops the star
      {"BAK", "{BAK~SIK}", 0},
      {"SIK", "{BAK~SIK}", 0},
      {"foo.c", "*{.C,.OBJ}", 0},
      {"abc", "a**c", 0},
      {"a(b", "*(b", 3},  // "(" ends the run: the star takes nothing, "(" meets "a"
      {"(b", "*(b", 0},
      {"ab", "ab***", 0},
      {"ab", "ab*x", match_name_ended},
      {"abc", "{A(,B}", match_malformed},
      {"abc", "{A[,B}", match_malformed},
      {"abc", "*{A<B,C}", match_malformed},
      {"abc", "*[abc", match_malformed},
      {"abc", "a{~b}", match_misplaced},
  };
  expect_results(cases, std::size(cases));
}

TEST(MatchName, Utf8Characters) {
  const MatchCase cases[] = {
      {"Ärger.txt", "ä*.TXT", 0},
      {"ÄRGER.TXT", "ärger.txt", 0},
      {"Äb", "?b", 0},
      {"Ä", "?", 0},
      {"Ä", "??", match_name_ended},
      {"Öl", "[äö]l", 0},
      {"ol", "[äö]l", 2},
      {"Äx", "[~ä]x", 3},
      {"abÖ", "*[ö]", 0},
      {"straße.txt", "STRASSE.txt", 7},  // simple case mapping: "ß" is not "SS"
      {"\xC3x", "?x", 0},             // a stray byte is a character of its own
      {"\xC3\xA4", "\xC3?", 2},       // a stray byte never equals a part of "ä"
      {"\xE2\x84\xAAx", "kx", 0},     // Kelvin sign folds to k: lengths differ
      {"a\xE2\x84\xAAz", "*kz", 0},   // ... also in a run that ends the pattern
      {"a\xE2\x84\xAAz", "*k?", 0},   // ... and in a run found inside the name
      {"a\xE2\x84\xAAz", "*K{z,y}", 0},
  };
  expect_results(cases, std::size(cases));
}

TEST(MatchPrefix, CountsConsumedBytes) {
  EXPECT_EQ(match_prefix("FOOBAR", "FOO"), 3);
  EXPECT_EQ(match_prefix("FOOBAR", "FOX"), 2);
  EXPECT_EQ(match_prefix("ÄÖx", "??"), 4);
  EXPECT_EQ(match_prefix("FO", "FOO"), match_name_ended);
  EXPECT_EQ(match_prefix("SIKX", "{BAK,SIK}"), 3);
  EXPECT_EQ(match_prefix("abc", "[a"), match_malformed);
}

TEST(MatchAlternatives, BestTermAndErrors) {
  EXPECT_EQ(match_alternatives("BAKX", "B,BAK,BA", ""), 3);
  EXPECT_EQ(match_alternatives("BAK.TXT", "BAK,SIK", ".T?T"), 7);
  EXPECT_EQ(match_alternatives("BAK", "", "BAK"), 0);
  EXPECT_EQ(match_alternatives("BAK", "X,Y", ""), 0);
  EXPECT_EQ(match_alternatives("BAK", "B,A(", ""), match_malformed);
  EXPECT_EQ(match_alternatives("BAK", "B,{~A}", ""), match_misplaced);
}

TEST(ReadGroup, Forms) {
  Group set = read_group("[~ab]x", 0);
  EXPECT_FALSE(set.malformed);
  EXPECT_TRUE(set.negated);
  EXPECT_EQ(set.contents, "ab");
  EXPECT_EQ(set.end, 5u);

  Group alternatives = read_group("x{a,b}y}", 1);
  EXPECT_FALSE(alternatives.malformed);
  EXPECT_FALSE(alternatives.negated);
  EXPECT_EQ(alternatives.contents, "a,b");
  EXPECT_EQ(alternatives.end, 6u);

  Group empty = read_group("[]]", 0);
  EXPECT_FALSE(empty.malformed);
  EXPECT_EQ(empty.contents, "");
  EXPECT_EQ(empty.end, 2u);

  EXPECT_TRUE(read_group("[ab", 0).malformed);
  EXPECT_TRUE(read_group("{~", 0).malformed);
  EXPECT_TRUE(read_group("{a]", 0).malformed);
}

TEST(FirstWildcard, Positions) {
  EXPECT_EQ(first_wildcard("README.TXT"), npos);
  EXPECT_EQ(first_wildcard("x]y}~,"), npos);
  EXPECT_EQ(first_wildcard("ab(c*"), 2u);
  EXPECT_EQ(first_wildcard("a<b"), 1u);
  EXPECT_EQ(first_wildcard("Ä?"), 2u);
  EXPECT_EQ(first_wildcard("{x"), 0u);
}

TEST(CompareFolded, Differences) {
  struct Case {
    std::string_view a;
    std::string_view b;
    size_t n;
    int result;
  } cases[] = {
      {"abcDEF", "ABCdef", 0, 0},
      {"abcx", "ABCy", 0, 'x' - 'y'},
      {"abcx", "ABCy", 3, 0},
      {"a", "B", 0, 'a' - 'B'},  // the unfolded bytes
      {"abc", "abcd", 0, -'d'},
      {"abc", "ab", 0, 'c'},
      {"abc", "ab", 2, 0},
      {"ab", "ab", 5, 0},  // both end before the limit
      {"", "", 0, 0},
      {"\x84", "\x8E", 0, 0},
      {"\x84", "x", 0, -124 - 'x'},  // signed bytes
      {"Ärger", "äRGER", 0, 0},
      {"\xC3\xA9", "\xC3\xA8", 0, 1},  // é against è: the second bytes differ
      {"\xE2\x84\xAA!", "k?", 0, '!' - '?'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_folded(c.a, c.b, c.n), c.result) << c.a << " / " << c.b << " n " << c.n;
  }
}

TEST(FindFolded, Positions) {
  EXPECT_EQ(find_folded("FOO.TXT", ".txt"), 3u);
  EXPECT_EQ(find_folded("abab", "AB"), 0u);
  EXPECT_EQ(find_folded("aXbä", "Ä"), 3u);
  EXPECT_EQ(find_folded("abc", ""), npos);
  EXPECT_EQ(find_folded("ab", "abc"), npos);
  EXPECT_EQ(find_folded("\xC3\xA4", "\xC3"), npos);  // never inside a character
  EXPECT_EQ(find_folded("\x84\xE4", "\xC4"), 1u);
}

TEST(FindCharFolded, Positions) {
  EXPECT_EQ(find_char_folded("abc", "B"), 1u);
  EXPECT_EQ(find_char_folded("xäö", "Ö"), 3u);
  EXPECT_EQ(find_char_folded("abc", "d"), npos);
  EXPECT_EQ(find_char_folded("abc", ""), npos);
  EXPECT_EQ(find_char_folded("\xC3x", "ä"), npos);
}

TEST(CopyUntil, StopsAndLimits) {
  std::string out = ">";
  EXPECT_EQ(copy_until("FOO.TXT", out, 100, "."), 3u);
  EXPECT_EQ(out, ">FOO");

  out.clear();
  EXPECT_EQ(copy_until("FOO.TXT", out, 2, "."), 2u);
  EXPECT_EQ(out, "FO");

  out.clear();
  EXPECT_EQ(copy_until("a,b~c", out, 100, ",~"), 1u);
  EXPECT_EQ(out, "a");

  out.clear();
  EXPECT_EQ(copy_until("äöü", out, 3, ""), 2u);  // "ö" does not fit whole
  EXPECT_EQ(out, "ä");

  out.clear();
  EXPECT_EQ(copy_until("äöü", out, 100, "ü"), 4u);
  EXPECT_EQ(out, "äö");

  out.clear();
  EXPECT_EQ(copy_until("äx", out, 100, "\xC3"), 3u);  // a stray byte is not part of "ä"
  EXPECT_EQ(out, "äx");
}

// Over-long patterns and names: scratch space follows the texts, so nothing overflows, and
// the results of groups are not computed over and over.
TEST(MatchName, LongPatternsAndNames) {
  std::string name;
  std::string pattern;
  for (int i = 0; i < 1000; ++i) {
    name += i % 2 == 0 ? "a-...." : "B-....";
    pattern += "{A,b}*....";
  }
  ASSERT_EQ(pattern.size(), 10000u);
  EXPECT_EQ(match_name(name, pattern), 0);
  name.back() = 'x';  // the last run no longer ends the name: all after the last "B" is left
  EXPECT_EQ(match_name(name, pattern), 5);

  // Empty terms would double the work at every group if tried again at each level.
  const std::string empty_terms = [] {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "{,}";
    return text;
  }();
  EXPECT_EQ(match_name("x", empty_terms + "x"), 0);
  EXPECT_EQ(match_name("x", empty_terms + "y"), 1);

  std::string same_terms;
  const std::string many_a(200, 'a');
  for (int i = 0; i < 200; ++i) same_terms += "{a,A}";
  EXPECT_EQ(match_name(many_a, same_terms), 0);
  EXPECT_EQ(match_name(many_a + "b", same_terms + "c"), 1);

  std::string starred;
  for (int i = 0; i < 200; ++i) starred += "*{x,y}";
  EXPECT_EQ(match_name(std::string(200, 'y'), starred), 0);
  EXPECT_GT(match_name(std::string(199, 'y'), starred), 0);

  // More groups than any name pattern can hold are refused instead of recursing deeper.
  std::string crowded;
  while (crowded.size() < 10000) crowded += "{,}";
  EXPECT_EQ(match_name("x", crowded + "x"), match_malformed);
  EXPECT_EQ(match_alternatives("x", "x", crowded), match_malformed);

  const std::string long_name = std::string(10000, 'z') + ".TXT";
  EXPECT_EQ(match_name(long_name, "*.txt"), 0);
  EXPECT_EQ(match_name(long_name, "*[.]TXT"), 0);
  EXPECT_EQ(match_name(long_name, "*{~Z}"), 4);  // no term matches at the dot
  EXPECT_EQ(match_name(long_name, std::string(10000, '?') + "*"), 0);

  EXPECT_EQ(match_name("abc", std::string(10000, '[')), match_malformed);
  EXPECT_EQ(match_name("abc", "{" + std::string(5000, '(') + "}"), match_malformed);
  const std::string nested = std::string(5000, '(') + std::string(5000, ')');
  EXPECT_EQ(match_name(nested, "{" + nested + ",x}"), 0);
}

}  // namespace
}  // namespace fcore
