// The interactive help: a banner made from the program's own name, the tool's options with
// their state after the command line, a page per option letter, and four pages of general
// text behind F1 to F4, driven by single keys until ESC. Everything goes to standard error.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/options/option_table.h"

namespace fcore {

// Shows the help until ESC (or the end of input). `letters`: the option letters the tool
// lists and accepts; `program_path`: the program's path as invoked, rewritten in place into
// its display form; `program_pages`: the tool's own texts for F1, ended by a null or an
// empty entry.
void run_help(const OptionSet& options, std::string_view letters, std::string& program_path,
              const char* const* program_pages);

// The option list of the help: one line per letter of `letters` with its state in `options`
// ("+c: -- confirm execution"), written to `stream`. With `meanings`, a letter that takes a
// parameter shows its meaning after the parameter's syntax too ("+d: [dd.mm...] -- execute,
// if ..."), as the list of "--help" does; the interactive help's list shows the syntax alone.
void write_option_lines(std::FILE* stream, const OptionSet& options, std::string_view letters,
                        bool meanings = false);

// The suite's version, as "--version" and the banner show it.
const char* suite_version();

// The banner: "<Name>, (V) " with the suite's version, as "--version" shows it, and the
// syntax line, from a program path already in its display form.
std::string help_banner(std::string_view display_program_path);

}  // namespace fcore
