#include "core/options/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/platform/clock.h"
#include "core/select/selection.h"
#include "tests/support/scratch_dir.h"
#include "tests/unit/console_fixture.h"

namespace fcore {
namespace {

// Runs `read_command_line` on `arguments` (the program name is added in front).
int read_line(const std::vector<std::string>& arguments, OptionSet& options, NameList& names) {
  std::vector<const char*> argv = {"fcopy"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return read_command_line(static_cast<int>(argv.size()), argv.data(), options, names);
}

std::vector<std::string> all_names(const NameList& names) {
  std::vector<std::string> texts;
  for (int32_t i = 0; const std::string* name = name_list_get(names, i); ++i) {
    texts.push_back(*name);
  }
  return texts;
}

TEST(ParseArgument, Switches) {
  struct Case {
    std::vector<std::string> arguments;
    uint32_t flags;
    uint32_t inverse_bits;
  } cases[] = {
      {{"+abc"}, AGE | BREAK | CONFIRM, 0},
      {{"+a-b"}, AGE, 0},
      {{"+abc", "-ab"}, CONFIRM, 0},
      {{"+"}, 0, 0},
      {{"+~a"}, AGE, AGE},
      {{"+~a", "+a"}, AGE, 0},
      {{"+~ab"}, AGE | BREAK, AGE},  // a switch uses the mark up
      {{"-~e"}, 0, EXIST},
      {{"+~e", "!e"}, 0, 0},
      {{"!r"}, RECURSIVE, 0},
      {{"!r", "!R"}, 0, 0},
      {{"+i"}, OPTION_I, 0},
      {{"+k"}, 0, 0},
      {{"+kr"}, 0, 0},  // K is no option and stops the argument before R
      {{"+rkt"}, RECURSIVE, 0},
      {{"-?"}, 0, 0},
  };
  for (const Case& c : cases) {
    OptionSet options = start_options(0);
    for (const std::string& argument : c.arguments) {
      EXPECT_NE(parse_argument(options, argument), parse_no_option) << argument;
    }
    EXPECT_EQ(options.flags, c.flags) << c.arguments[0];
    EXPECT_EQ(options.inverse_bits, c.inverse_bits) << c.arguments[0];
  }
}

TEST(ParseArgument, TextsThatAreNoOptionArguments) {
  for (const char* text : {"", "abc", "/?", "@list", "~x", "*.txt"}) {
    OptionSet options = start_options(start_fcopy);
    EXPECT_EQ(parse_argument(options, text), parse_no_option) << text;
    EXPECT_EQ(options.flags, start_fcopy);
  }
}

TEST(ParseArgument, BitsOutsideAcceptedStay) {
  OptionSet options = start_options(BREAK);
  options.accepted_bits = ~(BREAK | LEVEL);
  parse_argument(options, "-~b+r");
  EXPECT_EQ(options.flags, BREAK | RECURSIVE);
  EXPECT_EQ(options.inverse_bits, 0u);
  // The parameter of a letter that may not change is still taken.
  parse_argument(options, "+l5");
  EXPECT_EQ(options.flags & LEVEL, 0u);
  EXPECT_EQ(options.level, 5);
}

TEST(ParseArgument, Level) {
  OptionSet options = start_options(0);
  parse_argument(options, "+l3");
  parse_argument(options, "+l2");
  EXPECT_EQ(options.level, 5);
  parse_argument(options, "-l1");
  EXPECT_EQ(options.level, 4);
  EXPECT_NE(options.flags & LEVEL, 0u);
  parse_argument(options, "!l7");
  EXPECT_EQ(options.level, 7);
  EXPECT_NE(options.flags & LEVEL, 0u);
  parse_argument(options, "+~l 12abc");
  EXPECT_EQ(options.level, 19);
  EXPECT_EQ(options.inverse_bits & LEVEL, 0u);
  parse_argument(options, "+l-20");
  EXPECT_EQ(options.level, -1);
  parse_argument(options, "+lx");  // no digits: 0
  EXPECT_EQ(options.level, -1);
  parse_argument(options, "-l");  // no parameter: only the switch
  EXPECT_EQ(options.flags & LEVEL, 0u);
  EXPECT_EQ(options.level, -1);
}

TEST(ParseArgument, Dates) {
  OptionSet options = start_options(0);
  const int64_t before = current_time();
  EXPECT_EQ(parse_argument(options, "+d"), parse_taken);
  EXPECT_GE(options.day_time, before);
  EXPECT_LE(options.day_time, current_time());

  // 31.02.99 is 3 March 1999, counted without a zone.
  options.day_time = 0;
  EXPECT_EQ(parse_argument(options, "+d31.02.99,10:00:00"), parse_taken);
  EXPECT_EQ(options.day_time, 920455200);

  // An invalid date leaves the option on and its value as it was; it is no name either.
  EXPECT_EQ(parse_argument(options, "+d12.3"), parse_invalid_parameter);
  EXPECT_NE(options.flags & DAY, 0u);
  EXPECT_EQ(options.day_time, 920455200);

  // A date after an operator that switches the option off is ignored.
  EXPECT_EQ(parse_argument(options, "-d1.1.99"), parse_taken);
  EXPECT_EQ(options.flags & DAY, 0u);
  EXPECT_EQ(options.day_time, 920455200);

  parse_argument(options, "+o1.1.2000,0:0:0");
  parse_argument(options, "+Y1.1.2040,0:0:0");
  EXPECT_EQ(options.old_time, 946684800);
  EXPECT_EQ(options.younger_time, 2208988800);

  // TIMEDIFF reads a difference; with "~" it is marked inverse.
  parse_argument(options, "+~z1:00:00");
  EXPECT_EQ(options.time_diff, 3600);
  EXPECT_NE(options.inverse_bits & TIMEDIFF, 0u);
  EXPECT_EQ(options.old_time, 946684800);
}

TEST(ParseArgument, AttributeSets) {
  struct Case {
    std::vector<std::string> arguments;
    uint32_t mask;
  } cases[] = {
      {{"+s"}, all_attributes_mask},
      {{"+sH"}, letter_H},
      {{"+sHD", "+sR"}, letter_H | letter_D | letter_R},
      {{"+sHD", "!s"}, letter_H | letter_D},
      {{"+sHD", "!s", "!sD"}, letter_H},  // switched on again, D flips out
      {{"+sIH"}, letter_I | letter_H},
      {{"-sH"}, 0},
  };
  for (const Case& c : cases) {
    OptionSet options = start_options(0);
    NameList names;
    read_line(c.arguments, options, names);
    EXPECT_EQ(options.attr_mask, c.mask) << c.arguments.back();
    EXPECT_EQ(all_names(names), std::vector<std::string>{""}) << c.arguments.back();
  }
}

TEST(ParseArgument, ClusterSize) {
  OptionSet options = start_options(0);
  parse_argument(options, "+u");
  EXPECT_NE(options.flags & USAGE, 0u);
  EXPECT_EQ(options.cluster_size, 0);
  parse_argument(options, "+u0X200");
  parse_argument(options, "+u0X200");
  EXPECT_EQ(options.cluster_size, 1024);
  EXPECT_EQ(parse_argument(options, "+uzz"), parse_invalid_parameter);
  EXPECT_EQ(options.cluster_size, 1024);
  parse_argument(options, "!u4096");  // toggles USAGE off: the size is ignored
  EXPECT_EQ(options.flags & USAGE, 0u);
  EXPECT_EQ(options.cluster_size, 1024);
  parse_argument(options, "!u4096");
  EXPECT_EQ(options.cluster_size, 4096);
}

TEST(ParseNumber, Forms) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"4096", 4096},       {"0X1000", 4096},    {"0x1000", 4096},   {"0[16]1000", 4096},
      {"0[0X10]1000", 4096}, {"-512", -512},     {"0B101", 5},       {"0[0]1", 0},
      {"0[16", 0},          {"0[-2]1", 0},       {"0n33", 15},       {"0o777", 511},
      {"0d0099", 99},       {"--+7", 7},         {"-+-", 0},         {"", 0},
      {"0", 0},             {"0777", 777},       {"12ab", 12},       {"0xfFz", 255},
      {"0[36]zz", 1295},    {"0b102", 2},        {"4294967295", -1}, {"4294967297", 1},
      {"-0x80000000", INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_number(c.text), c.value) << c.text;
  }
}

