/*
 * Checks how a command line is divided into ordinary arguments and the words of a bracketed list,
 * with one marker for each word. A table of command lines runs through a single loop, where
 * `texts` turns the resulting lists into plain strings that compare directly with the expected
 * ones. A second test reuses the same output lists for two calls, since results must not carry
 * over.
 */
#include "core/options/word_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fcore {
namespace {

struct SplitCase {
  const char* name;
  std::vector<const char*> argv;  // without the program
  std::vector<std::string> arguments;  // without the program
  std::vector<std::string> words;
  // 1 for a word that begins with the placeholder, whose text is then expected to be empty:
  // `~.bak` gives "" and 1, while `x~y` keeps its text and gets 0.
  std::vector<int> markers;
};

// Ends at the first null from `name_list_get`, so an empty text is still collected. Starting at 1
// skips the program name.
std::vector<std::string> texts(const NameList& list, int32_t from) {
  std::vector<std::string> out;
  for (int32_t i = from; const std::string* text = name_list_get(list, i); ++i) out.push_back(*text);
  return out;
}

TEST(SplitWordList, SplitsAsTheBracketsSay) {
  const std::vector<SplitCase> cases = {
      {"two arguments", {"[abc", "def]"}, {}, {"abc", "def"}, {0, 0}},
      {"one argument", {"[abc]"}, {}, {"abc"}, {0}},
      {"words among names", {"+r", "[foo", "bar]", "*.c", "-t"}, {"+r", "*.c", "-t"},
       {"foo", "bar"}, {0, 0}},
      {"lone open bracket", {"[", "x", "y]", "z"}, {"z"}, {"x", "y"}, {0, 0}},
      {"second open bracket dropped", {"[a", "[b]"}, {}, {"a", "b"}, {0, 0}},
      {"close bracket on an ordinary argument", {"name]", "[w]"}, {"name"}, {"w"}, {0}},
      {"empty brackets give an empty word", {"[]"}, {}, {""}, {0}},
      {"lone close bracket inside", {"[a", "]"}, {}, {"a", ""}, {0, 0}},
      {"placeholders", {"[rm", "~", "~.bak", "x~y]"}, {}, {"rm", "", "", "x~y"}, {0, 1, 1, 0}},
      {"placeholder that closes", {"[cp", "~]", "dir/"}, {"dir/"}, {"cp", ""}, {0, 1}},
      {"blank inside one argument", {"[two words]"}, {}, {"two words"}, {0}},
      {"no brackets", {"+c", "*.txt"}, {"+c", "*.txt"}, {}, {}},
      {"unclosed list takes the rest", {"[a", "b", "c"}, {}, {"a", "b", "c"}, {0, 0, 0}},
      {"empty argument outside", {""}, {""}, {}, {}},
  };
  for (const SplitCase& c : cases) {
    std::vector<const char*> argv = {"prog"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    NameList arguments;
    NameList words;
    std::vector<int> markers;
    const int count = split_word_list(static_cast<int>(argv.size()), argv.data(),
                                      word_list_open, word_list_placeholder, word_list_close,
                                      arguments, words, markers);
    EXPECT_EQ(count, static_cast<int>(c.words.size())) << c.name;
    // Must be an ASSERT, because the next line dereferences the pointer; a failure here also ends
    // the remaining cases.
    ASSERT_NE(name_list_get(arguments, 0), nullptr) << c.name;
    EXPECT_EQ(*name_list_get(arguments, 0), "prog") << c.name;
    EXPECT_EQ(texts(arguments, 1), c.arguments) << c.name;
    EXPECT_EQ(texts(words, 0), c.words) << c.name;
    EXPECT_EQ(markers, c.markers) << c.name;
  }
}

TEST(SplitWordList, ListsStartEmptyOnEveryCall) {
  const char* first[] = {"prog", "[a]", "x"};
  const char* second[] = {"prog", "y"};
  NameList arguments;
  NameList words;
  std::vector<int> markers;
  // Leaves an argument, a word and a marker behind, so the second call has something to clear.
  split_word_list(3, first, '[', '~', ']', arguments, words, markers);
  EXPECT_EQ(split_word_list(2, second, '[', '~', ']', arguments, words, markers), 0);
  EXPECT_EQ(texts(arguments, 0), (std::vector<std::string>{"prog", "y"}));
  EXPECT_TRUE(markers.empty());
}

}  // namespace
}  // namespace fcore
