// The options for scripts on the command line, and the names of a list: each entry is
// exactly its bytes and marked literal, whatever it looks like, and a list that cannot name
// its files refuses the run before anything is touched.
#include "core/options/files_from.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/select/path.h"
#include "tests/support/scratch_dir.h"
#include "tests/unit/console_fixture.h"

namespace fcore {
namespace {

// Collects names from index 0 until `name_list_get` returns null, so the end of the list and not
// `count` stops the loop. An empty name is still a string behind a valid pointer: after "--json"
// alone the result is {""}, not an empty vector.
std::vector<std::string> all_names(const NameList& names) {
  std::vector<std::string> texts;
  for (int32_t i = 0; const std::string* name = name_list_get(names, i); ++i)
    texts.push_back(*name);
  return texts;
}

std::vector<bool> all_marks(const NameList& names) {
  std::vector<bool> marks;
  for (int32_t i = 0; i < static_cast<int32_t>(names.count); ++i) {
    marks.push_back(name_is_literal(names, i));
  }
  return marks;
}

// `read_command_line` of a program that takes lists of names.
int read_line(const std::vector<std::string>& arguments, OptionSet& options, NameList& names) {
  std::vector<const char*> argv = {"fcopy"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  // `start_options` leaves both switches off, and the scripts' options then count as unknown. They
  // have to be set before the reading starts.
  options.literal_sources_taken = true;
  options.script_output_taken = true;
  return read_command_line(static_cast<int>(argv.size()), argv.data(), options, names);
}

// A program that does not write what the scripts' options ask for refuses them as unknown and
// names none of them in a hint, so that no script reads text where it asked for JSON.
TEST(ScriptOptions, UnknownToAProgramThatDoesNotTakeThem) {
  // Three correct spellings and three near misses. Where the options are taken, "--jsno" earns a
  // second line that suggests "--json"; here the whole report must be the one "unknown option"
  // line.
  for (const std::string argument :
       {"--json", "--null", "--files-from=list", "--jsno", "--nul", "--files-frm=x"}) {
    std::vector<const char*> argv = {"fcopy", argument.c_str(), "bak/"};
    // The options stay as `start_options` made them, which is why `read_line` is not used here: it
    // would switch the scripts' options on.
    OptionSet options = start_options(start_fcopy);
    NameList names;
    testing_console::Capture errors(2);
    EXPECT_EQ(read_command_line(static_cast<int>(argv.size()), argv.data(), options, names),
              command_line_refused)
        << argument;
    EXPECT_EQ(errors.text(), "ERROR: unknown option '" + argument + "'\n") << argument;
    EXPECT_FALSE(options.json || options.null_names || options.files_from_given) << argument;
  }
}

TEST(ScriptOptions, ReadIntoTheOptionRecord) {
  struct Case {
    std::vector<std::string> arguments;
    // The number of names read. "--json" alone gives 1, for the empty name that stands for the
    // current directory, while "--files-from=-" gives 0.
    int result;
    std::vector<std::string> names;
    bool files_from_given;
    // The text after the first "=", so "a=b" keeps its own. It is read as a typed path:
    // "lists\today" becomes "lists/today".
    const char* files_from;
    bool null_names;
    bool json;
  } cases[] = {
      {{"--null", "--json", "--files-from=list", "bak/"}, 1, {"bak/"}, true, "list", true, true},
      // No name stands in for the current directory: the list names the sources.
      {{"--files-from=-"}, 0, {}, true, "-", false, false},
      {{"--files-from=lists\\today"}, 0, {}, true, "lists/today", false, false},
      {{"--files-from=a=b"}, 0, {}, true, "a=b", false, false},
      {{"--json"}, 1, {""}, false, "", false, true},
      {{"--", "--json", "--files-from=x"},
       2,
       {"--json", "--files-from=x"},
       false,
       "",
       false,
       false},
  };
  for (const Case& c : cases) {
    const std::string shown = testing::PrintToString(c.arguments);
    OptionSet options = start_options(start_fcopy);
    NameList names;
    testing_console::Capture errors(2);
    EXPECT_EQ(read_line(c.arguments, options, names), c.result) << shown;
    EXPECT_EQ(errors.text(), "") << shown;
    EXPECT_EQ(all_names(names), c.names) << shown;
    EXPECT_EQ(options.files_from_given, c.files_from_given) << shown;
    EXPECT_EQ(options.files_from, c.files_from) << shown;
    EXPECT_EQ(options.null_names, c.null_names) << shown;
    EXPECT_EQ(options.json, c.json) << shown;
    // A command line without names of its own must not turn into a request for the help.
    EXPECT_EQ(options.flags & HELP, 0u) << shown;
  }
}

// A near miss gets a hint, and the part from "=" on does not count for it: "--files-frm=x"
// suggests "--files-from". "--from0" resembles no option closely enough, and "--null=yes" is
// unknown because "--null" takes no value. A "\" inside a list's path turns into "/", but one in
// front is refused, since it would quietly mean the root directory.
TEST(ScriptOptions, CommandLinesThatCannotMeanOneThingAreRefused) {
  struct Case {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"--files-from"}, "ERROR: option '--files-from' needs a file: write '--files-from=FILE'\n"},
      {{"--files-from="}, "ERROR: option '--files-from' needs a file: write '--files-from=FILE'\n"},
      {{"--files-from=a", "--files-from=b"}, "ERROR: option '--files-from' given more than once\n"},
      {{"--files-from=\\list"},
       "ERROR: a leading '\\' names the root directory: write '/' for it\n"},
      {{"--null=yes"}, "ERROR: unknown option '--null=yes'\n"},
      {{"--jsno"}, "ERROR: unknown option '--jsno'\nCAUSE: did you mean '--json'?\n"},
      {{"--files-frm=x"},
       "ERROR: unknown option '--files-frm=x'\nCAUSE: did you mean '--files-from'?\n"},
      {{"--from0"}, "ERROR: unknown option '--from0'\n"},
      {{"-json"}, "ERROR: unknown option '-json'\nCAUSE: long options begin with '--'\n"},
      {{"-files-from=x"},
       "ERROR: unknown option '-files-from=x'\nCAUSE: long options begin with '--'\n"},
  };
  for (const Case& c : cases) {
    const std::string shown = testing::PrintToString(c.arguments);
    OptionSet options = start_options(start_fdel);
    NameList names;
    testing_console::Capture errors(2);
    EXPECT_EQ(read_line(c.arguments, options, names), command_line_refused) << shown;
    EXPECT_EQ(errors.text(), c.error) << shown;
    EXPECT_EQ(names.count, 0u) << shown;
  }
}

// A program whose walk does not take literal names yet refuses the list instead of walking
// its names, or the empty name, as patterns.
TEST(ScriptOptions, ListRefusedWhereTheCallerDoesNotTakeIt) {
  // The form without a value is tried too: where lists are not taken, it must be reported as
  // unknown and not answered with the request to write '--files-from=FILE'.
  for (const char* argument : {"--files-from=list", "--files-from"}) {
    OptionSet options = start_options(start_fdel);
    NameList names;
    std::vector<const char*> argv = {"fdel", "-c", argument};
    testing_console::Capture errors(2);
    EXPECT_EQ(read_command_line(3, argv.data(), options, names), command_line_refused);
    EXPECT_EQ(errors.text(), "ERROR: unknown option '" + std::string(argument) + "'\n");
  }
}

// Reads `pieces` one after the other, as the reads of a list hand them over.
struct ReadResult {
  bool taken;
  std::vector<std::string> names;
  // The fault and the number of the entry it lies in, counted from 1.
  ListOutcome outcome;
};
// Stops at the first refusal, for `&&` then skips the remaining pieces and `finish`. `finish`
// completes a last entry that has no terminator, as in "a\nb". An entry may span pieces: "we" and
// "ird[1].txt\n" give "weird[1].txt".
ReadResult read_pieces(const std::vector<std::string>& pieces, const ListRules& rules) {
  NameList names;
  name_list_init(names, command_line_step);
  LiteralNameReader reader(rules, names);
  bool taken = true;
  for (const std::string& piece : pieces) taken = taken && reader.feed(piece);
  taken = taken && reader.finish();
  for (bool mark : all_marks(names)) EXPECT_TRUE(mark);
  return {taken, all_names(names), reader.outcome()};
}

TEST(LiteralNameReader, EntriesAreExactlyTheirBytes) {
  const std::string longest(path_max, 'x');
  struct Case {
    std::vector<std::string> pieces;
    // The first rule ends entries at a NUL byte instead of a newline, the second refuses empty
    // entries. Under the first a newline is an ordinary byte, so "new\nline" is one name. The 19
    // bytes of that case include the literal's closing NUL, so the data ends in an empty entry,
    // which is passed over because the second rule is off.
    ListRules rules;
    std::vector<std::string> names;
  } cases[] = {
      {{"a\nb\n"}, {}, {"a", "b"}},
      {{"a\nb"}, {}, {"a", "b"}},  // a last line without its newline
      {{""}, {}, {}},
      {{"we", "ird[1].txt\n-rf\n", "@list\n\\etc\\passwd\n"},
       {},
       {"weird[1].txt", "-rf", "@list", "\\etc\\passwd"}},
      {{"win.txt\r\n"}, {}, {"win.txt\r"}},  // a carriage return is part of the name
      {{" lead and trail \n*\n?\n"}, {}, {" lead and trail ", "*", "?"}},
      {{"caf\xE9\n"}, {}, {"caf\xE9"}},
      {{std::string("new\nline\0tab\there\0", 19)}, {true, false}, {"new\nline", "tab\there"}},
      {{std::string("a\0b", 3)}, {true, false}, {"a", "b"}},
      {{"a\n\nb\n"}, {}, {"a", "b"}},  // an empty line names nothing where none is refused
      {{longest + "\n", longest}, {}, {longest, longest}},
  };
  for (const Case& c : cases) {
    const std::string shown = testing::PrintToString(c.pieces);
    const ReadResult result = read_pieces(c.pieces, c.rules);
    EXPECT_TRUE(result.taken) << shown;
    EXPECT_EQ(result.names, c.names) << shown;
  }
}

// A name reaches the system as a C string, so a NUL inside a line would cut "important.txt\0.bak"
// down to "important.txt", another file than the list says. A name of `path_max` bytes is still
// taken, but one byte more is refused, also when that byte arrives with the next read.
TEST(LiteralNameReader, EntriesThatCannotNameOneFile) {
  const std::string longest(path_max, 'x');
  struct Case {
    std::vector<std::string> pieces;
    ListRules rules;
    ListFault fault;
    // Counted by the terminator in force: "ok\n" and a long name make entry 2 in a list of lines,
    // but entry 1 where NUL ends the entries, because the newline then belongs to the name.
    uint64_t entry;
  } cases[] = {
      {{std::string("ok\nimportant.txt\0.bak\n", 22)}, {}, ListFault::not_a_name, 2},
      {{"ok\n" + longest + "x\n"}, {}, ListFault::not_a_name, 2},
      {{"ok\n" + longest, "x"}, {}, ListFault::not_a_name, 2},  // across two reads
      {{"ok\n" + longest + "y"}, {true, false}, ListFault::not_a_name, 1},
      {{"a\n\nb\n"}, {false, true}, ListFault::empty_name, 2},
      {{"\n"}, {false, true}, ListFault::empty_name, 1},
      {{std::string("a\0\0", 3)}, {true, true}, ListFault::empty_name, 2},
  };
  for (const Case& c : cases) {
    const std::string shown = testing::PrintToString(c.pieces);
    const ReadResult result = read_pieces(c.pieces, c.rules);
    EXPECT_FALSE(result.taken) << shown;
    EXPECT_EQ(result.outcome.fault, c.fault) << shown;
    EXPECT_EQ(result.outcome.entry, c.entry) << shown;
  }
}

// Runs the two steps of a program that takes a list: reading the command line, then taking the
// sources from the list. The current directory stays as it is, so tests name their lists by the
// paths that `dir_` builds.
class NameListFileTest : public testing::Test {
 protected:
  std::string write_list(const std::string& content) {
    dir_.write("list", content);
    return dir_ / "list";
  }