TEST(ParseNumber, NestedRadixes) {
  EXPECT_EQ(parse_number("0[0[0B1010]16]1000"), 4096);
  // Radixes nested past any use are malformed, however long the argument.
  std::string deep;
  for (int i = 0; i < 60000; ++i) deep += "0[";
  EXPECT_EQ(parse_number(deep + "1"), 0);
}

TEST(ReadCommandLine, NamesAndHelp) {
  struct Case {
    std::vector<std::string> arguments;
    int result;
    std::vector<std::string> names;
  } cases[] = {
      {{}, 1, {""}},
      {{"+r"}, 1, {""}},
      {{"a/b/c.txt", "x\\y"}, 2, {"a/b/c.txt", "x/y"}},
      {{"", "+t", "b"}, 2, {"", "b"}},
      {{"a", "/?", "b"}, 0, {"a", "b"}},
      {{"+h", "a"}, 0, {"a"}},
      {{"+h", "-h", "a"}, 1, {"a"}},
      {{"/?", "-h"}, 1, {""}},
      {{"-h", "/?"}, 0, {""}},
      {{"/?x", "/"}, 2, {"/?x", "/"}},
  };
  for (const Case& c : cases) {
    OptionSet options = start_options(start_fcopy);
    NameList names;
    const std::string shown = testing::PrintToString(c.arguments);
    EXPECT_EQ(read_line(c.arguments, options, names), c.result) << shown;
    EXPECT_EQ(all_names(names), c.names) << shown;
    EXPECT_EQ(names.cursor, -1) << shown;
  }
}

