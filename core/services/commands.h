// External commands: the editor, the command shell, the file comparison and the print
// command, each overridable by an environment variable and given options by another. File
// names always reach the program as arguments of their own, never as shell text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fcore {

enum CommandKind : int { command_editor = 0, command_shell = 1, command_diff = 2, command_print = 3 };

struct ToolCommand {
  const char* name;
  const char* default_command;
  const char* default_options;  // null: none
  const char* command_variable;
  const char* options_variable;
};

extern const ToolCommand tool_commands[4];

// Results of `run_tool` and `run_command` besides the program's exit status.
constexpr int command_not_started = -11;  // neither the program nor the shell could run it
constexpr int command_bad_kind = -3;      // no entry of that kind; nothing was run

// The command variable's value when set, else the default; the options likewise (empty: none).
std::string command_of(const ToolCommand& entry);
std::string options_of(const ToolCommand& entry);

// A path as it is handed to another program: as the system reads it (a leading drive letter
// and colon dropped), and a relative path that begins with "-" or "+" gets "./" in front, so
// that the program can never take a file named "-n" or "+1" for an option or a command.
std::string argument_path(std::string_view path);

// Runs the entry of `kind` with `arguments` (each one argument of its own, after the
// command's and the options' words) and waits. Returns the exit status, or that status minus
// 10 when negative (-11 when nothing could be started); -3 for a kind outside 0..3.
int run_tool(int kind, const std::vector<std::string>& arguments);

// Runs `entry` as above.
int run_command(const ToolCommand& entry, const std::vector<std::string>& arguments);

}  // namespace fcore