  // `take_literal_sources` after a command line of `arguments`; the report goes to `errors`.
  int take(const std::vector<std::string>& arguments, const LiteralSourceRules& rules,
           NameList& names, std::string& errors) {
    OptionSet options = start_options(start_fcopy);
    // Starts before the command line is read, so that `errors` receives the report of either step.
    testing_console::Capture captured(2);
    int count = read_line(arguments, options, names);
    // A refused command line keeps its result and the list is not looked at. Otherwise the count
    // becomes that of the final names, pairs included.
    if (count != command_line_refused) count = take_literal_sources(options, rules, names);
    errors = captured.text();
    return count;
  }

  test_support::ScratchDir dir_;
};

// Whatever an entry looks like (an option, a pattern, an include file, a path from the root
// written with "\", a drive), it is one literal name, in the list's order; in pairs the one
// typed name, read as the command line reads it, follows each source.
TEST_F(NameListFileTest, SourcesInTheListsOrderAndTheTypedSecondName) {
  const std::string list = write_list("-rf\n*\n@list\n\\etc\\*\nC:x\n../out\n--\n");
  const std::vector<std::string> entries = {"-rf", "*", "@list", "\\etc\\*", "C:x", "../out", "--"};
  NameList names;
  std::string errors;
  EXPECT_EQ(take({"--files-from=" + list}, {false, true}, names, errors), 7);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(all_names(names), entries);
  EXPECT_EQ(all_marks(names), std::vector<bool>(7, true));

  EXPECT_EQ(take({"--files-from=" + list, "bak\\*.old"}, {true, false}, names, errors), 14);
  std::vector<std::string> paired;
  for (const std::string& entry : entries) {
    paired.push_back(entry);
    paired.push_back("bak/*.old");
  }
  EXPECT_EQ(all_names(names), paired);
  // Even positions hold entries of the list; odd ones hold the typed name, whose "*" must stay a
  // wildcard.
  for (int32_t i = 0; i < 14; ++i) EXPECT_EQ(name_is_literal(names, i), i % 2 == 0) << i;

  // A pair tool without a typed name pairs each source with the empty name.
  EXPECT_EQ(take({"--files-from=" + list}, {true, false}, names, errors), 14);
  EXPECT_EQ(*name_list_get(names, 1), "");
}

// A file of zero bytes holds no entry, so even the rule against empty entries has nothing to
// refuse. The result is 0, not a refusal, and no empty name steps in for the current directory.
TEST_F(NameListFileTest, AnEmptyListNamesNothing) {
  const std::string list = write_list("");
  NameList names;
  std::string errors;
  EXPECT_EQ(take({"--files-from=" + list}, {false, true}, names, errors), 0);
  EXPECT_EQ(names.count, 0u);
  EXPECT_EQ(errors, "");
}

TEST_F(NameListFileTest, RefusalsLeaveNoNames) {
  const std::string good = write_list("a\nb\n");
  dir_.write("nul", std::string("ok\nimportant.txt\0.bak\n", 22));
  dir_.write("empty-line", "a\n\nb\n");
  dir_.write("long", std::string(path_max + 1, 'x'));
  struct Case {
    std::vector<std::string> arguments;
    // The first rule asks for pairs, where one typed name may stand beside the list as the
    // destination. The second refuses empty entries.
    LiteralSourceRules rules;
    std::string error;
  } cases[] = {
      {{"--files-from=" + good, "a", "b"},
       {true, false},
       "ERROR: --files-from names the sources: give one destination at most\n"},
      {{"--files-from=" + good, "*.bak"},
       {false, true},
       "ERROR: --files-from names the files: give no file name besides it\n"},
      {{"--files-from=" + dir_ / "missing"},
       {false, false},
       "ERROR: cannot read file list '" + dir_ / "missing" +
           "'\nCAUSE: No such file or directory\n"},
      {{"--files-from=" + dir_.path()},
       {false, false},
       "ERROR: cannot read file list '" + dir_.path() + "'\nCAUSE: Is a directory\n"},
      {{"--files-from=/dev/zero"},
       {false, false},
       "ERROR: cannot read file list '/dev/zero'\nCAUSE: Not a regular file\n"},
      {{"--files-from=" + dir_ / "nul"},
       {false, false},
       "ERROR: line 2 of file list '" + dir_ / "nul" + "' is not one file name\n"},
      {{"--files-from=" + dir_ / "long", "--null"},
       {false, false},
       "ERROR: entry 1 of file list '" + dir_ / "long" + "' is not one file name\n"},
      {{"--files-from=" + dir_ / "empty-line"},
       {false, true},
       "ERROR: line 2 of file list '" + dir_ / "empty-line" + "' is empty: it names no file\n"},
  };
  // "/dev/zero" delivers bytes without end, so its refusal has to come from the kind of file, not
  // from the content. A fault is placed by line, or by entry under "--null".
  for (const Case& c : cases) {
    NameList names;
    std::string errors;
    EXPECT_EQ(take(c.arguments, c.rules, names, errors), command_line_refused) << c.error;
    EXPECT_EQ(errors, c.error);
    EXPECT_EQ(names.count, 0u) << c.error;
  }
}

// "-" reads standard input, a pipe here, as `find -print0` would feed it.
TEST_F(NameListFileTest, StandardInputThroughAPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string data("a b\0-x\n\0\xFF[1]\0", 13);
  ASSERT_EQ(write(ends[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  // A pipe's reader sees the end of input only when no write end is open; with this one left open
  // it would wait forever.
  close(ends[1]);
  // Descriptor 0 belongs to the whole test program, so the original is kept and put back before
  // the results are checked.
  const int saved = dup(0);
  dup2(ends[0], 0);
  close(ends[0]);
  NameList names;
  std::string errors;
  const int count = take({"--null", "--files-from=-", "dest/"}, {true, false}, names, errors);
  dup2(saved, 0);
  close(saved);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(all_names(names),
            (std::vector<std::string>{"a b", "dest/", "-x\n", "dest/", "\xFF[1]", "dest/"}));
}

// Slashes at the end are dropped first, so "a/b//" splits into "a/" and "b"; a path of slashes
// alone is the root with an empty name. A path that begins with "\" or a drive such as "C:" gets
// "./" before its directory, so that joining the parts again cannot yield a root or a drive.
// Further inside, "\" needs no such guard, as "dir\..\victim.txt" shows.
TEST(SplitLiteralPath, SplitsAtTheLastSlashOnly) {
  struct Case {
    const char* literal;
    const char* directory;
    const char* name;
  } cases[] = {
      {"a.txt", "", "a.txt"},
      {"src/weird[1]*.txt", "src/", "weird[1]*.txt"},
      {"dir\\..\\victim.txt", "", "dir\\..\\victim.txt"},
      {"./a\\b/c\\d", "./a\\b/", "c\\d"},
      {"\\etc", "./", "\\etc"},  // a name, never the root
      {"\\\\srv\\share/x", "./\\\\srv\\share/", "x"},
      {"C:x", "./", "C:x"},  // a name, never a drive
      {"c:/data/f", "./c:/data/", "f"},
      {"/abs/f", "/abs/", "f"},
      {"//srv/share/f", "//srv/share/", "f"},
      {"dir/", "", "dir"},
      {"a/b//", "a/", "b"},
      {"/", "/", ""},
      {"//", "/", ""},
      {".", "", "."},
      {"a/..", "a/", ".."},
      {"-rf", "", "-rf"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const LiteralPath parts = split_literal_path(c.literal);
    EXPECT_EQ(parts.directory, c.directory) << c.literal;
    EXPECT_EQ(parts.name, c.name) << c.literal;
  }
}

}  // namespace
}  // namespace fcore