// "--" ends the options: every later argument is a name, "--" and "/?" included. Before it
// "--dry-run" is taken, "--help" and "--version" pass (they are answered before the reading),
// and any other "--" argument is refused, leaving no name.
TEST(ReadCommandLine, EndOfOptionsAndLongOptions) {
  struct Case {
    std::vector<std::string> arguments;
    int result;
    std::vector<std::string> names;
    uint32_t flags;
    bool dry_run;
    const char* error;
  } cases[] = {
      {{"--", "-x.txt", "+r", "!a", "@list", "/?", "--", "--help", ""}, 8,
       {"-x.txt", "+r", "!a", "@list", "/?", "--", "--help", ""}, start_fcopy, false, ""},
      {{"+r", "--", "+t"}, 1, {"+t"}, start_fcopy | RECURSIVE, false, ""},
      {{"--dry-run", "a", "--help", "--version"}, 1, {"a"}, start_fcopy, true, ""},
      {{"--", "--dry-run"}, 1, {"--dry-run"}, start_fcopy, false, ""},
      {{"--"}, 1, {""}, start_fcopy, false, ""},
      {{"a", "--verbose", "b"}, command_line_refused, {}, start_fcopy, false,
       "ERROR: unknown option '--verbose'\n"},
      {{"--dry-run=no"}, command_line_refused, {}, start_fcopy, false,
       "ERROR: unknown option '--dry-run=no'\n"},
      {{"---"}, command_line_refused, {}, start_fcopy, false, "ERROR: unknown option '---'\n"},
  };
  for (const Case& c : cases) {
    OptionSet options = start_options(start_fcopy);
    NameList names;
    const std::string shown = testing::PrintToString(c.arguments);
    testing_console::Capture errors(2);
    EXPECT_EQ(read_line(c.arguments, options, names), c.result) << shown;
    EXPECT_EQ(errors.text(), c.error) << shown;
    EXPECT_EQ(all_names(names), c.names) << shown;
    EXPECT_EQ(options.flags, c.flags) << shown;
    EXPECT_EQ(options.dry_run, c.dry_run) << shown;
  }
}

// The forms a date may take, after a date that cannot be read.
#define DATE_FORMS "CAUSE: a date is written dd.mm.yyyy or yyyy-mm-dd, a time hh:mm[:ss]\n"

