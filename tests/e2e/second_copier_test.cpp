// End-to-end tests of a copy run whose new small files are written by a second copier while
// the walk goes on (on the file systems where that pays, the scratch directory's among
// them here): interrupted at any moment it leaves only whole copies and lists each of them,
// killed it leaves only whole copies, an Abort leaves only the copies the listing shows, and
// sources that build one name meet each other's copies exactly as in a copy of one file after
// the other; a move across file systems ends as one made file after file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <csignal>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/listing.h"
#include "e2e/run_tool.h"
#include "e2e/transfer_support.h"

namespace e2e {
namespace {

class SecondCopierTest : public ToolTest {
 protected:
  // The destinations of the listing lines that end in ", ok".
  static std::set<std::string> listed_copies(const std::string& listing) {
    static const std::regex line(R"(--> +(\S+)[^\n]*, ok\n)");
    std::set<std::string> names;
    for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it) {
      names.insert((*it)[1]);
    }
    return names;
  }

  // The source names of the listing lines "... SOURCE --> DESTINATION ..." (or "==>" for a
  // move), in order.
  static std::vector<std::string> listed_sources(const std::string& listing) {
    static const std::regex line(R"((\S+) +(?:--|==)> +(\S+))");
    std::vector<std::string> names;
    for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it) {
      names.push_back((*it)[1]);
    }
    return names;
  }
};

TEST_F(SecondCopierTest, InterruptsAtAnyMomentLeaveOnlyWholeCopiesAndListThem) {
  // Small files in several directories, with a few long ones among them that the main
  // thread copies in turn.
  std::map<std::string, std::string> files;
  for (int d = 0; d < 4; ++d) {
    for (int i = 0; i < 60; ++i) {
      const std::string name = "d" + std::to_string(d) + "/f" + std::to_string(i);
      const size_t size = i == 30 ? 600000 : static_cast<size_t>(i * 700 + d);
      files[name] = std::string(size, static_cast<char>('a' + (i + d) % 26));
    }
  }
  for (const auto& [name, content] : files) dir.write("src/" + name, content, kOld);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run("fcopy", {"-c", "-t", "+r", "src/", "whole/"}).status, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::uniform_int_distribution<unsigned> moment(0, static_cast<unsigned>(whole.count()));
  std::mt19937 random(1215);
  int cut_short = 0;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    for (int round = 0; round < 12; ++round) {
      const std::string to = "dst" + std::to_string(signal_number) + "-" + std::to_string(round);
      const unsigned delay = moment(random);
      const std::string listing = to + ".txt";
      const int status = run_killed("fcopy", {"-c", "+r", "src/", to + "/"}, dir.path(), delay,
                                    signal_number, {}, "/dev/null", dir / listing);
      // Interrupted during a copy or between two copies, the run ends by the signal; a hard
      // kill ends it anywhere.
      EXPECT_TRUE(status == 0 || status == 128 + signal_number)
          << status << " after signal " << signal_number << " at " << delay << " us";
      std::set<std::string> copies;
      for (const std::string& name : tree_of(dir / to)) {
        if (name.back() == '/') continue;
        ASSERT_EQ(files.count(name), 1u) << to << "/" << name << " is no copy of a source";
        ASSERT_EQ(dir.read(to + "/" + name), files[name])
            << to << "/" << name << " after signal " << signal_number << " at " << delay << " us";
        copies.insert(to + "/" + name);
      }
      if (!copies.empty() && copies.size() < files.size()) ++cut_short;
      // Every copy listed as made is there. After an interrupt a copy is named and listed,
      // or neither, whether a worker or the main thread (a long file) made it; a hard kill
      // may end the run between a name and its line.
      const std::set<std::string> listed = listed_copies(dir.read(listing));
      for (const std::string& name : listed) {
        ASSERT_EQ(copies.count(name), 1u)
            << name << " listed but not there after signal " << signal_number << " at " << delay
            << " us";
      }
      if (signal_number != SIGKILL) {
        std::vector<std::string> unlisted;
        std::set_difference(copies.begin(), copies.end(), listed.begin(), listed.end(),
                            std::back_inserter(unlisted));
        EXPECT_EQ(unlisted, std::vector<std::string>{})
            << "there but not listed after signal " << signal_number << " at " << delay << " us";
      }
    }
  }
  // The signals did fall in the middle of runs.
  EXPECT_GT(cut_short, 0);
}

