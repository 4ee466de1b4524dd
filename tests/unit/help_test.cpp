/*
 * Runs the interactive help with prepared keys and compares what it writes to standard error with
 * the expected screens. The keys go into a pipe that then ends; `run_help` works through them
 * until ESC or the end of input, and the captured text is returned as one string. An expected
 * output is therefore a sum of menu, pages and prompts in the order of the keys. The menu text
 * mirrors the option state that `help_output` sets up, so the two have to be changed together.
 */
#include "core/options/help.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/options/keys.h"
#include "core/platform/console.h"
#include "tests/support/help_texts.h"
#include "tests/unit/console_fixture.h"

namespace fcore {
namespace {

const std::string& first_prompt = test_support::help_first_prompt;
const std::string& short_prompt = test_support::help_short_prompt;
const std::string& pager_prompt = test_support::help_pager_prompt;
const std::string& eraser = test_support::help_pager_eraser;

// The version is filled in at run time, so a new version needs no change here.
const std::string fmove_banner =
    "FMove, (V) " + std::string(suite_version()) + "\n\nSyntax: FMove [<option>]* [@<command_line_include_file>] [<wild_path_name>]*\n";

// fmove after "fmove /? +~a -c": HELP on, CONFIRM off, AGE on in its inverse sense.
const std::string fmove_menu = fmove_banner +
                               "\noption: parameters -- meaning\n\n"
                               "+~a: -- check, if destin/dependency younger than source/target. INVERSE: if not\n"
                               "+ b: -- break, if an error occures\n"
                               "- c: -- confirm execution\n"
                               "- d: [dd.mm.[[yy]yy][,hh:mm[:ss]]\n"
                               "- e: -- execute, if destin/dependency existing. INVERSE: if not existing\n"
                               "+ h: -- help with program and options\n"
                               "- j: -- show file time, file date and trailing statistics\n"
                               "- l: <level>\n"
                               "- o: [dd.mm.[[yy]yy][,hh:mm[:ss]]\n"
                               "- r: -- recursive descending into subdirectories\n"
                               "- s: [A|D|H|M|N|R|T|V|W|Y]* -- special file attributes\n"
                               "+ t: -- show file size and trailing statistics\n"
                               "- u: [cluster_size]\n"
                               "- y: [dd.mm.[[yy]yy][,hh:mm[:ss]]\n"
                               "- z: [dd.mm.[[yy]yy][,hh:mm[:ss]]\n" +
                               first_prompt;

// A list of pages may end with a null pointer, as here, or with an empty string, as in the next
// one.
const char* const fmove_pages[] = {"Move Files", nullptr};
const char* const two_pages[] = {"first page\nsecond line", "second page", ""};

// Runs the help with `keys` on a pipe (then end of input) and returns what it wrote.
std::string help_output(const std::string& keys, const char* letters = letters_pair_tools,
                        const char* const* pages = fmove_pages, std::string* program = nullptr) {
  testing_console::type_keys(keys);
  OptionSet options = start_options(start_fmove);
  options.flags = (options.flags | HELP) & ~static_cast<uint32_t>(CONFIRM);
  // The inverse sense is what puts the "~" into the "+~a" line of the menu.
  options.inverse_bits = AGE;

  testing_console::Capture err(2);
  // `run_help` rewrites the program path it is given, so it needs a string of its own; a test that
  // wants to see the change passes one in.
  std::string fmove = "fmove";
  run_help(options, letters, program != nullptr ? *program : fmove, pages);
  // Puts the key input back on descriptor 0, so that later code does not read from the used-up
  // pipe.
  set_key_input(0);
  return err.text();
}

// The second letter of the name becomes a capital as well, "Fmove" to "FMove", and the base name
// ends before the extension. The long case has 91 characters: 70 letters, the dot and 8 of the 20
// X make the full name of 79, while the base name keeps 63 of the 70 letters.
TEST(Help, BannerFromTheProgramName) {
  // Program paths in their display form.
  const struct {
    std::string shown;
    std::string full_name;
    std::string base_name;
  } cases[] = {
      {"Fmove", "FMove", "FMove"},
      {"C:/Tools/Fmove.EXE", "FMove.EXE", "FMove"},
      {"./Build/Bin/Fcopy", "FCopy", "FCopy"},
      {"X", "X", "X"},
      // The full name is cut to 79 characters, the base name to 63.
      {"A" + std::string(69, 'a') + "." + std::string(20, 'X'),
       "AA" + std::string(68, 'a') + "." + std::string(8, 'X'), "AA" + std::string(61, 'a')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(help_banner(c.shown), c.full_name + ", (V) " + suite_version() + "\n\nSyntax: " + c.base_name +
                                        " [<option>]* [@<command_line_include_file>] [<wild_path_name>]*\n")
        << c.shown;
  }
}

// The path is brought into its display form first, with "/" for "\", capitals at the start of each
// part and the extension in upper case; the banner is then made from that form.
TEST(Help, RewritesTheProgramPathInPlace) {
  std::string program = "c:\\tools\\fmove.exe";
  const std::string text = help_output("\033", letters_pair_tools, fmove_pages, &program);
  EXPECT_EQ(program, "C:/Tools/Fmove.EXE");
  EXPECT_EQ(text.rfind("FMove.EXE, (V) " + std::string(suite_version()) + "\n\nSyntax: FMove [<option>]*", 0), 0u);
}

TEST(Help, EscapeQuitsAfterTheOptionList) {
  EXPECT_EQ(help_output("\033"), fmove_menu + "Quit\n");
  // The end of input counts as ESC.
  EXPECT_EQ(help_output(""), fmove_menu + "Quit\n");
}

TEST(Help, OptionPages) {
  const std::string usage_page =
      "U\n\n\nCOMMAND LINE SYNTAX: +[~]u[cluster_size]\n\n"
      "DESCRIPTION: show disk usage of each file\n\n\n";
  const std::string confirm_page =
      "C\n\n\nCOMMAND LINE SYNTAX: [+[~]c|-c|!c]\n\n"
      "DESCRIPTION: confirm execution\n\n\n";
  // Letters work in either case and are echoed as capitals. After a page only the short prompt
  // follows, not the whole menu.
  EXPECT_EQ(help_output("uC\033"),
            fmove_menu + usage_page + short_prompt + confirm_page + short_prompt + "Quit\n");

  const std::string date_page = help_output("d\033");
  EXPECT_NE(date_page.find("DESCRIPTION: execute, if source/target from given date, time is ignored. "
                           "INVERSE: if not\n\n\tdd : day of month     (1..28,29,30,31)\n"),
            std::string::npos);
  EXPECT_NE(date_page.find("\tss : second of minute (0..59)\n\n" + short_prompt + "Quit\n"),
            std::string::npos);
}

// The menu appears three times: once at the start and once for each of the two keys.
TEST(Help, LettersOutsideTheToolsListRedrawTheMenu) {
  // p is no letter of fmove's list; ! is no letter at all.
  EXPECT_EQ(help_output("p!\033"), fmove_menu + fmove_menu + fmove_menu + "Quit\n");
  // With another letter list the same key opens a page, so the list alone decides which letters
  // count.
  const std::string flist = help_output("p\033", letters_flist);
  EXPECT_NE(flist.find("- p: -- print listed files\n"), std::string::npos);
  EXPECT_NE(flist.find(first_prompt + "P\n\n\nCOMMAND LINE SYNTAX: [+[~]p|-p|!p]\n\n"
                                      "DESCRIPTION: print listed files\n\n\n" +
                                      short_prompt + "Quit\n"),
            std::string::npos);
}

// The sequence begins with the byte of ESC, which would quit if it were read by itself.
TEST(Help, ArrowKeyRedrawsOnce) {
  // An arrow is one key here, so its last byte ('C') never opens the page of C.
  EXPECT_EQ(help_output("\033[C\033"), fmove_menu + fmove_menu + "Quit\n");
}

// Two terminal sequences for F1 are tried, "\033OP" and "\033[11~", and both must be echoed as
// "F1". Each text waits for a key of its own: in the second run the space shows the first page and
// the carriage return the second. The eraser comes out before the text, and the short prompt after
// the last page.
TEST(Help, PagerShowsEachTextAfterEnterOrSpace) {
  EXPECT_EQ(help_output("\033OP\n\033"),
            fmove_menu + "F1\n\n" + pager_prompt + eraser + "Move Files\n" + short_prompt + "Quit\n");
  EXPECT_EQ(help_output("\033[11~ \r\033", letters_pair_tools, two_pages),
            fmove_menu + "F1\n\n" + pager_prompt + eraser + "first page\nsecond line\n" + pager_prompt +
                eraser + "second page\n" + short_prompt + "Quit\n");
}

// No eraser follows the pager's prompt in these cases, since no text is shown after it.
TEST(Help, OtherKeyAtThePagerReturnsToTheMenuAndIsDropped) {
  // The 'c' ends the pager and redraws; it does not open the page of C.
  EXPECT_EQ(help_output("\033OQc\033"), fmove_menu + "F2\n\n" + pager_prompt + fmove_menu + "Quit\n");
  // End of input at the pager: back to the menu, then quit.
  EXPECT_EQ(help_output("\033OR"), fmove_menu + "F3\n\n" + pager_prompt + fmove_menu + "Quit\n");
}

// Three spaces match the three texts behind F2. A space too many would reach the menu prompt and
// redraw the menu, so "Quit" directly after the short prompt also confirms the number of texts.
TEST(Help, GeneralPages) {
  const std::string f2 = help_output("\033OQ   \033");
  EXPECT_NE(f2.find("F2\n\n" + pager_prompt + eraser +
                    "Option switches:\n\n"
                    "+<option> : activate option, add level\n"),
            std::string::npos);
  EXPECT_NE(f2.find("when option R has been set.\n\n" + pager_prompt + eraser +
                    "No environment variable sets options: they come from the command line and its\n"
                    "include files only.\n\n" + short_prompt + "Quit\n"),
            std::string::npos);

  // Another terminal form of the function key, here for F3, which must lead to the same kind of
  // page.
  const std::string f3 = help_output("\033[[C   \033");
  EXPECT_NE(f3.find("{~BAK,SIK} : matches any term but 'BAK' or 'SIK' (does not work corrrectly)\n"),
            std::string::npos);
  EXPECT_NE(f3.find("NOTICE: Don't use the '.' in an alternative term.\n\n" + short_prompt),
            std::string::npos);

  const std::string f4 = help_output("\033OS   \033");
  EXPECT_NE(f4.find("F4\n\n" + pager_prompt + eraser +
                    "You can specify destin/depend files using wildcards '*', '?', '#', and '~'\n"),
            std::string::npos);
  EXPECT_NE(f4.find("*.*    : same name as source/target\n\n" + short_prompt + "Quit\n"),
            std::string::npos);
}

}  // namespace
}  // namespace fcore