// A parameter that cannot be read refuses the command line, with the argument as written and
// the letter in upper case (a date with the forms it may take); an empty parameter keeps its
// meaning, and a parameter of an option that is off is not read.
TEST(ReadCommandLine, InvalidParameterIsRefused) {
  struct Case {
    std::vector<std::string> arguments;
    const char* error;  // "" when the line is read
  } cases[] = {
      {{"a", "+~d12.3", "b"}, "ERROR: invalid parameter '+~d12.3' of option D\n" DATE_FORMS},
      {{"!o12.3"}, "ERROR: invalid parameter '!o12.3' of option O\n" DATE_FORMS},
      {{"+Zx"}, "ERROR: invalid parameter '+Zx' of option Z\n" DATE_FORMS},
      {{"+o1.1.20011"}, "ERROR: invalid parameter '+o1.1.20011' of option O\n" DATE_FORMS},
      {{"+y18-12-2026"}, "ERROR: invalid parameter '+y18-12-2026' of option Y\n" DATE_FORMS},
      {{"+sh"}, "ERROR: invalid parameter '+sh' of option S\n"},
      {{"+rs~"}, "ERROR: invalid parameter '+rs~' of option S\n"},
      {{"+u0"}, "ERROR: invalid parameter '+u0' of option U\n"},
      {{"+uxyz"}, "ERROR: invalid parameter '+uxyz' of option U\n"},
      {{"+d", "+s", "+u", "+z"}, ""},             // empty parameters
      {{"-d12.3", "-sh", "-u0"}, ""},              // options off: parameters not read
      {{"+~", "+", "-", "!"}, ""},                  // operators alone
      {{"+y2026-12-18", "+o18.12.26"}, ""},         // both forms of a date
      {{"+lx", "!l"}, ""},                          // a level is never invalid
  };
  for (const Case& c : cases) {
    OptionSet options = start_options(start_fdel);
    NameList names;
    const std::string shown = testing::PrintToString(c.arguments);
    testing_console::Capture errors(2);
    const int result = read_line(c.arguments, options, names);
    EXPECT_EQ(errors.text(), c.error) << shown;
    EXPECT_EQ(result == command_line_refused, *c.error != '\0') << shown;
  }
}

// Slips that would act on other files than the line names: a letter or character after an
// operator that is no option, a long option with one dash, a sign that only looks like "-"
// or "+", a name starting with one backslash (the root directory). Each refuses the line with
// its texts and leaves no name; "--" makes the look-alikes names, not the backslash.
TEST(ReadCommandLine, SlipsAreRefused) {
  const std::string one_dash = "CAUSE: long options begin with '--'\n";
  const std::string root =
      "ERROR: a leading '\\' names the root directory: write '/' for it\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"-c", "-n", "*.bak"}, "ERROR: unknown option '-n'\n"},
      {{"+Q"}, "ERROR: unknown option '+Q'\n"},
      {{"a", "-rf"}, "ERROR: unknown option '-rf'\n"},
      {{"-*.bak"}, "ERROR: unknown option '-*.bak'\n"},
      {{"!*.bak", "sub/"}, "ERROR: unknown option '!*.bak'\n"},
      {{"+~1"}, "ERROR: unknown option '+~1'\n"},
      {{"-?"}, "ERROR: unknown option '-?'\n"},
      {{"+r t"}, "ERROR: unknown option '+r t'\n"},
      {{"+kd12.3"}, "ERROR: unknown option '+kd12.3'\n"},
      {{"-\xC3\xA9"}, "ERROR: unknown option '-\xC3\xA9'\n"},
      {{"-dry-run", "*"}, "ERROR: unknown option '-dry-run'\n" + one_dash},
      {{"-help"}, "ERROR: unknown option '-help'\n" + one_dash},
      {{"-version"}, "ERROR: unknown option '-version'\n" + one_dash},
      {{"-Dry-Run"}, "ERROR: unknown option '-Dry-Run'\n" + one_dash},
      {{"-dryrun"}, "ERROR: unknown option '-dryrun'\n" + one_dash},
      {{"-dry"}, "ERROR: unknown option '-dry'\n" + one_dash},
      {{"-hlep"}, "ERROR: unknown option '-hlep'\n" + one_dash},
      {{"\u2014dry-run", "-c"},
       "ERROR: unknown option '\u2014dry-run'\nCAUSE: '\u2014' is not the ASCII '-' or '+'\n"},
      {{"\xEF\xBC\x8Br"},
       "ERROR: unknown option '\xEF\xBC\x8Br'\nCAUSE: '\xEF\xBC\x8B' is not the ASCII '-' or '+'\n"},
      {{"\\*"}, root},
      {{"*.txt", "\\*.old"}, root},
      {{"\\"}, root},
      {{"--", "\\tmp\\*"}, root},
      // Two backslashes without a server and a share name after them reach the root as well.
      {{"\\\\*"}, root},
      {{"\\\\"}, root},
      {{"\\\\\\x"}, root},
      {{"\\\\/x"}, root},
      {{"\\\\nope"}, root},
      {{"\\\\nope\\"}, root},
      {{"\\\\srv\\*"}, root},
      {{"\\\\s*\\share"}, root},
      {{"a.txt", "\\\\x.old"}, root},
      {{"@\\list"}, root},
      // The first slip is reported; an include file is never read before every argument is
      // looked at.
      {{"@missing.lst", "-n"}, "ERROR: unknown option '-n'\n"},
  };
  for (const Case& c : cases) {
    OptionSet options = start_options(start_fdel);
    NameList names;
    const std::string shown = testing::PrintToString(c.arguments);
    testing_console::Capture errors(2);
    EXPECT_EQ(read_line(c.arguments, options, names), command_line_refused) << shown;
    EXPECT_EQ(errors.text(), c.error) << shown;
    EXPECT_EQ(names.count, 0u) << shown;
  }
}

