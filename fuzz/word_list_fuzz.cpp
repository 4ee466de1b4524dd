// Fuzz target of the word-list splitter of ffind and fexec. Input: the arguments after the
// program, separated by NUL bytes. The three lists are compared with the ones the bracket
// rules give, worked out here argument by argument.
#include <string>
#include <string_view>
#include <vector>

#include "core/options/word_list.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Split {
  std::vector<std::string> arguments;
  std::vector<std::string> words;
  std::vector<int> markers;
};

// The bracket rules: a leading "[" opens the list (an argument that was only "[" adds
// nothing), a trailing "]" is dropped from what is stored and closes the list; inside it, a
// word beginning with "~" is a placeholder without text.
Split expected_split(const std::vector<std::string_view>& argv) {
  Split split;
  bool inside = false;
  for (std::string_view text : argv) {
    if (!text.empty() && text.front() == fcore::word_list_open) {
      text.remove_prefix(1);
      inside = true;
      if (text.empty()) continue;
    }
    const bool closes = !text.empty() && text.back() == fcore::word_list_close;
    const std::string_view stored = closes ? text.substr(0, text.size() - 1) : text;
    if (!inside) {
      split.arguments.emplace_back(stored);
    } else if (!text.empty() && text.front() == fcore::word_list_placeholder) {
      split.words.emplace_back();
      split.markers.push_back(fcore::word_marker_placeholder);
    } else {
      split.words.emplace_back(stored);
      split.markers.push_back(fcore::word_marker_text);
    }
    if (closes) inside = false;
  }
  return split;
}

std::vector<std::string> texts(const fcore::NameList& list, int32_t from) {
  std::vector<std::string> out;
  for (int32_t i = from; const std::string* text = fcore::name_list_get(list, i); ++i) {
    out.push_back(*text);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  std::vector<std::string_view> given;
  if (!text.empty()) given = fuzz::fields(text);
  std::vector<std::string> owned(given.begin(), given.end());
  std::vector<const char*> argv = {"ffind"};
  for (const std::string& argument : owned) argv.push_back(argument.c_str());

  fcore::NameList arguments;
  fcore::NameList words;
  std::vector<int> markers;
  const int count = fcore::split_word_list(static_cast<int>(argv.size()), argv.data(),
                                           fcore::word_list_open, fcore::word_list_placeholder,
                                           fcore::word_list_close, arguments, words, markers);

  FUZZ_CHECK(count == static_cast<int>(words.count) && markers.size() == words.count);
  FUZZ_CHECK(arguments.count >= 1 && *fcore::name_list_get(arguments, 0) == "ffind");
  const Split expected = expected_split(given);
  FUZZ_CHECK(texts(arguments, 1) == expected.arguments);
  FUZZ_CHECK(texts(words, 0) == expected.words);
  FUZZ_CHECK(markers == expected.markers);
  // Each argument lands in one list, except a lone "[".
  size_t lone_openers = 0;
  for (const std::string_view argument : given) lone_openers += argument == "[" ? 1 : 0;
  FUZZ_CHECK(arguments.count - 1 + words.count + lone_openers == given.size());
  return 0;
}
