// The message composer: turns an action's result code into an English phrase.
#pragma once

#include <cstdint>
#include <cstdio>

namespace fcore {

// Indexes into the four phrase tables: form, verb, adjective, noun.
struct CodeRecord {
  uint8_t form;
  uint8_t verb;
  uint8_t adjective;
  uint8_t noun;
};

// Writes the phrase of `record` (and `code` for forms that show it) to `stream`, standard
// error when null. Returns the number of characters written.
int compose_message(const CodeRecord& record, int code, std::FILE* stream);

// Composes the phrase for `code`; codes outside -9..8 get the fallback phrase.
int report_code(int code, std::FILE* stream);

// Whether `code` is a verdict on a file (a difference found, a string not found) rather
// than a failure: it has no system cause, so its report ends after the phrase, without a
// "CAUSE: " line.
bool code_is_verdict(int code);

}  // namespace fcore