// Each dash and plus sign that is not ASCII, and only those, is refused at the start of an
// argument before "--"; after "--" it starts a name.
TEST(ReadCommandLine, LookAlikeSigns) {
  const char* const signs[] = {
      "\u2010", "\u2011", "\u2012", "\u2013", "\u2014", "\u2015", "\u2212", "\uFE63",
      "\uFF0B", "\uFF0D", "\u00AD", "\u02D6", "\u02D7", "\u2043", "\u207A", "\u207B",
      "\u208A", "\u208B", "\u2795", "\u2796", "\u2E17", "\u2E3A", "\u2E3B", "\uFE58",
      "\uFE62",
  };
  for (const char* sign : signs) {
    const std::string argument = std::string(sign) + "o1.1.2001";
    EXPECT_EQ(look_alike_sign(argument), std::string_view(sign).size()) << argument;
    OptionSet options = start_options(start_fdel);
    NameList names;
    testing_console::Capture errors(2);
    EXPECT_EQ(read_line({argument, "*"}, options, names), command_line_refused) << argument;
    EXPECT_EQ(errors.text(), "ERROR: unknown option '" + argument + "'\nCAUSE: '" + sign +
                                 "' is not the ASCII '-' or '+'\n");
    EXPECT_EQ(read_line({"--", argument}, options, names), 1) << argument;
    EXPECT_EQ(all_names(names), std::vector<std::string>{argument});
  }
  // Neighbours of the table, and the signs later in an argument, are names.
  for (const char* text : {"\u2016x", "\u200Fx", "\u2213x", "\uFF0Cx", "\u00ACx", "\u2797x",
                           "a\u2014b", "\xE2\x80", "\xC2"}) {
    EXPECT_EQ(look_alike_sign(text), 0u) << text;
  }
}

// What stays accepted: every letter of the option table after every operator, letters that
// only begin a long option, a name starting with two backslashes (the network form), a
// backslash later in a name.
TEST(ReadCommandLine, LettersOfTheTableStayAccepted) {
  for (const OptionDef& row : option_table) {
    for (const char* op : {"+", "-", "!", "+~"}) {
      for (const char letter : {row.letter, static_cast<char>(row.letter - 'A' + 'a')}) {
        const std::string argument = op + std::string(1, letter);
        OptionSet options = start_options(start_fdel);
        NameList names;
        testing_console::Capture errors(2);
        const int result = read_line({argument, "a"}, options, names);
        if (row.kind == kind_none) {
          EXPECT_EQ(result, command_line_refused) << argument;
          EXPECT_EQ(errors.text(), "ERROR: unknown option '" + argument + "'\n");
        } else {
          EXPECT_NE(result, command_line_refused) << argument << errors.text();
        }
      }
    }
  }
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> names;
  } cases[] = {
      {{"-he", "-rc", "+rtcj", "-d1.1.99", "!u4096"}, {""}},
      {{"\\\\srv\\share\\*.txt", "a\\*.bak", "-", "+~"},
       {"//srv/share/*.txt", "a/*.bak"}},
      {{"--", "-n", "\xE2\x80\x94x"}, {"-n", "\xE2\x80\x94x"}},
  };
  for (const Case& c : cases) {
    OptionSet options = start_options(start_fdel);
    NameList names;
    const std::string shown = testing::PrintToString(c.arguments);
    testing_console::Capture errors(2);
    EXPECT_NE(read_line(c.arguments, options, names), command_line_refused) << shown;
    EXPECT_EQ(errors.text(), "") << shown;
    EXPECT_EQ(all_names(names), c.names) << shown;
  }
}

