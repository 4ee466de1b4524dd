// The bracketed word list of `ffind` and `fexec`: the words between "[" and "]" are taken out
// of the command line before the options and names are read, so that a word such as "+x" or
// "*" is searched for or run, never read as an option or a pattern.
#pragma once

#include <cstdint>
#include <vector>

#include "core/options/command_line.h"

namespace fcore {

// Growth step of the three lists the splitter fills.
constexpr int32_t word_list_step = 4;

// The characters that open the list, mark a placeholder word and close the list.
constexpr char word_list_open = '[';
constexpr char word_list_placeholder = '~';
constexpr char word_list_close = ']';

// Marks of the marker list.
constexpr int word_marker_text = 0;
constexpr int word_marker_placeholder = 1;

// Splits the program's arguments (`argc`/`argv` as the system hands them: entry 0 is the
// program) into `arguments` (the program followed by every argument outside the brackets,
// in order), `words` (one entry per bracketed word; a placeholder, a word that begins with
// `placeholder`, is stored as an empty text) and `markers` (one mark per word). A leading
// `open` switches the bracket state on, a trailing `close` is removed and switches it off;
// brackets do not nest. The lists are initialised here. Returns the number of words;
// `left_open`, when given, tells whether the last list opened was never closed (every
// argument after its `open` was taken as a word).
int split_word_list(int argc, const char* const* argv, char open, char placeholder, char close,
                    NameList& arguments, NameList& words, std::vector<int>& markers,
                    bool* left_open = nullptr);

}  // namespace fcore
