/*
 * Runs source and destination walks over real files in a scratch directory and checks which steps
 * come out, in what order and with what result. The first tests call pair_step until pair_end; the
 * later ones hand walk_argument a callback for each file and check its counts, retries and aborts.
 * A test creates files with fixed times, then opens the source walk and, if it needs one, the
 * second walk. Walks that ran to their end are opened again before another pass.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/frame/driver.h"
#include "core/platform/console.h"
#include "core/select/selection.h"
#include "tests/support/scratch_dir.h"
#include "tests/unit/console_fixture.h"

namespace fcore {
namespace {

using testing_console::type_keys;

// Midnight UTC on 1 January of each year, in Unix seconds.
constexpr int64_t year_2000 = 946684800;
constexpr int64_t year_2020 = 1577836800;

class PairLoopTest : public ::testing::Test {
 protected:
  std::string at(const std::string& relative) const { return dir / relative; }

  void make_file(const std::string& relative, const std::string& content, int64_t mtime) const {
    dir.write(relative, content, mtime);
  }

  // Every selected step until the end: the source state, its path, and the pair step's result.
  struct Step {
    int state;
    std::string path;
    int result;
    bool operator==(const Step&) const = default;
  };
  std::vector<Step> steps(SourceWalker* with_second) {
    std::vector<Step> seen;
    for (int result; (result = pair_step(options, source, with_second)) != pair_end;) {
      // The next step changes source, so state and path are copied now. Cutting root.size() + 1
      // characters drops the root and its slash, which leaves sub/new.txt.
      seen.push_back({source.state, source.path.substr(root.size() + 1), result});
      // Stops after 21 steps, so a walk that never reaches pair_end fails the comparison instead
      // of hanging the test.
      if (seen.size() > 20) break;
    }
    return seen;
  }

  test_support::ScratchDir dir;
  // Must stay below dir, because members are initialised in declaration order and this one calls
  // dir.path().
  const std::string root = dir.path();
  OptionSet options;
  SourceWalker source;
  SourceWalker second;
};

TEST_F(PairLoopTest, SingleWalkAppliesTheDateTestsAndReportsEnteredDirectories) {
  make_file("old.txt", "o", year_2000);
  make_file("sub/new.txt", "n", year_2020);
  make_file("sub/old.txt", "o", year_2000);
  options.flags = YOUNGER;
  // One day after the time of the old files: both old.txt files drop out, while the directory sub
  // is still reported on entry.
  options.younger_time = year_2000 + 86400;
  ASSERT_EQ(walk_open(source, at("*.txt"), default_select_mask, walk_files_first), 0);
  const std::vector<Step> expected = {{walk_entered, "sub/", 1}, {walk_entry, "sub/new.txt", 1}};
  EXPECT_EQ(steps(nullptr), expected);
  EXPECT_EQ(source.top, nullptr);
  // A finished walk can be stepped again and still answers pair_end.
  EXPECT_EQ(pair_step(options, source, nullptr), pair_end);
}

TEST_F(PairLoopTest, SecondWalkSelectsByAgeAndFollowsIntoSubdirectories) {
  make_file("src/a.txt", "new", year_2020);    // newer than its counterpart: selected by age
  make_file("src/b.txt", "old", year_2000);    // older: skipped
  make_file("src/sub/c.txt", "c", year_2000);  // no counterpart: selected without a comparison
  make_file("dst/a.txt", "x", year_2000);
  make_file("dst/b.txt", "x", year_2020);
  options.flags = AGE | RECURSIVE;
  ASSERT_EQ(walk_open(source, at("src/*.txt"), default_select_mask, walk_files_first), 0);
  ASSERT_EQ(walk_open_second(second, at("dst/"), walk_files_first), 0);

  std::vector<Step> seen;
  std::vector<std::string> second_paths;
  std::vector<uint64_t> second_sizes;
  // steps() does not fit here, because the path and entry of the second walk must also be read
  // before the next step moves them.
  for (int result; (result = pair_step(options, source, &second)) != pair_end && seen.size() < 20;) {
    seen.push_back({source.state, source.path.substr(root.size() + 1), result});
    second_paths.push_back(second.path.substr(root.size() + 1));
    second_sizes.push_back(walker_entry(second).size);
  }
  const std::vector<Step> expected = {
      {walk_entry, "src/a.txt", 3}, {walk_entered, "src/sub/", 0}, {walk_entry, "src/sub/c.txt", 1}};
  EXPECT_EQ(seen, expected);
  // dst/sub was never created; the second path follows the position of the source, not what is on
  // disk.
  EXPECT_EQ(second_paths, (std::vector<std::string>{"dst/a.txt", "dst/sub/", "dst/sub/c.txt"}));
  // The one byte of dst/a.txt, not the three of src/a.txt, shows that this is the entry of the
  // counterpart.
  EXPECT_EQ(second_sizes[0], 1u);
  EXPECT_EQ(second_sizes[2], 0u);  // nothing there: the frame still gets an empty entry
  EXPECT_EQ(source.top, nullptr);
  EXPECT_EQ(second.top, nullptr);
}

TEST_F(PairLoopTest, ADirectoryUnderTheBuiltNameSkipsThePairTests) {
  make_file("src/a.txt", "a", year_2000);
  dir.mkdir("dst/a.txt");
  options.flags = EXIST;
  options.inverse_bits = EXIST;  // would refuse any existing counterpart
  ASSERT_EQ(walk_open(source, at("src/*"), default_select_mask, walk_flat), 0);
  ASSERT_EQ(walk_open_second(second, at("dst/"), walk_flat), 0);
  const std::vector<Step> expected = {{walk_entry, "src/a.txt", 0}};
  EXPECT_EQ(steps(&second), expected);
}

TEST_F(PairLoopTest, SourceFailingTheDateTestsIsNeverPaired) {
  make_file("src/a.txt", "a", year_2000);
  make_file("src/b.txt", "b", year_2020);
  options.flags = OLD | EXIST;
  options.old_time = year_2000 + 86400;
  ASSERT_EQ(walk_open(source, at("src/*"), default_select_mask, walk_flat), 0);
  // dst does not exist yet, and opening the second walk still succeeds. a.txt passes the date test
  // but has no counterpart; b.txt fails the date test.
  ASSERT_EQ(walk_open_second(second, at("dst/*.bak"), walk_flat), 0);
  EXPECT_EQ(steps(&second), std::vector<Step>{});
  // The mask *.bak turns a.txt into a.bak, so this file is its counterpart and EXIST now holds.
  make_file("dst/a.bak", "", year_2000);
  ASSERT_EQ(walk_open(source, at("src/*"), default_select_mask, walk_flat), 0);
  ASSERT_EQ(walk_open_second(second, at("dst/*.bak"), walk_flat), 0);
  const std::vector<Step> expected = {{walk_entry, "src/a.txt", 1}};
  EXPECT_EQ(steps(&second), expected);
}

// The walk loop with its own per-file step in place of the frame.
class WalkArgumentTest : public PairLoopTest {
 protected:
  void SetUp() override {
    PairLoopTest::SetUp();
    walk.frame.listing = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(walk.frame.listing);
    set_key_input(0);
    PairLoopTest::TearDown();
  }

  ArgumentWalk walk;
  RunStats stats;
};

TEST_F(WalkArgumentTest, CountsFilesDoneAndEnteredDirectories) {
  make_file("a.txt", "12345", year_2000);
  make_file("sub/b.txt", "12", year_2000);
  make_file("sub/deeper/c.txt", "1", year_2000);
  std::vector<std::string> entered;
  std::vector<std::string> files;
  walk.entered_directory = [&](SourceWalker& walker, SourceWalker*) {
    entered.push_back(walker.path.substr(root.size() + 1));
  };
  walk.file_step = [&](SourceWalker& walker, SourceWalker*) {
    files.push_back(walker.path.substr(root.size() + 1));
    // The second file is sub/b.txt; its two bytes stay out of the totals below, which leaves 5 + 1
    // = 6.
    return files.size() == 2 ? frame_no : frame_done;
  };
  ASSERT_EQ(walk_open(source, at("*.txt"), default_select_mask, walk_files_first), 0);
  EXPECT_EQ(walk_argument(options, source, nullptr, stats, walk), arg_done);
  EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "sub/b.txt", "sub/deeper/c.txt"}));
  EXPECT_EQ(entered, (std::vector<std::string>{"sub/", "sub/deeper/"}));
  EXPECT_EQ(stats.files, 2u);  // the answer No is not counted
  EXPECT_EQ(stats.bytes, 6u);
  EXPECT_EQ(stats.directories, 2u);
}

TEST_F(WalkArgumentTest, FailureWithoutBreakGoesOnWithoutAsking) {
  make_file("a.txt", "1", year_2000);
  int runs = 0;
  walk.file_step = [&](SourceWalker&, SourceWalker*) { return ++runs, err_open_source; };
  ASSERT_EQ(walk_open(source, at("*.txt"), default_select_mask, walk_flat), 0);
  EXPECT_EQ(walk_argument(options, source, nullptr, stats, walk), arg_done);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(stats.files, 0u);
  // Position 0 means that nothing was written to the listing, so no question was put there.
  EXPECT_EQ(std::ftell(walk.frame.listing), 0);
}

TEST_F(WalkArgumentTest, RetryReadsTheSecondEntryAgain) {
  make_file("src/a.txt", "12345", year_2000);
  walk.frame.flags = BREAK;  // the prompt is asked with CONFIRM forced on
  std::vector<uint64_t> second_sizes;
  walk.file_step = [&](SourceWalker&, SourceWalker* other) {
    second_sizes.push_back(walker_entry(*other).size);
    if (second_sizes.size() == 1) {
      make_file("dst/a.txt", "123", year_2000);  // appears between the two tries
      // Both returns are cast to int because a lambda without a declared return type needs the
      // same type in each.
      return static_cast<int>(err_create_dest);
    }
    return static_cast<int>(frame_done);
  };
  ASSERT_EQ(walk_open(source, at("src/*"), default_select_mask, walk_flat), 0);
  ASSERT_EQ(walk_open_second(second, at("dst/"), walk_flat), 0);
  // The answer must be waiting before walk_argument runs, since the prompt reads it during the
  // walk.
  type_keys("r");
  EXPECT_EQ(walk_argument(options, source, &second, stats, walk), arg_done);
  // Size 0 on the first try and 3 after dst/a.txt appeared: the retry looked at the disk again
  // instead of reusing the entry.
  EXPECT_EQ(second_sizes, (std::vector<uint64_t>{0, 3}));
  EXPECT_EQ(stats.files, 1u);
}

TEST_F(WalkArgumentTest, AbortEndsTheArgumentAndReleasesTheWalks) {
  make_file("src/a.txt", "1", year_2000);
  make_file("src/b.txt", "2", year_2000);
  walk.frame.flags = BREAK;
  int runs = 0;
  walk.file_step = [&](SourceWalker&, SourceWalker*) { return ++runs, err_read_short; };
  ASSERT_EQ(walk_open(source, at("src/*"), default_select_mask, walk_flat), 0);
  ASSERT_EQ(walk_open_second(second, at("dst/"), walk_flat), 0);
  type_keys("a");
  EXPECT_EQ(walk_argument(options, source, &second, stats, walk), arg_aborted);
  EXPECT_EQ(runs, 1);
  // Aborting leaves b.txt without a run, and both walks must be released though they did not reach
  // their end.
  EXPECT_EQ(source.top, nullptr);
  EXPECT_EQ(second.top, nullptr);
}

}  // namespace
}  // namespace fcore
