#include "core/services/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/options/charcase.h"
#include "core/platform/files.h"
#include "core/platform/process.h"
#include "core/platform/system_path.h"

namespace fcore {

const ToolCommand tool_commands[4] = {
    {"editor", "vi", nullptr, "EDITOR", "EDITOR_OPT"},
    {"shell", "/bin/sh", nullptr, "SHELL", "SHELL_OPT"},
    {"diff", "diff", nullptr, "DIFF_CMD", "DIFF_OPT"},
    {"print", "cat", nullptr, "PRINT_CMD", "PRINT_OPT"},
};

namespace {

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }

void append_words(std::string_view text, std::vector<std::string>& words) {
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !is_blank(text[pos])) ++pos;
    if (pos > start) words.emplace_back(text.substr(start, pos - start));
  }
}

bool has_word(std::string_view text) {
  for (char ch : text)
    if (!is_blank(ch)) return true;
  return false;
}

// The command line as the user reads it in the failure message: command, options and
// arguments joined by blanks.
std::string shown_line(const std::string& command, const std::string& options,
                       const std::vector<std::string>& arguments) {
  std::string line = command;
  if (!options.empty()) line += " " + options;
  for (const std::string& argument : arguments) line += " " + argument;
  return line;
}

// The same line for the shell: command and options as the user wrote them, so that the shell
// may read them as it likes; each argument quoted, so that it stays one harmless word.
std::string shell_line(const std::string& command, const std::string& options,
                       const std::vector<std::string>& arguments) {
  std::string line = command + " " + options;
  for (const std::string& argument : arguments) line += " " + shell_quoted(argument);
  return line;
}

// The shell's status when it found no such command.
constexpr int shell_command_not_found = 127;

}  // namespace

std::string argument_path(std::string_view path) {
  if (path.empty()) return {};
  // The other program opens the path as the system reads it: "c:b.bak" is "b.bak" here, and
  // handed over as typed it would name another file, "c:b.bak" itself.
  std::string handed = system_path(path);
  if (handed.front() == '-' || handed.front() == '+') handed.insert(0, "./");
  return handed;
}

std::string command_of(const ToolCommand& entry) {
  // An empty variable names no program; the default serves, so that the first argument can
  // never be taken for the command.
  const char* value = std::getenv(entry.command_variable);
  if (value != nullptr && has_word(value)) return value;
  return entry.default_command;
}

std::string options_of(const ToolCommand& entry) {
  const char* value = std::getenv(entry.options_variable);
  if (value != nullptr) return value;
  return entry.default_options != nullptr ? entry.default_options : "";
}

int run_tool(int kind, const std::vector<std::string>& arguments) {
  if (kind < command_editor || kind > command_print) return command_bad_kind;
  return run_command(tool_commands[kind], arguments);
}

int run_command(const ToolCommand& entry, const std::vector<std::string>& arguments) {
  const std::string command = command_of(entry);
  const std::string options = options_of(entry);
  std::vector<std::string> argv;
  append_words(command, argv);
  append_words(options, argv);
  argv.insert(argv.end(), arguments.begin(), arguments.end());

  int result = start_program(argv, WaitMode::shielded);
  if (result == program_not_started) {
    // The platform keeps the start's error; the system's error number may have changed
    // since, in the calls that released the start's resources.
    const LastError start_error = last_error();
    result = run_shell_line(shell_line(command, options, arguments), WaitMode::shielded);
    if (result == shell_command_not_found || result == program_not_started) {
      restore_last_error(start_error);
      std::fprintf(stderr, "  Couldn't execute %s '%s' ", entry.name,
                   display_name(shown_line(command, options, arguments), stderr).c_str());
      std::fprintf(stderr, "DOS: %s\n", last_error_text());
      result = program_not_started;
    }
  }
  return result < 0 ? result - 10 : result;
}

}  // namespace fcore
