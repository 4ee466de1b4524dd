// End-to-end tests of the one rule that keeps a move from losing data to its own template: a
// name the run has moved a file into is never replaced by a later source of the same run,
// whatever AGE and EXIST say, in one argument or across several, in trees, on one file
// system and across file systems, with and without the second copier.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/listing.h"
#include "e2e/run_tool.h"
#include "e2e/transfer_support.h"

namespace e2e {
namespace {

const std::string kRefusal =
    "\nERROR: destination was written by this run\nCAUSE: File exists\n";

// The source names of the listing lines "SIZE SOURCE ==> DESTINATION", in order.
std::vector<std::string> listed_sources(const std::string& listing) {
  static const std::regex line(R"((\S+) +==> +(\S+))");
  std::vector<std::string> names;
  for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

size_t refusals_in(const std::string& text) {
  size_t count = 0;
  for (size_t at = 0; (at = text.find(kRefusal, at)) != std::string::npos; at += kRefusal.size()) {
    ++count;
  }
  return count;
}

class MoveGuardTest : public ToolTest {
 protected:
  // "a1.txt" holds "one" and is the newer, "a2.txt" holds "two" and is the older.
  void write_pair() {
    dir.write("a1.txt", "one", kNew);
    dir.write("a2.txt", "two", kOld);
  }
};

// Two arguments build one name; the argument order fixes which source comes first, and the
// later one is refused whether AGE or EXIST would have let it through or not.
TEST_F(MoveGuardTest, ALaterArgumentNeverReplacesWhatAnEarlierOneMovedIn) {
  struct Case {
    const char* title;
    std::vector<std::string> options;
    const char* first;
    const char* second;
  } cases[] = {
      // AGE on: the newer second source would replace the older file moved in.
      {"older first", {}, "a2.txt", "a1.txt"},
      // AGE on: the older second source would be passed over.
      {"newer first", {}, "a1.txt", "a2.txt"},
      // Without AGE every source replaces what is there.
      {"without AGE", {"-a"}, "a2.txt", "a1.txt"},
      // With the inverse of EXIST a source is moved only where nothing is there.
      {"only onto nothing", {"-a", "+~e"}, "a1.txt", "a2.txt"},
  };
  for (const Case& c : cases) {
    write_pair();
    const std::string first_content = dir.read(c.first);
    const std::string second_content = dir.read(c.second);
    std::vector<std::string> args = {"-c", "-b"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {c.first, "one.txt", c.second, "one.txt"});
    const RunResult r = run("fmove", args);
    EXPECT_EQ(r.err, pair_line("3", c.first, " ==> ", "one.txt") + ", ok\n" +
                         pair_line("3", c.second, " ==> ", "one.txt") + " (-3 bytes)" + kRefusal)
        << c.title;
    EXPECT_EQ(first_line(r.out), "1 file and 0 directories with 3 bytes moved\n") << c.title;
    EXPECT_EQ(r.status, kFailedFileStatus) << c.title;
    EXPECT_EQ(dir.read("one.txt"), first_content) << c.title;
    EXPECT_FALSE(dir.exists(c.first)) << c.title;
    EXPECT_EQ(dir.read(c.second), second_content) << c.title << ": the refused source stays";
    std::filesystem::remove(dir / "one.txt");
    std::filesystem::remove(dir / c.second);
  }
}

// One template builds one name for both files of a directory. Whichever the directory lists
// first moves; the other is refused, older or newer. Both orders of creation are tried, which
// on the usual file systems gives both orders of listing.
TEST_F(MoveGuardTest, ATemplateThatBuildsOneNameMovesOnlyTheFirstSource) {
  for (const bool one_first : {true, false}) {
    const std::string at = one_first ? "x/" : "y/";
    if (one_first) {
      dir.write(at + "a1.txt", "one", kNew);
      dir.write(at + "a2.txt", "two", kOld);
    } else {
      dir.write(at + "a2.txt", "two", kOld);
      dir.write(at + "a1.txt", "one", kNew);
    }
    const std::map<std::string, std::string> content = {{at + "a1.txt", "one"},
                                                        {at + "a2.txt", "two"}};
    const RunResult r = run("fmove", {"-c", "-b", at + "a?.txt", at + "one.txt"});
    const std::vector<std::string> order = listed_sources(r.err);
    ASSERT_EQ(order.size(), 2u) << r.err;
    EXPECT_EQ(r.err, pair_line("3", order[0], " ==> ", at + "one.txt") + ", ok\n" +
                         pair_line("3", order[1], " ==> ", at + "one.txt") + " (-3 bytes)" +
                         kRefusal);
    EXPECT_EQ(r.status, kFailedFileStatus);
    EXPECT_EQ(dir.read(at + "one.txt"), content.at(order[0]));
    EXPECT_EQ(dir.read(order[1]), content.at(order[1]));
    EXPECT_FALSE(dir.exists(order[0]));
  }
}

// A recursive move that builds one name per directory, onto this file system and onto
// another, where small new files go through the second copier; and with CONFIRM, which keeps
// every file in the frame: a refused source is not asked about.
TEST_F(MoveGuardTest, TreesMoveOneSourcePerBuiltName) {
  OtherFileSystemDir other(dir.path());
  struct Case {
    std::string title;
    std::string destination;
    bool confirm;
  };
  std::vector<Case> cases = {{"one file system", dir / "dst", false},
                             {"one file system, asked", dir / "asked", true}};
  if (!other.path().empty()) {
    cases.push_back({"across file systems", other.path() + "/dst", false});
    cases.push_back({"across file systems, asked", other.path() + "/asked", true});
  }
  for (const Case& c : cases) {
    std::map<std::string, std::string> files;
    for (int d = 0; d < 3; ++d) {
      for (int i = 0; i < 8; ++i) {
        const std::string name = "src/d" + std::to_string(d) + "/s" + std::to_string(i) + ".txt";
        files[name] = name + std::string(static_cast<size_t>(i * 100), '.');
        dir.write(name, files[name], kOld + i);
      }
    }
    std::vector<std::string> args = {"-b", "-a", "+r", "src/*.txt", c.destination + "/one.txt"};
    if (!c.confirm) args.insert(args.begin(), "-c");
    // Every question is answered Yes; there are only as many as sources moved.
    const RunResult r = run("fmove", args, c.confirm ? std::string(3, 'y') : "");
    EXPECT_EQ(r.status, kFailedFileStatus) << c.title << r.err;
    EXPECT_EQ(refusals_in(r.err), 21u) << c.title << r.err;
    std::map<std::string, std::string> first_of;  // per directory, the source that moved
    for (const auto& [name, text] : files) {
      const std::string directory = name.substr(4, 2);
      if (!dir.exists(name)) {
        EXPECT_EQ(first_of.count(directory), 0u) << c.title << ": two moved from " << directory;
        first_of[directory] = name;
      } else {
        EXPECT_EQ(dir.read(name), text) << c.title;
      }
    }
    ASSERT_EQ(first_of.size(), 3u) << c.title << r.err;
    for (const auto& [directory, source] : first_of) {
      EXPECT_EQ(file_tail(c.destination + "/" + directory + "/one.txt", 4096), files[source])
          << c.title;
    }
    EXPECT_EQ(first_line(r.out).substr(0, 30), "3 files and 3 directories with") << c.title;
    test_support::remove_tree(dir / "src");
  }
}

}  // namespace
}  // namespace e2e
