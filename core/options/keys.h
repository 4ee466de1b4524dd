// Console keys: single-key answers for the per-file and error prompts, the tools' own
// questions and the help. Keys come from the terminal in raw mode, or as bytes from a pipe.
#pragma once

#include <cstddef>
#include <string_view>

namespace fcore {

// Key codes: ordinary keys are their character code (1..255); function keys and other escape
// sequences are 256 and above (F1..F4 = 0x3B00..0x3E00); ESC alone is 27.
constexpr int key_escape = 27;
constexpr int key_f1 = 0x3B00;
constexpr int key_f2 = 0x3C00;
constexpr int key_f3 = 0x3D00;
constexpr int key_f4 = 0x3E00;
// Returned by `wait_key` when standard input has ended.
constexpr int key_end_of_input = -1;

// The next key if one is waiting, else 0, without waiting; `key_end_of_input` once input
// has ended.
int poll_key();
// Waits for the next key; `key_end_of_input` when no key can come any more.
int wait_key();

// Waits for one of the upper-case letters of `choices` (either case accepted), rings the bell
// on standard error for any other key, echoes the accepted letter on standard error and
// returns it in upper case. At end of input it echoes and returns `end_answer`.
char ask_choice(std::string_view choices, char end_answer);

// Number of characters of `text` before the first that equals `ch`, looking at no more than
// `n`; 0 for n = 0.
size_t choice_index(std::string_view text, size_t n, char ch);

// Clears the terminal (standard error), when it is one.
void clear_screen();

}  // namespace fcore
