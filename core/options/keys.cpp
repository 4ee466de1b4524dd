#include "core/options/keys.h"

#include <cstdio>

#include "core/platform/console.h"

namespace fcore {

namespace {

// Whatever a tool wrote before its question must be visible while the key is awaited, even
// when the listing stream is a pipe or a file.
int read_key(bool wait) {
  std::fflush(stdout);
  std::fflush(stderr);
  return read_console_key(wait);
}

char upper_ascii(int key) {
  const char ch = static_cast<char>(key);
  return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

}  // namespace

int poll_key() { return read_key(false); }

int wait_key() { return read_key(true); }

char ask_choice(std::string_view choices, char end_answer) {
  // The beep and the echo go where the question is seen.
  std::FILE* const echo = question_stream(stderr);
  for (;;) {
    const int key = wait_key();
    char answer = end_answer;
    if (key != key_end_of_input) {
      // Function keys and other sequences are never an answer.
      if (key < 1 || key > 255) {
        std::fputc('\a', echo);
        continue;
      }
      answer = upper_ascii(key);
      if (choices.find(answer) == std::string_view::npos) {
        std::fputc('\a', echo);
        continue;
      }
    }
    std::fputc(answer, echo);
    return answer;
  }
}

size_t choice_index(std::string_view text, size_t n, char ch) {
  size_t i = 0;
  while (i < n && i < text.size() && text[i] != ch) ++i;
  return i;
}

void clear_screen() { clear_terminal(); }

}  // namespace fcore
