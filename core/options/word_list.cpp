#include "core/options/word_list.h"

#include <string_view>

namespace fcore {

int split_word_list(int argc, const char* const* argv, char open, char placeholder, char close,
                    NameList& arguments, NameList& words, std::vector<int>& markers,
                    bool* left_open) {
  name_list_init(arguments, word_list_step);
  name_list_init(words, word_list_step);
  markers.clear();
  if (argc > 0 && argv[0] != nullptr) name_list_add(arguments, argv[0]);

  bool inside = false;
  for (int index = 1; index < argc; ++index) {
    if (argv[index] == nullptr) continue;
    std::string_view text = argv[index];
    if (!text.empty() && text.front() == open) {
      text.remove_prefix(1);
      inside = true;
      if (text.empty()) continue;
    }
    // The closing bracket ends the stored text and the list, whatever the argument was.
    const bool closes = !text.empty() && text.back() == close;
    if (closes) text.remove_suffix(1);

    if (inside) {
      // A placeholder keeps no text: "~", "~.bak" and "~]" all stand for the file's path.
      if (!text.empty() && text.front() == placeholder) {
        if (name_list_add(words, "") == name_added) markers.push_back(word_marker_placeholder);
      } else if (name_list_add(words, text) == name_added) {
        markers.push_back(word_marker_text);
      }
    } else {
      name_list_add(arguments, text);
    }
    if (closes) inside = false;
  }
  if (left_open != nullptr) *left_open = inside;
  return static_cast<int>(name_list_count(words));
}

}  // namespace fcore