// A "--" argument that is no long option is refused; one within two typing steps of a long
// option, or a beginning of one, gets the option it most likely means as a hint.
TEST(ReadCommandLine, MistypedLongOptionsGetAHint) {
  struct Case {
    const char* argument;
    const char* meant;  // null: no hint
  } cases[] = {
      {"--dryrun", "--dry-run"},    {"--dry_run", "--dry-run"}, {"--dry", "--dry-run"},
      {"--d", "--dry-run"},         {"--DRY-RUN", "--dry-run"}, {"--dyr-run", "--dry-run"},
      {"--dry-runs", "--dry-run"},  {"--dry-rn", "--dry-run"},  {"--hlep", "--help"},
      {"--he", "--help"},           {"--halp", "--help"},       {"--versoin", "--version"},
      {"--vers", "--version"},      {"--verison", "--version"}, {"--force", nullptr},
      {"--verbose", nullptr},       {"--dry-run=yes", nullptr}, {"---", nullptr},
      {"--drun", nullptr},          {"--x", nullptr},           {"--helpme", "--help"},
      {"--helping", nullptr},
  };
  for (const Case& c : cases) {
    const LongOption* meant = nearest_long_option(c.argument);
    EXPECT_EQ(meant != nullptr ? meant->name : "", c.meant != nullptr ? c.meant : "")
        << c.argument;
    OptionSet options = start_options(start_fdel);
    NameList names;
    testing_console::Capture errors(2);
    EXPECT_EQ(read_line({"-c", c.argument, "*"}, options, names), command_line_refused);
    std::string expected = "ERROR: unknown option '" + std::string(c.argument) + "'\n";
    if (c.meant != nullptr) expected += "CAUSE: did you mean '" + std::string(c.meant) + "'?\n";
    EXPECT_EQ(errors.text(), expected);
  }
}

// Which one-dash arguments spell a long option, and which are letters.
TEST(ReadCommandLine, OneDashLongOptions) {
  for (const char* text : {"-help", "-version", "-dry-run", "-HELP", "-hel", "-dry", "-vers",
                           "-dryrun", "-dry_run", "-hepl", "-versoin"}) {
    EXPECT_TRUE(spells_long_option(text)) << text;
  }
  for (const char* text : {"-he", "-dr", "-hep", "-rtc", "-d1.1.99", "-o2001-01-01", "--help",
                           "+help", "!help", "-", "help", "-l12"}) {
    EXPECT_FALSE(spells_long_option(text)) << text;
  }
}

TEST(ReadCommandLine, OptionsApplyToEveryName) {
  OptionSet options = start_options(start_fmove);
  NameList names;
  EXPECT_EQ(read_line({"a", "b", "+r-c", "!j"}, options, names), 2);
  EXPECT_EQ(options.flags, start_fmove + RECURSIVE - CONFIRM + JABBER);
}

TEST(ReadCommandLine, ArgumentListOfTheTool) {
  NameList arguments;
  name_list_init(arguments, 4);
  for (const char* text : {"ffind", "+r", "*.cpp", "src\\*.h"}) name_list_add(arguments, text);
  OptionSet options = start_options(start_ffind);
  NameList names;
  EXPECT_EQ(read_command_line(arguments, options, names), 2);
  EXPECT_NE(options.flags & RECURSIVE, 0u);
  EXPECT_EQ(all_names(names), (std::vector<std::string>{"*.cpp", "src/*.h"}));
}

// A scratch directory for include files.
class IncludeFileTest : public testing::Test {
 protected:
  std::string write_file(const std::string& name, const std::string& content) {
    dir_.write(name, content);
    return dir_ / name;
  }
  std::vector<std::string> read_names(const std::vector<std::string>& arguments, int* result) {
    OptionSet options = start_options(start_fcopy);
    NameList names;
    *result = read_line(arguments, options, names);
    return all_names(names);
  }

  test_support::ScratchDir dir_;
};

TEST_F(IncludeFileTest, LinesAreNames) {
  const std::string list = write_file("list", "a\\b.txt\n\n+r\n@other\n/?\nlast");
  int result = 0;
  const std::vector<std::string> names = read_names({"first", "@" + list, "after"}, &result);
  EXPECT_EQ(result, 8);
  EXPECT_EQ(names, (std::vector<std::string>{"first", "a/b.txt", "", "+r", "@other", "/?",
                                             "last", "after"}));
}