TEST_F(SecondCopierTest, AbortAfterAFailedFileLeavesOnlyTheListedCopies) {
  for (int i = 0; i < 120; ++i) dir.write("src/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
  // A source that cannot be copied somewhere in the middle of the walk; without CONFIRM the
  // error prompt answers Abort by itself.
  for (const char* name : {"src/f60.txt", "src/f61.txt"}) {
    std::filesystem::remove(dir / name);
    ASSERT_EQ(mkfifo((dir / name).c_str(), 0644), 0);
  }
  for (int round = 0; round < 3; ++round) {
    const std::string to = "dst" + std::to_string(round);
    const RunResult r = run("fcopy", {"src/*", to + "/"});
    EXPECT_EQ(r.status, 16) << r.err;
    EXPECT_NE(r.err.find("CAUSE: Not a regular file\n"), std::string::npos) << r.err;
    std::vector<std::string> shown;
    for (const std::string& source : listed_sources(r.err)) {
      shown.push_back(source.substr(source.rfind('/') + 1));
    }
    // The failed file is listed too, and has no copy; every other listed file has one.
    std::vector<std::string> expected;
    for (const std::string& name : shown) {
      if (name != "f60.txt" && name != "f61.txt") expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree_of(dir / to), expected) << r.err;
    for (const std::string& name : expected) EXPECT_EQ(dir.read(to + "/" + name), dir.read("src/" + name));
  }
}

// What a copy or a move showed and left: its output and status, and each file of the
// destination (and of the source, for a move) with its content.
struct CopyOutcome {
  RunResult result;
  std::map<std::string, std::string> destination;
  std::vector<std::string> source_left;
};

class WorkerCountTest : public SecondCopierTest {
 protected:
  // Small files in three directories, some too long for the workers, FIFOs that cannot be
  // copied, and at the destination a newer file (AGE passes it over) and a read-only one
  // (the copy onto it fails).
  void make_source(const std::string& root) {
    test_support::remove_tree(dir / root);
    for (int d = 0; d < 3; ++d) {
      const std::string sub = root + "/d" + std::to_string(d) + "/";
      for (int i = 0; i < 40; ++i) {
        const size_t size = i % 13 == 5 ? 300 * 1024 : static_cast<size_t>(i * 97 + d);
        dir.write(sub + "f" + std::to_string(i), std::string(size, static_cast<char>('a' + i % 26)),
                  kOld + i);
      }
      ASSERT_EQ(mkfifo((dir / (sub + "pipe")).c_str(), 0644), 0);
      const struct timespec old_times[2] = {{kOld, 0}, {kOld, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, (dir / (sub + "pipe")).c_str(), old_times, 0), 0);
    }
  }

  static void make_destination(const std::string& root) {
    test_support::remove_tree(root);
    const auto put = [&root](const std::string& name, const std::string& content, int64_t time) {
      fs::create_directories(fs::path(root + "/" + name).parent_path());
      std::ofstream(root + "/" + name, std::ios::binary) << content;
      set_modify_time(root + "/" + name, {time, 0});
    };
    put("d0/f3", "newer", kNew);
    put("d2/f4", "read-only", kOld - 1);
    chmod((root + "/d2/f4").c_str(), 0444);
  }

  CopyOutcome run_with(const std::string& tool, const std::vector<std::string>& args,
                       const std::string& destination, const std::string& workers) {
    make_source("src");
    make_destination(destination);
    CopyOutcome outcome;
    outcome.result = run(tool, args, "", {{"FSUITE_THREADS", workers}});
    for (const std::string& name : tree_of(destination)) {
      if (name.back() != '/') outcome.destination[name] = dir.read(destination + "/" + name);
    }
    outcome.source_left = tree_of(dir / "src");
    return outcome;
  }

  void expect_same_runs(const std::string& tool, const std::vector<std::string>& args,
                        const std::string& destination) {
    const CopyOutcome one = run_with(tool, args, destination, "1");
    EXPECT_EQ(one.result.status, kFailedFileStatus) << one.result.err;
    EXPECT_NE(one.result.err.find("CAUSE: Not a regular file\n"), std::string::npos);
    EXPECT_NE(one.result.err.find("CAUSE: Permission denied\n"), std::string::npos);
    EXPECT_EQ(one.destination.at("d0/f3"), "newer");
    for (const char* workers : {"2", "8"}) {
      const CopyOutcome many = run_with(tool, args, destination, workers);
      EXPECT_EQ(many.result.err, one.result.err) << tool << " with " << workers << " workers";
      EXPECT_EQ(many.result.out, one.result.out) << tool << " with " << workers << " workers";
      EXPECT_EQ(many.result.status, one.result.status) << workers;
      EXPECT_TRUE(many.destination == one.destination) << workers;
      EXPECT_EQ(many.source_left, one.source_left) << workers;
    }
  }
};

TEST_F(WorkerCountTest, CopyShowsAndMakesTheSameWithOneTwoOrEightWorkers) {
  expect_same_runs("fcopy", {"-b", "+r", "src/", "dst/"}, dir / "dst");
}

TEST_F(WorkerCountTest, MoveAcrossFileSystemsShowsAndMakesTheSameWithOneTwoOrEightWorkers) {
  OtherFileSystemDir other(dir.path());
  if (other.path().empty()) GTEST_SKIP() << other.why_not();
  const std::string to = other.path() + "/dst";
  expect_same_runs("fmove", {"-c", "-b", "+r", "src/", to + "/"}, to);
}

struct FullDiskCase {
  const char* title;
  const char* tool;
  std::vector<std::string> with_copier;  // options of the run with the second copier
  std::vector<std::string> one_by_one;   // options of the run that asks for every file
};

class FullDiskTest : public SecondCopierTest, public ::testing::WithParamInterface<FullDiskCase> {
 protected:
  // What a run told of each file, in order: its source name, ", ok" or the error report,
  // then the closing line. The questions of a run that asks are left out.
  static std::vector<std::string> told(const std::string& text) {
    static const std::regex piece(
        R"(src/\S+|, ok|ERROR: .*
(?:(?:       |CAUSE: ).*
)?|\S+ files? and .*)");
    std::vector<std::string> pieces;
    for (std::sregex_iterator it(text.begin(), text.end(), piece), end; it != end; ++it) {
      pieces.push_back(it->str());
    }
    return pieces;
  }

  // Sixty files that fill a 4 MB file system one and a half times: mostly 100 KB, some too
  // long for the second copier (the main thread copies them in turn), some so short that
  // they still fit after longer ones were refused.
  static std::string content(int i) {
    const size_t kb = i % 10 == 3 ? 300 : i % 10 == 7 ? 8 : 100;
    return std::string(kb * 1024, static_cast<char>('a' + i % 26));
  }

  struct Outcome {
    RunResult run;
    std::vector<std::string> sources_left;
    std::vector<std::string> copies;
  };

  // A run of the case's tool from the sixty sources onto the emptied small file system.
  Outcome run_onto(const std::vector<std::string>& options, const std::string& input,
                   const std::string& workers) {
    for (const auto& entry : fs::directory_iterator(dir / "small")) fs::remove_all(entry.path());
    fs::remove_all(dir / "src");
    for (int i = 0; i < 60; ++i) dir.write("src/f" + std::to_string(i), content(i), kOld);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"src/", "small/"});
    Outcome outcome;
    outcome.run = run(GetParam().tool, args, input, {{"FSUITE_THREADS", workers}});
    outcome.sources_left = tree_of(dir / "src");
    outcome.copies = tree_of(dir / "small");
    for (const std::string& name : outcome.copies) {
      EXPECT_TRUE(dir.read("small/" + name) == content(std::stoi(name.substr(1)))) << name;
    }
    return outcome;
  }
};

