/*
 * Drives a single-key help dialogue and formats the option lines and banner it is built from.
 * `run_help` prepares the banner once, redraws the list with `write_option_list`, then sends each
 * key to `run_pager` for F1 to F4 or to `write_option_page` for a listed letter. Texts come from
 * `option_table`, while the on/off marks come from the `OptionSet` passed in, which is only read.
 * After a finished page the text stays on screen above a short menu; an unknown key or a pager
 * left early brings the full list back.
 */
#include "core/options/help.h"

#include <cstdio>

#include "core/options/charcase.h"
#include "core/options/keys.h"
#include "core/platform/console.h"
#include "core/select/path.h"

#ifndef FSUITE_VERSION
#error "FSUITE_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace fcore {

namespace {

// One array entry is one pager step. Adjacent literals join into one text, so the comma after a
// "\n" is what separates two steps; dropping it silently merges them. The closing null ends the
// list for `run_pager`.
const char* const option_pages[] = {
    "Option switches:\n\n"
    "+<option> : activate option, add level\n"
    "+~<option>: activate inverse option\n"
    "-<option> : deactivate option, subtract level\n"
    "!<option> : toggle option active state, set level\n",
    "Options A and E need a second file name template or assume destin/dependency\n"
    "is a file in the current working directory with the same name as the source/\n"
    "target file. This includes that part of the source path we have gone down to\n"
    "when option R has been set.\n",
    "No environment variable sets options: they come from the command line and its\n"
    "include files only.\n",
    nullptr};

const char* const source_name_pages[] = {
    "You can specify source/target files using wildcards '*' and '?' and\n"
    "alternative terms enclosed with '[',']' or '{','}'.\n\n"
    "Examples:\n\n"
    "*: matches any character, represents at least 0 characters\n"
    "?: matches any character, represents exactly 1 character\n",
    "[ABCX]     : matches 'A', 'B', 'C', or 'X', represents exactly 1 character\n"
    "[~ABCX]    : matches any characters but 'A', 'B', 'C', or 'X', (1 character)\n"
    "{BAK,SIK}  : matches 'BAK' or 'SIK', represents 1 or more characters\n"
    "{~BAK,SIK} : matches any term but 'BAK' or 'SIK' (does not work corrrectly)\n"
    "{BAK~SIK}  : same as {BAK,SIK} . Use this notation, if the comma is swallowed\n"
    "{~BAK~SIK} : same as {~BAK,SIK}.             by a pompous fellow like a batch.\n",
    "[SR]*T.{C,OBJ} : all files whose 1st char is a 'S' or a 'R', followed by an\n"
    "                 unknown number of chars and a trailing 'T'. The extension\n"
    "                 must be 'C' or 'OBJ'\n\n"
    "*X*            : all files with an X in its name\n\n"
    "NOTICE: Don't use the '.' in an alternative term.\n",
    nullptr};

const char* const destination_name_pages[] = {
    "You can specify destin/depend files using wildcards '*', '?', '#', and '~'\n"
    "to rule how to build them from the source/target file name\n\n"
    "Rules:\n",
    "?  : copy 1 character from source to destin\n"
    "*  : copy all characters from source to destin up to and including the\n"
    "     character following '*'.\n"
    "*~ : copy all characters from source to destin up to and not including the\n"
    "     character following '*~'.\n"
    "~  : skip 1 character in source\n"
    "#  : skip all characters in source up to the character following '#', which\n"
    "     is copied to destin.\n"
    "#~ : skip all characters in source up to and including the\n"
    "     character following '#~'.\n",
    "Examples:\n\n"
    "#T*    : skip all characters of the corresponding source/target file name up to\n"
    "         the 'T' and accept the remaining characters\n"
    "~~~XXX : replace 3 characters with 3 X's\n"
    "*.*    : same name as source/target\n",
    nullptr};

constexpr const char* first_menu_prompt =
    "\nFor more information about a specific option type in the option letter, or\n"
    "press [ESC] to quit, [F1] = program information, [F2] = option information,\n"
    "[F3] = source/target file name syntax, [F4] = destin/depend file name syntax: ";
// Follows a finished page, where the option list may have scrolled away; `first_menu_prompt`
// appears only directly under a freshly drawn list.
constexpr const char* short_menu_prompt =
    "\nType an option letter or press         [ESC] = quit,\n"
    "[F1] = program information,            [F2]  = option information,\n"
    "[F3] = source/target file name syntax, [F4]  = destin/depend file name syntax: ";
constexpr const char* pager_prompt =
    "\n[ENTER] and [SPACE] continue, any other key returns to main menu: ";
// Written as it stands only when standard error is no terminal; on a terminal `erase_line` sends
// its own erase sequence instead.
constexpr const char* pager_line_eraser = "\r\t\t\t\t\t\t\t\t\t       \r";

// Limits of the banner's name fields, in characters.
constexpr size_t base_name_limit = 63;
constexpr size_t full_name_limit = 79;

// Writes by length, so the text needs no terminating NUL and a '%' in a help page is not taken as
// a format.
void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// The first `limit` characters of `text`.
std::string first_chars(std::string_view text, size_t limit) {
  size_t pos = 0;
  // `pos` counts bytes and `count` counts characters, so a cut at the limit falls between
  // characters and not inside a multi-byte one.
  for (size_t count = 0; count < limit && pos < text.size(); ++count) pos += char_length(text, pos);
  return std::string(text.substr(0, pos));
}

// An empty text ends a list just as a null does, so a blank entry in the middle would hide the
// pages after it.
bool is_page_end(const char* text) { return text == nullptr || *text == '\0'; }

// Shows `pages`, asking before each text, the first included: the pager never reckons with
// the terminal's real height, so no text counts as fitting on the screen. Returns 0 when all
// are shown, or the key that ended the pager early.
int run_pager(const char* const* pages) {
  for (; !is_page_end(*pages); ++pages) {
    put(pager_prompt);
    int key = wait_key();
    // End of input leaves the pager like ESC. `run_help` then redraws, meets the end of input at
    // its own key wait and quits there.
    if (key == key_end_of_input) key = key_escape;
    // Enter may arrive as either '\r' or '\n'. Any other key is used up here: the caller only
    // tests for non-zero, so typing "c" returns to the list and does not open the page of C.
    if (key != '\r' && key != '\n' && key != ' ') return key;
    erase_line(pager_line_eraser);
    put(*pages);
    put("\n");
  }
  return 0;
}

// Plain ASCII arithmetic, independent of the locale; other bytes pass through unchanged.
char lower_ascii(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }
char upper_ascii(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

void write_option_list(const OptionSet& options, std::string_view letters, const std::string& banner) {
  std::fprintf(stderr, "%s\noption: parameters -- meaning\n\n", banner.c_str());
  write_option_lines(stderr, options, letters);
}

void write_option_page(char letter) {
  // Needs a letter from 'A' to 'Z', as the index is not checked here; `run_help` tests the range
  // before calling.
  const OptionDef& row = option_table[letter - 'A'];
  const char lower = lower_ascii(letter);
  std::fprintf(stderr, "%c\n\n\n", letter);
  // An option with a parameter shows it right after the letter, as in "+[~]l<level>" for L. One
  // without shows the three switch forms, as in "[+[~]c|-c|!c]" for C.
  if (*row.syntax != '\0') {
    std::fprintf(stderr, "COMMAND LINE SYNTAX: +[~]%c%s\n\n", lower, row.syntax);
  } else {
    std::fprintf(stderr, "COMMAND LINE SYNTAX: [+[~]%c|-%c|!%c]\n\n", lower, lower, lower);
  }
  // No environment variable sets options, so the page shows no environment syntax.
  std::fprintf(stderr, "DESCRIPTION: %s\n\n%s\n", row.description, row.long_help);
}

}  // namespace

void write_option_lines(std::FILE* stream, const OptionSet& options, std::string_view letters,
                        bool meanings) {
  for (char letter : letters) {
    // Keeps the table index within 0..25; other characters in `letters` are skipped without a
    // line.
    if (letter < 'A' || letter > 'Z') continue;
    const OptionDef& row = option_table[letter - 'A'];
    const uint32_t bit = option_lookup(letter).bit;
    // Two columns: on or off, then '~' or a space for inverse, so the letters line up. With
    // `flags` 0x400 and no inverse bits, C gives "+ c: -- confirm execution".
    const char mark[3] = {(options.flags & bit) != 0 ? '+' : '-',
                          (options.inverse_bits & bit) != 0 ? '~' : ' ', '\0'};
    // The syntax text of S already carries its own " -- " meaning, so its description is not added
    // as a second one.
    const bool syntax_has_meaning = std::string_view(row.syntax).find(" -- ") != std::string_view::npos;
    if (*row.syntax != '\0' && meanings && !syntax_has_meaning && *row.description != '\0') {
      std::fprintf(stream, "%s%c: %s -- %s\n", mark, lower_ascii(letter), row.syntax,
                   row.description);
    } else if (*row.syntax != '\0') {
      std::fprintf(stream, "%s%c: %s\n", mark, lower_ascii(letter), row.syntax);
    } else if (*row.description != '\0') {
      std::fprintf(stream, "%s%c: -- %s\n", mark, lower_ascii(letter), row.description);
    }
  }
}

const char* suite_version() { return FSUITE_VERSION; }

std::string help_banner(std::string_view display_program_path) {
  std::string name;
  std::string extension;
  split_path(display_program_path, nullptr, nullptr, &name, &extension);
  if (!name.empty()) {
    // Byte offset of the second character: 1 after an ASCII first letter, more after a multi-byte
    // one. Only a single-byte second character is raised, because exactly one byte is replaced; a
    // name starting "fc" becomes "fC".
    const size_t second = char_length(name, 0);
    if (second < name.size() && char_length(name, second) == 1)
      name[second] = static_cast<char>(upper_char(static_cast<unsigned char>(name[second]), all_code_pages));
  }
  const std::string full_name = first_chars(join_path("", "", name, extension), full_name_limit);
  const std::string base_name = first_chars(name, base_name_limit);
  return full_name + ", (V) " + suite_version() + "\n\nSyntax: " + base_name +
         " [<option>]* [@<command_line_include_file>] [<wild_path_name>]*\n";
}

void run_help(const OptionSet& options, std::string_view letters, std::string& program_path,
              const char* const* program_pages) {
  display_path(program_path);
  const std::string banner = help_banner(program_path);
  static const char* const no_pages[] = {nullptr};
  // A tool without texts of its own gets an empty list, so F1 shows just its heading and the short
  // menu.
  if (program_pages == nullptr) program_pages = no_pages;
  // The order must follow F1 to F4, since the key code is turned into an index into this array.
  const char* const* page_lists[] = {program_pages, option_pages, source_name_pages,
                                     destination_name_pages};

  for (;;) {
    clear_screen();
    write_option_list(options, letters, banner);
    put(first_menu_prompt);
    // `continue` waits for another key below the text already shown; `break` leaves this loop so
    // that the outer one clears the screen and draws the list again.
    for (;;) {
      int key = wait_key();
      // Without this, an ended input would count as an unknown key and redraw the list forever.
      if (key == key_end_of_input) key = key_escape;
      if (key == key_escape) {
        put("Quit\n");
        return;
      }
      if (key == key_f1 || key == key_f2 || key == key_f3 || key == key_f4) {
        // The codes of F1 to F4 lie 0x100 apart: F3 gives (0x3D00 - 0x3B00) / 0x100 = 2, the
        // source name pages, headed "F3".
        const int number = (key - key_f1) / 0x100;
        std::fprintf(stderr, "F%d\n\n", number + 1);
        if (run_pager(page_lists[number]) != 0) break;
        put(short_menu_prompt);
        continue;
      }
      // Turns away the remaining function and cursor keys before the cast below, which would keep
      // only their low byte.
      if (key >= 256) break;
      const char letter = upper_ascii(static_cast<char>(key));
      // The tool's own letters decide which pages open; the range test protects the table index in
      // `write_option_page` whatever `letters` contains.
      if (letters.find(letter) == std::string_view::npos || letter < 'A' || letter > 'Z') break;
      write_option_page(letter);
      put(short_menu_prompt);
    }
  }
}

}  // namespace fcore