TEST_F(IncludeFileTest, LongLinesStayWholeUpToThePathLimit) {
  const std::string line300(300, 'x');
  const std::string line4095(4095, 'y');
  const std::string list =
      write_file("list", line300 + "\n" + line4095 + "\r\n" + line4095 + "\r");
  int result = 0;
  const std::vector<std::string> names = read_names({"@" + list}, &result);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(names, (std::vector<std::string>{line300, line4095, line4095}));
}

// A line that cannot name one file (too long for a path, or holding a NUL byte) ends the
// reading: a cut name or the name before the NUL would be another file.
TEST_F(IncludeFileTest, LineThatIsNotOneFileNameEndsTheReading) {
  const std::string full(4095, 'f');
  const struct {
    std::string content;
    int line;
  } cases[] = {
      {"a\n" + full + "x\nvictim\n", 2},
      {full + "\r\r\n", 1},  // one carriage return is dropped, the other is the 4096th byte
      {"a\nb\nimportant.txt" + std::string(1, '\0') + ".bak\n", 3},
      {"a\n" + std::string(1, '\0'), 2},  // the last line, without a newline
      {std::string(70000, 'l') + "\n", 1},  // across the pieces the file is read in
  };
  for (const auto& c : cases) {
    const std::string list = write_file("list", c.content);
    int result = 0;
    testing_console::Capture errors(2);
    const std::vector<std::string> names = read_names({"x", "@" + list, "y"}, &result);
    EXPECT_EQ(result, command_line_refused) << c.line;
    EXPECT_EQ(errors.text(), "ERROR: cannot read include file '" + list + "'\nCAUSE: line " +
                                 std::to_string(c.line) + " is not one file name\n");
    EXPECT_EQ(names, std::vector<std::string>{}) << c.line;
  }
}

TEST_F(IncludeFileTest, CarriageReturnAtLineEndIsDropped) {
  struct Case {
    const char* content;
    std::vector<std::string> names;
  } cases[] = {
      {"one.txt\r\n\r\ntwo\r.txt\r\nlast\r", {"one.txt", "", "two\r.txt", "last"}},
      {"d/f1\r\nd/f2\r", {"d/f1", "d/f2"}},  // the last line, without a newline
      {"a\r\r\n", {"a\r"}},                  // one carriage return only
      {"\r", {""}},
  };
  for (const Case& c : cases) {
    const std::string list = write_file("list", c.content);
    int result = 0;
    EXPECT_EQ(read_names({"@" + list}, &result), c.names) << c.content;
  }
}

TEST_F(IncludeFileTest, LinesCrossingTheReadPiecesStayWhole) {
  // Sixteen lines fill 64016 bytes; the carriage return of the next line is the last byte
  // of the first 64 KiB, its newline the first of the next.
  std::string content;
  for (int i = 0; i < 16; ++i) content += std::string(4000, 'p') + "\n";
  const std::string crossing(65535 - content.size(), 'q');
  content += crossing + "\r\nend";
  const std::string list = write_file("list", content);
  int result = 0;
  const std::vector<std::string> names = read_names({"@" + list}, &result);
  ASSERT_EQ(names.size(), 18u);
  EXPECT_EQ(names[15], std::string(4000, 'p'));
  EXPECT_EQ(names[16], crossing);
  EXPECT_EQ(names[17], "end");
}

TEST_F(IncludeFileTest, EmptyFileAddsNothing) {
  const std::string empty = write_file("empty", "");
  int result = 0;
  EXPECT_EQ(read_names({"@" + empty, "a"}, &result), std::vector<std::string>{"a"});
  EXPECT_EQ(result, 1);
  EXPECT_EQ(read_names({"@" + empty}, &result), std::vector<std::string>{""});
  EXPECT_EQ(result, 1);
}

TEST_F(IncludeFileTest, UnreadableFileEndsTheReading) {
  const struct {
    std::string name;
    const char* cause;
  } cases[] = {
      {dir_ / "missing", "No such file or directory"},
      {dir_.path(), "Is a directory"},
      {"/dev/zero", "Not a regular file"},  // endless: never read at all
  };
  for (const auto& c : cases) {
    int result = 0;
    testing_console::Capture errors(2);
    const std::vector<std::string> names = read_names({"a", "@" + c.name, "b"}, &result);
    EXPECT_EQ(result, command_line_refused) << c.name;
    EXPECT_EQ(errors.text(), "ERROR: cannot read include file '" + c.name + "'\nCAUSE: " +
                                 c.cause + "\n");
    EXPECT_EQ(names, std::vector<std::string>{}) << c.name;
  }
}