TEST_P(FullDiskTest, EndsAsARunOfOneFileAfterTheOther) {
  const FullDiskCase& c = GetParam();
  SmallFileSystem small(dir / "small", 4096);
  if (!small.mounted()) GTEST_SKIP() << small.why_not();
  // Yes to every question; an error prompt meets the end of the input, which is Abort.
  const Outcome asked = run_onto(c.one_by_one, std::string(60, 'Y'), "2");
  EXPECT_NE(asked.run.err.find("ERROR: Not enough disk space!\n"), std::string::npos) << asked.run.err;
  for (const char* workers : {"2", "8"}) {
    const Outcome piped = run_onto(c.with_copier, "", workers);
    EXPECT_EQ(told(piped.run.err), told(asked.run.err))
        << workers << " workers:\n" << piped.run.err << "\n---\n" << asked.run.err;
    EXPECT_EQ(piped.run.out, asked.run.out) << workers;
    EXPECT_EQ(piped.run.status, asked.run.status) << workers;
    EXPECT_EQ(piped.copies, asked.copies) << workers;
    EXPECT_EQ(piped.sources_left, asked.sources_left) << workers;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullDiskTest,
    ::testing::Values(
        // Every file that does not fit is refused, and the run goes on.
        FullDiskCase{"CopyGoingOn", "fcopy", {"-b"}, {"-b", "+c"}},
        // The first refusal ends the run.
        FullDiskCase{"CopyStopping", "fcopy", {}, {"+c"}},
        FullDiskCase{"MoveGoingOn", "fmove", {"-b", "-c"}, {"-b"}},
        FullDiskCase{"MoveStopping", "fmove", {"-c"}, {}}),
    [](const ::testing::TestParamInfo<FullDiskCase>& p) { return std::string(p.param.title); });

// Which sources a copy of many sources onto one name takes, each meeting the copies of the
// sources before it.
enum class OneNameRule {
  by_age,       // AGE (on at start): a source replaces only an older copy
  every_one,    // -a: each source replaces the one before
  only_the_first  // +~e -a: a source is copied only where nothing is there
};

TEST_F(SecondCopierTest, MovesAcrossFileSystemsEndAsInOneThread) {
  OtherFileSystemDir other(dir.path());
  if (other.path().empty()) GTEST_SKIP() << other.why_not();
  // A tree of small files, with a long file, a link and files that build one name.
  std::map<std::string, std::string> files;
  for (int d = 0; d < 3; ++d) {
    for (int i = 0; i < 50; ++i) {
      files["d" + std::to_string(d) + "/f" + std::to_string(i)] =
          std::string(static_cast<size_t>(100 + i * 37 + d), static_cast<char>('a' + i % 26));
    }
  }
  files["d1/long"] = std::string(400 * 1024, 'L');
  for (const auto& [name, content] : files) dir.write("src/" + name, content, kOld);
  ASSERT_EQ(symlink("f0", (dir / "src/d0/link").c_str()), 0);

  const std::string to = other.path() + "/dst";
  const RunResult r = run("fmove", {"-c", "+r", "src/", to + "/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listed_sources(r.err).size(), files.size() + 1) << r.err;
  for (const auto& [name, content] : files) {
    EXPECT_EQ(file_size(dir / ("src/" + name)), -1) << name << " is still at the source";
    ASSERT_EQ(file_tail(to + "/" + name, 500 * 1024), content) << name;
  }
  char text[16] = {};
  ASSERT_GT(readlink((to + "/d0/link").c_str(), text, sizeof text - 1), 0) << "the link stays a link";
  EXPECT_STREQ(text, "f0");
  EXPECT_EQ(file_size(dir / "src/d0/link"), -1);

  // Forty sources onto one name, with or without a copy only where nothing is there: the
  // first source in the walk moves, every other one meets the name the run has just moved a
  // file into, however far its copy had got, and stays where it is.
  for (const bool only_new : {true, false}) {
    for (int i = 0; i < 40; ++i) {
      const size_t size = i % 5 == 4 ? 300 * 1024 : 10;
      dir.write("one/s" + std::to_string(i) + ".txt",
                std::string(size, static_cast<char>('a' + i % 26)), kOld);
    }
    std::filesystem::remove(other.path() + "/one.txt");
    std::vector<std::string> args = {"-c", "-b", "-a", "one/*.txt", other.path() + "/one.txt"};
    if (only_new) args.insert(args.begin(), "+~e");
    const RunResult once = run("fmove", args);
    EXPECT_EQ(once.status, kFailedFileStatus) << once.err;
    const std::vector<std::string> listed = listed_sources(once.err);
    ASSERT_EQ(listed.size(), 40u) << once.err;
    size_t refusals = 0;
    for (size_t at = 0; (at = once.err.find("\nERROR: destination was written by this run\n"
                                            "CAUSE: File exists\n", at)) != std::string::npos;
         ++at) {
      ++refusals;
    }
    EXPECT_EQ(refusals, 39u) << once.err;
    EXPECT_EQ(file_size(dir / listed[0]), -1);
    for (size_t i = 1; i < listed.size(); ++i) EXPECT_GT(file_size(dir / listed[i]), 0) << listed[i];
    const int first = std::stoi(listed[0].substr(listed[0].find("/s") + 2));
    EXPECT_EQ(file_size(other.path() + "/one.txt"), first % 5 == 4 ? 300 * 1024 : 10);
    EXPECT_EQ(first_line(once.out), "1 file and 0 directories with " +
                                        std::string(first % 5 == 4 ? "307.200 bytes (+307.200" : "10 bytes (+10") +
                                        " bytes) moved\n");
    std::filesystem::remove_all(dir / "one");
  }
}

struct OneNameCase {
  const char* title;
  const char* existing;  // what of "dst/sub", where the copies go, is there before the run
  OneNameRule rule;
};

class SourcesOntoOneNameTest : public SecondCopierTest,
                               public ::testing::WithParamInterface<OneNameCase> {};

TEST_P(SourcesOntoOneNameTest, EachSourceMeetsTheCopiesBeforeIt) {
  const OneNameCase& c = GetParam();
  // Forty sources with times in no order in "src/sub", all copied to the one name
  // "dst/sub/one.txt" by a recursive copy. Every fifth is too long for the second copier:
  // the main thread copies it in turn, while copies of the sources before it may be in
  // flight.
  std::vector<int64_t> times;
  for (int i = 0; i < 40; ++i) times.push_back(kOld + i * 1000);
  std::shuffle(times.begin(), times.end(), std::mt19937(40));
  std::map<std::string, int64_t> time_of;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "s" + std::to_string(i) + ".txt";
    std::string content = "source " + std::to_string(i) + "\n";
    if (i % 5 == 4) content = std::string(300 * 1024, 'x') + content;
    dir.write("src/sub/" + name, content, times[static_cast<size_t>(i)]);
    time_of["src/sub/" + name] = times[static_cast<size_t>(i)];
  }
  // The walk order, from a run that copies every file in turn.
  const RunResult order_run = run("fcopy", {"-a", "+r", "src/*.txt", "order/one.txt"});
  ASSERT_EQ(order_run.status, 0) << order_run.err;
  const std::vector<std::string> order = listed_sources(order_run.err);
  ASSERT_EQ(order.size(), 40u) << order_run.err;
  EXPECT_TRUE(dir.read("order/sub/one.txt") == dir.read(order.back()));

  if (*c.existing != '\0') dir.mkdir(c.existing);
  std::vector<std::string> args = {"+r", "src/*.txt", "dst/one.txt"};
  if (c.rule != OneNameRule::by_age) args.insert(args.begin(), "-a");
  if (c.rule == OneNameRule::only_the_first) args.insert(args.begin(), "+~e");
  const RunResult r = run("fcopy", args);
  ASSERT_EQ(r.status, 0) << r.err;
  // With AGE, a source is copied only when it is newer than the copy there: the sources
  // that are newer than every one before them in the walk.
  std::vector<std::string> expected;
  int64_t newest = 0;
  for (const std::string& source : order) {
    if (c.rule == OneNameRule::every_one || time_of[source] > newest) expected.push_back(source);
    newest = std::max(newest, time_of[source]);
  }
  if (c.rule == OneNameRule::only_the_first) expected.resize(1);
  EXPECT_EQ(listed_sources(r.err), expected) << r.err;
  EXPECT_TRUE(dir.read("dst/sub/one.txt") == dir.read(expected.back()))
      << "the copy there is not that of " << expected.back();
  EXPECT_EQ(tree_of(dir / "dst"), (std::vector<std::string>{"sub/", "sub/one.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourcesOntoOneNameTest,
    ::testing::Values(
        OneNameCase{"ByAgeIntoAnExistingDirectory", "dst/sub", OneNameRule::by_age},
        // A directory the run makes below the named one: its names are not looked up.
        OneNameCase{"ByAgeIntoADirectoryTheRunMakes", "dst", OneNameRule::by_age},
        OneNameCase{"ByAgeIntoANamedDirectoryTheRunMakes", "", OneNameRule::by_age},
        OneNameCase{"EveryOneIntoAnExistingDirectory", "dst/sub", OneNameRule::every_one},
        OneNameCase{"EveryOneIntoADirectoryTheRunMakes", "dst", OneNameRule::every_one},
        OneNameCase{"EveryOneIntoANamedDirectoryTheRunMakes", "", OneNameRule::every_one},
        OneNameCase{"OnlyTheFirstIntoAnExistingDirectory", "dst/sub", OneNameRule::only_the_first},
        OneNameCase{"OnlyTheFirstIntoADirectoryTheRunMakes", "dst", OneNameRule::only_the_first}),
    [](const ::testing::TestParamInfo<OneNameCase>& p) { return std::string(p.param.title); });

}  // namespace
}  // namespace e2e