TEST_F(IncludeFileTest, NamesArriveThroughAPipe) {
  int result = 0;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "x\ny", 3), 3);
  close(ends[1]);
  EXPECT_EQ(read_names({"@/dev/fd/" + std::to_string(ends[0])}, &result),
            (std::vector<std::string>{"x", "y"}));
  close(ends[0]);
}

TEST_F(IncludeFileTest, FileNameWithBackslashes) {
  write_file("list", "named\n");
  int result = 0;
  EXPECT_EQ(read_names({"@" + dir_.path() + "\\list"}, &result), std::vector<std::string>{"named"});
}

// An include file's lines are typed names: one that begins with "\" would name the root
// directory, as on the command line, and refuses the run; one that looks like an option or
// an include file is a name.
TEST_F(IncludeFileTest, LinesNeverReachTheRoot) {
  const std::string list = write_file("list", "-rf\n@other\n--dry-run\nsub\\*.bak\n\\*.bak\n");
  OptionSet options = start_options(start_fdel);
  NameList names;
  testing_console::Capture errors(2);
  EXPECT_EQ(read_line({"-c", "@" + list}, options, names), command_line_refused);
  EXPECT_EQ(errors.text(),
            "ERROR: a leading '\\' names the root directory: write '/' for it\nCAUSE: line 5 of "
            "include file '" + list + "'\n");
  EXPECT_EQ(names.count, 0u);
  EXPECT_FALSE(options.dry_run);

  write_file("list", "-rf\n@other\n--dry-run\nsub\\*.bak\n\\\\srv\\share\\x\n");
  EXPECT_EQ(read_line({"-c", "@" + list}, options, names), 5);
  EXPECT_EQ(all_names(names), (std::vector<std::string>{"-rf", "@other", "--dry-run", "sub/*.bak",
                                                         "//srv/share/x"}));
  EXPECT_FALSE(options.dry_run);
}

TEST(NameList, CursorSteps) {
  NameList list;
  name_list_init(list, 2);
  for (const char* text : {"a", "b", "c"}) EXPECT_EQ(name_list_add(list, text), name_added);
  EXPECT_EQ(list.capacity, 4u);
  EXPECT_EQ(name_list_count(list), 3u);
  EXPECT_EQ(list.cursor, -1);
  EXPECT_EQ(name_list_step(list, step_forward, 1), 0);
  EXPECT_EQ(name_list_step(list, step_forward, 2), 2);
  EXPECT_EQ(name_list_step(list, step_forward, 0), 2);
  EXPECT_EQ(name_list_step(list, step_back, 1), 1);
  EXPECT_EQ(name_list_step(list, 7, 1), 1);
  EXPECT_EQ(name_list_step(list, step_to, 3), -1);
  EXPECT_EQ(list.cursor, -1);
  EXPECT_EQ(name_list_step(list, step_to, 2), 2);
  EXPECT_EQ(name_list_step(list, step_back, 5), -1);
  EXPECT_EQ(name_list_step(list, step_forward, INT32_MAX), -1);
  EXPECT_EQ(*name_list_get(list, 1), "b");
  EXPECT_EQ(name_list_get(list, 3), nullptr);
  EXPECT_EQ(name_list_get(list, -1), nullptr);
}

TEST(NameList, NamesStayWhereTheyAre) {
  NameList list;
  name_list_init(list, command_line_step);
  name_list_add(list, "first");
  const std::string* first = name_list_get(list, 0);
  for (int i = 0; i < 1000; ++i) name_list_add(list, std::to_string(i));
  EXPECT_EQ(first, name_list_get(list, 0));
  EXPECT_EQ(*first, "first");
}

TEST(NameList, ListThatCannotGrow) {
  NameList list;
  name_list_init(list, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(name_list_add(list, "a"), name_list_full);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: out of memory\n");
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.capacity, 0u);
  EXPECT_EQ(name_list_get(list, 0), nullptr);
}

}  // namespace
}  // namespace fcore
