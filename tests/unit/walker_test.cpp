/*
 * Builds small trees in a scratch directory and compares the steps a SourceWalker takes through
 * them with expected lists. A walk is opened with a path, an attribute mask and a mode, then
 * stepped until it answers walk_ended; steps() turns the codes into text and selected() keeps just
 * the entries, sorted. Tests of a second walker call follow_step after a source step, then
 * lookup_second to see what stands at the name built. A file system promises no order of names, so
 * the results are sorted wherever one directory holds several candidates.
 */
#include "core/select/walker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fcore.h"
#include "core/platform/tree_paths.h"
#include "core/select/path.h"
#include "core/select/selection.h"
#include "tests/support/scratch_dir.h"

namespace fcore {
namespace {

// The helpers take paths relative to root_, while walks are opened with at(), that is with full
// paths. An ASSERT that fails inside a helper returns from the helper only; the test goes on.
class WalkerTest : public ::testing::Test {
 protected:
  // The directories a walk named stay held open; the next test's are its own (some tests
  // name the current directory, which they change).
  void TearDown() override { tree_roots_clear(); }

  std::string at(const std::string& relative) const { return root_ + "/" + relative; }

  // Makes one level only, so a parent has to be made before its children.
  void make_dir(const std::string& relative) const {
    ASSERT_EQ(mkdir(at(relative).c_str(), 0755), 0) << relative;
  }
  void make_file(const std::string& relative, const std::string& content = "") const {
    const int fd = open(at(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << relative;
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
  }
  // The target is stored as given and is resolved from the link's own directory, not from root_:
  // make_link("plain", "t/link") points at t/plain. It need not exist.
  void make_link(const std::string& target, const std::string& relative) const {
    ASSERT_EQ(symlink(target.c_str(), at(relative).c_str()), 0) << relative;
  }

  // The path below the test's root, or the path itself when it lies elsewhere.
  std::string shown(const std::string& path) const {
    const std::string prefix = root_ + "/";
    // rfind with position 0 matches at the start only. A path such as "C:one", which does not
    // begin with the root, comes back unchanged.
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
  }

  // Every step of a walk until it ends: entries by path, "enter <path>", "leave", "end".
  std::vector<std::string> steps(SourceWalker& walker) const {
    std::vector<std::string> events;
    // The bound stops a walk that would never end; its list then lacks the closing "end", and the
    // comparison fails instead of the test hanging.
    for (int guard = 0; guard < 10000; ++guard) {
      const int code = walk_step(walker);
      if (code == walk_entry) {
        events.push_back(shown(walker.path));
      } else if (code == walk_entered) {
        events.push_back("enter " + shown(walker.path));
      } else if (code == walk_left) {
        events.push_back("leave");
      } else {
        events.push_back(code == walk_ended ? "end" : "no level");
        break;
      }
    }
    return events;
  }

  // The selected entries' paths, sorted: for checks that do not depend on the system's order.
  std::vector<std::string> selected(const std::string& wildcard_path,
                                    uint32_t mask = default_select_mask,
                                    unsigned mode = walk_flat) const {
    SourceWalker walker;
    EXPECT_EQ(walk_open(walker, wildcard_path, mask, mode), 0);
    std::vector<std::string> found;
    for (const std::string& event : steps(walker)) {
      // Entries are told from the other events by their text, so a file whose shown path is "end"
      // or "leave", or begins with "enter ", would be dropped: tests must not use such names.
      if (event != "end" && event != "leave" && event.rfind("enter ", 0) != 0) {
        found.push_back(event);
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // Has to stay above root_, which is initialised from it in declaration order.
  test_support::ScratchDir scratch_;
  const std::string root_ = scratch_.path();
};

using Paths = std::vector<std::string>;

// Each level holds at most one file and one directory, so the order of events depends on the mode
// alone and is compared unsorted. The "*.none" case shows that directories are entered even if
// nothing in them matches: the pattern chooses entries, not the way down.
TEST_F(WalkerTest, VisitingOrderOfTheThreeModes) {
  make_file("a.txt");
  make_dir("sub");
  make_file("sub/b.txt");
  make_dir("sub/deep");
  make_file("sub/deep/c.txt");
  struct Case {
    const char* pattern;
    unsigned mode;
    Paths events;
  } cases[] = {
      {"*.txt", walk_files_first,
       {"a.txt", "enter sub/", "sub/b.txt", "enter sub/deep/", "sub/deep/c.txt", "leave", "leave",
        "end"}},
      {"*.txt", walk_subdirs_first,
       {"enter sub/", "enter sub/deep/", "sub/deep/c.txt", "leave", "sub/b.txt", "leave", "a.txt",
        "end"}},
      {"*.txt", walk_flat, {"a.txt", "end"}},
      {"*.none", walk_files_first, {"enter sub/", "enter sub/deep/", "leave", "leave", "end"}},
  };
  for (const Case& c : cases) {
    SourceWalker walker;
    ASSERT_EQ(walk_open(walker, at(c.pattern), default_select_mask, c.mode), 0);
    EXPECT_EQ(walker.state, 0);
    EXPECT_EQ(steps(walker), c.events) << c.pattern << " mode " << c.mode;
    // One more step after the end must answer the same, and the walker must hold no level any
    // more.
    EXPECT_EQ(walk_step(walker), walk_ended) << "a finished walk stays finished";
    EXPECT_FALSE(walker.top);
  }
}

// 0x100 lies above the five bits: with walk_flat it still walks flat, and alone it leaves a mode
// of 0, which meets a.txt first and then enters sub. The same walker is opened again once its
// first walk has ended.
TEST_F(WalkerTest, OnlyTheLowFiveModeBitsCount) {
  make_file("a.txt");
  make_dir("sub");
  make_file("sub/b.txt");
  SourceWalker walker;
  ASSERT_EQ(walk_open(walker, at("*.txt"), default_select_mask, 0x100 | walk_flat), 0);
  EXPECT_EQ(steps(walker), (Paths{"a.txt", "end"}));
  ASSERT_EQ(walk_open(walker, at("*.txt"), default_select_mask, 0x100), 0);
  EXPECT_EQ(steps(walker), (Paths{"a.txt", "enter sub/", "sub/b.txt", "leave", "end"}));
}

TEST_F(WalkerTest, DotEntriesNeverSelectedHiddenDirectoriesEntered) {
  make_file("plain");
  make_dir(".hidden");
  make_file(".hidden/inside");
  make_dir("sub");
  EXPECT_EQ(selected(at("*"), all_attributes_mask), (Paths{".hidden", "plain", "sub"}));
  // The default mask does not select directories, so .hidden is missing as an entry, yet the walk
  // goes into it and finds the file inside.
  EXPECT_EQ(selected(at("*"), default_select_mask, walk_files_first),
            (Paths{".hidden/inside", "plain"}));
  EXPECT_EQ(selected(at(".*"), all_attributes_mask), (Paths{".hidden"}));
  EXPECT_EQ(selected(at("."), all_attributes_mask), Paths{});
  EXPECT_EQ(selected(at("sub/.."), all_attributes_mask), Paths{});

  SourceWalker walker;
  // A path without wildcards still has to pass the mask, which is why D is given along with H. The
  // entry may be asked for only after walk_step has answered walk_entry.
  ASSERT_EQ(walk_open(walker, at(".hidden"), letter_H | letter_D, walk_flat), 0);
  ASSERT_EQ(walk_step(walker), walk_entry);
  EXPECT_TRUE(walker_entry(walker).attributes & attr_hidden);
  EXPECT_TRUE(walker_entry(walker).attributes & attr_directory);
  EXPECT_EQ(entry_size(walker.top->search), 0u) << "a directory's size is 0";
}

// "*." finds names with nothing after a dot or with no dot, so C. and README; "*.*" wants a dot,
// so README is left out. A pattern ignores case (AB*.C finds ab.c), while a name without wildcards
// must match exactly (file.txt does not find FILE.TXT). A closing slash, as in DIR/, stands for
// everything in the directory.
TEST_F(WalkerTest, PatternsAndNamesWithoutWildcards) {
  for (const char* name : {"README", "A.B", "C.", "FILE.TXT", "ab.c", "xy.c"}) make_file(name);
  make_dir("DIR");
  make_file("DIR/inner");
  struct Case {
    std::string path;
    uint32_t mask;
    Paths found;
  } cases[] = {
      {"*.", default_select_mask, {"C.", "README"}},
      {"*.*", default_select_mask, {"A.B", "C.", "FILE.TXT", "ab.c", "xy.c"}},
      {"AB*.C", default_select_mask, {"ab.c"}},
      {"FILE.TXT", default_select_mask, {"FILE.TXT"}},
      {"file.txt", default_select_mask, {}},
      {"missing", default_select_mask, {}},
      {"DIR", default_select_mask, {}},
      {"DIR", all_attributes_mask, {"DIR"}},
      {"DIR/", default_select_mask, {"DIR/inner"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selected(at(c.path), c.mask), c.found) << c.path;
  }
}

TEST_F(WalkerTest, EmptyPathAndBareDriveWalkTheCurrentDirectory) {
  make_file("one");
  make_file("two.txt");
  make_dir("sub");
  const std::string before = std::filesystem::current_path().string();
  // The three walks are finished and the old directory is restored before anything is compared, so
  // a failed comparison cannot leave later tests in the wrong place.
  ASSERT_EQ(chdir(root_.c_str()), 0);
  const Paths empty_path = selected("");
  const Paths bare_drive = selected("C:");
  const Paths drive_pattern = selected("c:*.txt");
  ASSERT_EQ(chdir(before.c_str()), 0);
  EXPECT_EQ(empty_path, (Paths{"one", "two.txt"}));
  // The drive letter names no other place than the current directory, but it stays in the paths as
  // it was typed, upper or lower case.
  EXPECT_EQ(bare_drive, (Paths{"C:one", "C:two.txt"}));
  EXPECT_EQ(drive_pattern, (Paths{"c:two.txt"}));
}

TEST_F(WalkerTest, NamesLikeADriveKeepTheirPlace) {
  // "c:x" is a legal name; at the start of a path it must not read as drive c: and file x.
  make_file("c:x", "colon");
  make_file("x", "plain");
  make_dir("src");
  make_file("src/c:x");
  const std::string before = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(root_.c_str()), 0);
  const Paths found = selected("*");
  SourceWalker source;
  SourceWalker second;
  walk_open(source, "src/*", default_select_mask, walk_flat);
  walk_open_second(second, "dst/", walk_flat);
  ASSERT_EQ(walk_step(source), walk_entry);
  ASSERT_EQ(follow_step(source, second), walk_entry);
  const int lookup = lookup_second(second);
  // Copied now because the same walker is opened again on the next line. The source stays on its
  // entry, so follow_step can be asked a second time for the same name.
  const std::string second_path = second.path;
  walk_open_second(second, "", walk_flat);
  ASSERT_EQ(follow_step(source, second), walk_entry);
  const int lookup_here = lookup_second(second);
  const std::string here_path = second.path;
  ASSERT_EQ(chdir(before.c_str()), 0);

  // Only a name that would begin the path gets "./" put before it; in "dst/c:x" the directory
  // already keeps it from reading as a drive.
  EXPECT_EQ(found, (Paths{"./c:x", "x"}));
  EXPECT_EQ(lookup, walk_ended);
  EXPECT_EQ(second_path, "dst/c:x");
  EXPECT_EQ(lookup_here, lookup_plain);
  EXPECT_EQ(here_path, "./c:x");
  EXPECT_EQ(entry_size(second.top->search), 5u) << "found c:x, not x";
}

// dst/sub does not exist, yet the second walker follows into it and builds paths there, so that a
// caller learns where a file would go before anything has been made.
TEST_F(WalkerTest, SecondWalkerFollowsIntoMissingDirectories) {
  make_dir("src");
  make_file("src/a.txt", "new");
  make_dir("src/sub");
  make_file("src/sub/b.txt", "bbbb");
  make_dir("dst");
  make_file("dst/a.txt", "old!!");

  SourceWalker source;
  SourceWalker second;
  ASSERT_EQ(walk_open(source, at("src/*.txt"), default_select_mask, walk_files_first), 0);
  ASSERT_EQ(walk_open_second(second, at("dst/"), walk_files_first), 0);
  // Whatever mode is asked for, the second walker is flat and its mask lets everything through:
  // the source alone decides where to go and what to select.
  EXPECT_EQ(second.walk_mode, walk_flat);
  EXPECT_EQ(second.select_mask, 0xFFFFFFFFu);

  Paths pairs;
  for (int guard = 0; guard < 100; ++guard) {
    const int step = walk_step(source);
    // Called for every step of the source, entering and leaving included, because that is how the
    // second walker keeps to the same level. Its answer also ends the loop once the source has
    // ended.
    const int follow = follow_step(source, second);
    if (follow == walk_ended || follow == walk_no_level) break;
    if (step == walk_entered) pairs.push_back("enter " + shown(second.path));
    if (step != walk_entry) continue;
    const int lookup = lookup_second(second);
    pairs.push_back(shown(source.path) + " -> " + shown(second.path) + " " +
                    std::to_string(lookup) + " size " +
                    std::to_string(entry_size(second.top->search)) + " '" +
                    entry_name(second.top->search) + "'");
  }
  // Size 5 is that of "old!!" in dst, not the 3 bytes of "new" in src: the lookup describes the
  // destination. Where nothing is found the size is 0 and the name empty, with no remains of the
  // entry before.
  EXPECT_EQ(pairs, (Paths{"src/a.txt -> dst/a.txt 1 size 5 'a.txt'", "enter dst/sub/",
                          "src/sub/b.txt -> dst/sub/b.txt 4 size 0 ''"}));
  EXPECT_FALSE(source.top);
  // The source has already ended and holds no level; aborting both is still allowed and leaves the
  // second walker without one too.
  EXPECT_EQ(abort_walks(&source, &second), walk_no_level);
  EXPECT_FALSE(second.top);
}

// Read as a pattern, A[1].TXT would match A1.TXT, the only file in dst at first. A tool that took
// that match could overwrite the wrong file, so a built name must find itself or nothing.
TEST_F(WalkerTest, BuiltNamesAreLookedUpLiterally) {
  make_dir("src");
  make_file("src/A[1].TXT", "source");
  make_dir("dst");
  make_file("dst/A1.TXT", "other file");

  SourceWalker source;
  SourceWalker second;
  ASSERT_EQ(walk_open(source, at("src/*"), default_select_mask, walk_flat), 0);
  ASSERT_EQ(walk_open_second(second, at("dst/*"), walk_flat), 0);
  ASSERT_EQ(walk_step(source), walk_entry);
  ASSERT_EQ(follow_step(source, second), walk_entry);
  EXPECT_EQ(lookup_second(second), walk_ended) << "A1.TXT is another file";
  EXPECT_EQ(shown(second.path), "dst/A[1].TXT");
  EXPECT_FALSE(walker_has_entry(second));

  // Retry after the destination appeared: the entry is read again.
  make_file("dst/A[1].TXT", "copy");
  // Reads the entry at the same built path again, with no new step of either walker; the 4 bytes
  // are those of "copy".
  reread_second(second);
  EXPECT_TRUE(walker_has_entry(second));
  EXPECT_EQ(walker_entry(second).size, 4u);

  ASSERT_EQ(follow_step(source, second), walk_entry);
  EXPECT_EQ(lookup_second(second), lookup_plain);
  EXPECT_EQ(shown(second.path), "dst/A[1].TXT");
  EXPECT_EQ(walker_entry(second).name, "A[1].TXT");
  // A second lookup of the same name finds no further entry, and the size falls back to 0 instead
  // of keeping that of the first answer.
  EXPECT_EQ(lookup_second(second), walk_ended) << "one name, one entry";
  EXPECT_EQ(entry_size(second.top->search), 0u);
}

// In src all three are plain files, so the codes can come only from what stands in dst: a
// directory, a FIFO, a plain file. The source lists them in any order, hence the sort by name.
TEST_F(WalkerTest, LookupReportsDirectoriesAndSpecialEntries) {
  make_dir("src");
  for (const char* name : {"sub", "pipe", "plain"}) make_file(std::string("src/") + name);
  make_dir("dst");
  make_dir("dst/sub");
  ASSERT_EQ(mkfifo(at("dst/pipe").c_str(), 0644), 0);
  make_file("dst/plain");
  SourceWalker source;
  SourceWalker second;
  walk_open(source, at("src/*"), default_select_mask, walk_flat);
  walk_open_second(second, at("dst/"), walk_flat);
  std::vector<std::pair<std::string, int>> results;
  while (walk_step(source) == walk_entry) {
    ASSERT_EQ(follow_step(source, second), walk_entry);
    results.emplace_back(walker_entry(source).name, lookup_second(second));
  }
  std::sort(results.begin(), results.end());
  const std::vector<std::pair<std::string, int>> expected = {
      {"pipe", lookup_other}, {"plain", lookup_plain}, {"sub", lookup_directory}};
  EXPECT_EQ(results, expected);
}

// t/sub/loop points back at t, so a walk that followed links would go round in it. Both links must
// appear as entries, and the only "enter" may be that of t/sub.
TEST_F(WalkerTest, LinksAreEntriesNeverEntered) {
  make_dir("t");
  make_dir("t/sub");
  make_file("t/sub/f", "data");
  make_link("..", "t/sub/loop");
  make_link("nowhere", "t/sub/dangling");
  SourceWalker walker;
  ASSERT_EQ(walk_open(walker, at("t/"), all_attributes_mask, walk_files_first), 0);
  const Paths events = steps(walker);
  Paths entries(events.begin(), events.end());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (Paths{"end", "enter t/sub/", "leave", "t/sub", "t/sub/dangling", "t/sub/f",
                            "t/sub/loop"}));

  ASSERT_EQ(walk_open(walker, at("t/sub/dangling"), default_select_mask, walk_flat), 0);
  ASSERT_EQ(walk_step(walker), walk_entry);
  // With no target to describe, a dangling link is shown as an ordinary file of size 0 and not
  // left out, so the default mask selects it.
  EXPECT_EQ(walker_entry(walker).attributes, attr_archive);
  EXPECT_EQ(walker_entry(walker).size, 0u);
  ASSERT_EQ(walk_open(walker, at("t/sub/loop"), letter_D, walk_flat), 0);
  ASSERT_EQ(walk_step(walker), walk_entry) << "a link to a directory shows as a directory";
}

// Reading a status costs a system call for each file. It can be left out when the mask is decided
// by the name and by knowing that the entry is a plain file; as soon as the answer hangs on size
// or permissions, the status has to be read.
TEST_F(WalkerTest, PlainFilesComeUnreadOnlyWhereAskedAndTheSelectionAllows) {
  make_dir("t");
  make_file("t/plain", "data");
  make_file("t/.hidden", "data");
  make_file("t/.empty");
  make_link("plain", "t/link");
  ASSERT_EQ(mkfifo(at("t/pipe").c_str(), 0644), 0);
  // The selected entries by name, "*" after those handed over unread.
  auto walked = [this](uint32_t mask, bool unread) {
    SourceWalker walker;
    // Set before walk_open, which leaves the setting as it is.
    walker.leave_plain_unread = unread;
    EXPECT_EQ(walk_open(walker, at("t/*"), mask, walk_flat), 0);
    Paths names;
    while (walk_step(walker) == walk_entry) {
      const FileEntry& entry = walker_entry(walker);
      names.push_back(entry.name + (entry.status_unread ? "*" : ""));
      if (entry.status_unread) {
        // An unread entry still has attributes: archive for a plain file, and hidden, which the
        // leading dot of the name tells. Nothing else may be claimed without the status.
        EXPECT_EQ(entry.attributes & ~static_cast<uint32_t>(attr_hidden), attr_archive);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const struct {
    uint32_t mask;
    Paths names;
  } cases[] = {
      // Every plain file is selected whatever its status; links and FIFOs are read.
      {default_select_mask, {".empty*", ".hidden*", "link", "pipe", "plain*"}},
      // The writable mark needs the status.
      {letter_W, {".empty", ".hidden", "link", "pipe", "plain"}},
      // Hidden names are selected whatever their status, the others never.
      {letter_H, {".empty*", ".hidden*"}},
      // An empty hidden file counts as truncated: hidden ones are read, the others never
      // selected.
      {letter_T, {".empty"}},
      // Directories selected too: the plain files as without them.
      {default_select_mask | letter_D, {".empty*", ".hidden*", "link", "pipe", "plain*"}},
  };
  for (const auto& c : cases) EXPECT_EQ(walked(c.mask, true), c.names) << std::hex << c.mask;
  // Not asked: every status is read.
  EXPECT_EQ(walked(default_select_mask, false),
            (Paths{".empty", ".hidden", "link", "pipe", "plain"}));
}

TEST_F(WalkerTest, AListedEntrysPlaceIsTheDirectoryItWasListedIn) {
  make_dir("t");
  make_file("t/a", "listed");
  SourceWalker walker;
  ASSERT_EQ(walk_open(walker, at("t/*"), default_select_mask, walk_flat), 0);
  ASSERT_EQ(walk_step(walker), walk_entry);
  // The directory is swapped for another of the same name before the entry is opened.
  ASSERT_EQ(rename(at("t").c_str(), at("old").c_str()), 0);
  make_dir("t");
  make_file("t/a", "swapped in");
  // Taken after the swap: the place holds the directory that was listed, so opening the bare name
  // in it reaches the file the walk met and not the newcomer at the same path.
  const TreePlace place = walker_place(walker);
  EXPECT_EQ(place.name, "a");
  const int fd = openat(place.at(), place.name.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char text[32] = {};
  // "listed" has 6 bytes and "swapped in" has 10, so the length already tells which file was
  // opened. One byte of the zeroed buffer is left over to end the string.
  EXPECT_EQ(read(fd, text, sizeof text - 1), 6);
  close(fd);
  EXPECT_STREQ(text, "listed");
  // A name looked up without a listing is resolved by its path.
  ASSERT_EQ(walk_open(walker, at("t/a"), default_select_mask, walk_flat), 0);
  ASSERT_EQ(walk_step(walker), walk_entry);
  EXPECT_EQ(walker_place(walker).name, tree_place(at("t/a")).name);
}

// In UTF-8 the letter takes two bytes, C3 84 as a capital and C3 A4 as a small one. Matched byte
// by byte, "?" would use up only the first, and the set in brackets would hold two half
// characters. X sorts first because its byte, 58, is below C3.
TEST_F(WalkerTest, Utf8NamesMatchByCharacterAndWithoutCase) {
  make_file("\xC3\x84rger.txt");  // Ärger.txt
  make_file("Xrger.txt");
  const std::string a_umlaut = "\xC3\xA4";
  EXPECT_EQ(selected(at("?RGER.TXT")), (Paths{"Xrger.txt", "\xC3\x84rger.txt"}));
  EXPECT_EQ(selected(at(a_umlaut + "*.TXT")), (Paths{"\xC3\x84rger.txt"}));
  EXPECT_EQ(selected(at("[" + a_umlaut + "]rger.txt")), (Paths{"\xC3\x84rger.txt"}));
}

// The subdirectories are entered from the names the files' listing met, or, where those
// names are too many to keep, from a second listing: either way each once, and the ones that
// have gone or become links since are not entered.
TEST_F(WalkerTest, EverySubdirectoryEnteredOnceWhateverTheirNumber) {
  struct Case {
    int count;
    size_t name_length;
  } cases[] = {{3, 8}, {900, 40}};  // 900 names of 40 bytes are more than a listing keeps
  for (const Case& c : cases) {
    const std::string top = "t" + std::to_string(c.count);
    make_dir(top);
    make_file(top + "/a.txt");
    Paths expected;
    for (int i = 0; i < c.count; ++i) {
      std::string name = std::to_string(i);
      // Pads the number on the left with 'd' up to the wanted length: 7 becomes "ddddddd7" at
      // length 8. The digits at the end keep the names distinct.
      name.insert(0, c.name_length - name.size(), 'd');
      make_dir(top + "/" + name);
      make_file(top + "/" + name + "/f.txt");
      expected.push_back("enter " + top + "/" + name + "/");
      expected.push_back(top + "/" + name + "/f.txt");
    }
    make_dir(top + "/gone");
    make_dir(top + "/linked");
    SourceWalker walker;
    ASSERT_EQ(walk_open(walker, at(top + "/*.txt"), default_select_mask, walk_files_first), 0);
    ASSERT_EQ(walk_step(walker), walk_entry);
    ASSERT_EQ(shown(walker.path), top + "/a.txt");
    // The listing of the files has already met both names.
    ASSERT_EQ(rmdir(at(top + "/gone").c_str()), 0);
    ASSERT_EQ(rmdir(at(top + "/linked").c_str()), 0);
    // The link leads to the directory it lies in, so entering it would meet a.txt a second time,
    // under linked/.
    make_link(".", top + "/linked");
    Paths events = steps(walker);
    ASSERT_EQ(events.back(), "end") << c.count;
    events.pop_back();
    Paths entered;
    Paths entries;
    for (const std::string& event : events) {
      if (event == "leave") continue;
      (event.rfind("enter ", 0) == 0 ? entered : entries).push_back(event);
    }
    // One "leave" for each directory made in the loop: neither "gone" nor "linked" was entered.
    // The entry a.txt was taken by the step above, so it is missing from the events and from the
    // expected list alike.
    EXPECT_EQ(std::count(events.begin(), events.end(), "leave"), c.count) << c.count;
    Paths both = entered;
    both.insert(both.end(), entries.begin(), entries.end());
    std::sort(both.begin(), both.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(both, expected) << c.count;
  }
}

TEST_F(WalkerTest, SubdirectoriesFirstMeetsEveryEntryOnceWhateverTheDirectorysSize) {
  // The names are read once to find the subdirectories and gone through again for the files:
  // from what the first reading kept, or (more names than a listing keeps) by reading the
  // directory again from its start.
  for (const int count : {3, 500}) {
    const std::string top = "s" + std::to_string(count);
    make_dir(top);
    make_dir(top + "/sub");
    make_file(top + "/sub/inner.txt");
    Paths expected{"enter " + top + "/sub/", top + "/sub/inner.txt", "leave"};
    Paths files;
    for (int i = 0; i < count; ++i) {
      const std::string name = top + "/file-with-a-long-name-" + std::to_string(i) + ".txt";
      make_file(name);
      files.push_back(name);
    }
    SourceWalker walker;
    ASSERT_EQ(walk_open(walker, at(top + "/*.txt"), default_select_mask, walk_subdirs_first), 0);
    Paths events = steps(walker);
    // Guards the iterators below: at least the three events of sub and the closing "end" have to
    // be there before the list is cut at 3 and at its last element.
    ASSERT_GE(events.size(), expected.size() + 1) << count;
    EXPECT_EQ(Paths(events.begin(), events.begin() + 3), expected) << count;
    // What lies between the "leave" of sub and the "end" must be exactly the files. Sorted, the
    // list would show one that was met twice or missed, as can happen when the names are gone
    // through a second time.
    Paths met(events.begin() + 3, events.end() - 1);
    std::sort(met.begin(), met.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(met, files) << count;
    EXPECT_EQ(events.back(), "end");
  }
}

TEST_F(WalkerTest, NamesReadOnEnteringTellWhatADirectoryHoldsAndChangeNoStep) {
  make_dir("t");
  make_dir("t/empty");
  make_dir("t/dirs");
  make_dir("t/dirs/inner");
  make_dir("t/files");
  make_file("t/files/a.txt");
  make_link("a.txt", "t/files/link");
  // What each entered directory held, as "any non_directory whole".
  const std::vector<std::pair<std::string, std::string>> held = {
      {"t/empty/", "0 0 1"}, {"t/dirs/", "1 0 1"}, {"t/dirs/inner/", "0 0 1"},
      {"t/files/", "1 1 1"}};
  // A walk that asks for no names gives the steps to compare with. The tree does not change
  // between the two walks, so they should differ only if asking disturbs the second.
  SourceWalker plain;
  ASSERT_EQ(walk_open(plain, at("t/*"), default_select_mask, walk_subdirs_first), 0);
  const Paths expected = steps(plain);

  SourceWalker walker;
  ASSERT_EQ(walk_open(walker, at("t/*"), default_select_mask, walk_subdirs_first), 0);
  Paths events;
  size_t asked = 0;
  for (int guard = 0; guard < 100; ++guard) {
    const int code = walk_step(walker);
    if (code == walk_entered) {
      const std::string entered = shown(walker.path);
      events.push_back("enter " + entered);
      // Asked right after walk_entered, before the next step goes on into the directory. A link
      // counts as a non-directory, and a directory that holds only directories has any set but
      // non_directory not.
      const NamesSeen seen = entered_names(walker);
      // Asked twice, the directory is not read again.
      const NamesSeen again = entered_names(walker);
      EXPECT_EQ(again.any, seen.any);
      const std::string text = std::to_string(seen.any) + " " +
                               std::to_string(seen.non_directory) + " " +
                               std::to_string(seen.whole);
      for (const auto& [directory, expected_text] : held) {
        if (directory == entered) {
          EXPECT_EQ(text, expected_text) << entered;
          ++asked;
        }
      }
    } else if (code == walk_entry) {
      events.push_back(shown(walker.path));
    } else if (code == walk_left) {
      events.push_back("leave");
    } else {
      events.push_back(code == walk_ended ? "end" : "no level");
      break;
    }
  }
  // Counts the directories that were found in the table, so a directory never entered cannot pass
  // unnoticed.
  EXPECT_EQ(asked, held.size());
  EXPECT_EQ(events, expected);

  // A walk that does not enter subdirectories first reads nothing ahead.
  SourceWalker files_first;
  ASSERT_EQ(walk_open(files_first, at("t/*"), default_select_mask, walk_files_first), 0);
  int code = 0;
  while ((code = walk_step(files_first)) != walk_entered && code != walk_ended) {
  }
  ASSERT_EQ(code, walk_entered);
  // Here any is false although the directory may hold names, and whole is false as well: only with
  // whole set, as for t/empty ("0 0 1"), does a false any mean that the directory is empty.
  EXPECT_FALSE(entered_names(files_first).any);
  EXPECT_FALSE(entered_names(files_first).whole);
}

// The paths are a missing directory with a pattern, with nothing and with an exact name after it,
// and a file used as a directory. Opening succeeds for each; the first step then answers the end,
// and nothing goes to standard error.
TEST_F(WalkerTest, MissingOrUnreadableDirectoryEndsTheWalkQuietly) {
  make_file("file.txt");
  for (const char* path : {"nothing/*", "nothing/", "file.txt/*", "nothing/exact"}) {
    SourceWalker walker;
    ASSERT_EQ(walk_open(walker, at(path), default_select_mask, walk_files_first), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(steps(walker), Paths{"end"}) << path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << path;
  }
}

TEST_F(WalkerTest, OverLongPathsAreReportedAndNeverCut) {
  // A chain of directories with 200-byte names, deeper than the path limit, and a short
  // branch beside it; each level holds a short file and one with a 250-byte name.
  const std::string long_dir(200, 'd');
  const std::string long_file = std::string(246, 'f') + ".txt";
  make_dir("other");
  make_file("other/o.txt");
  // The chain is built through descriptors, each level relative to the one above, because 24
  // levels of 201 bytes make 4824, more than the 4096 bytes Linux takes in one path. A parent is
  // closed once its child is open, so only one descriptor is held.
  int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  size_t expected_short = 0;
  size_t directory_length = root_.size() + 1;
  for (int level = 0; level < 24; ++level) {
    ASSERT_EQ(mkdirat(fd, long_dir.c_str(), 0755), 0);
    const int next = openat(fd, long_dir.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
    for (const std::string& name : {std::string("f.txt"), long_file}) {
      close(openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0644));
    }
    directory_length += long_dir.size() + 1;
    // Works out by the same limit how many f.txt files can be reached. The length counts the root,
    // its slash and 201 bytes a level; the 5 are the bytes of "f.txt".
    if (directory_length <= path_max && directory_length + 5 <= path_max) ++expected_short;
  }
  close(fd);

  SourceWalker walker;
  ASSERT_EQ(walk_open(walker, at(""), default_select_mask, walk_files_first), 0);
  // What the walk leaves undone, as it returns it: "what: path" a line.
  std::string messages;
  // Answers true each time, and the walk is expected to go on to its end and still find the short
  // branch beside the chain.
  walker.report_undone = [&messages](const WalkUndone& undone) {
    messages.append(undone.what).append(": ").append(undone.path).append("\n");
    return true;
  };
  const Paths events = steps(walker);

  EXPECT_EQ(events.back(), "end");
  EXPECT_NE(std::find(events.begin(), events.end(), "other/o.txt"), events.end());
  size_t short_files = 0;
  for (std::string_view event : events) {
    if (event.rfind("enter ", 0) == 0) event.remove_prefix(6);
    // Adds back the root and the slash that shown() took off, since the limit holds for the full
    // path.
    EXPECT_LE(root_.size() + 1 + event.size(), path_max) << event.substr(0, 40);
    // The slash in the suffix keeps out the long names, which end in "ff.txt".
    if (event.size() > 6 && event.substr(event.size() - 6) == "/f.txt") ++short_files;
  }
  EXPECT_EQ(short_files, expected_short);
  EXPECT_NE(messages.find("path too long, not entered: " + root_ + "/" + long_dir + "/"),
            std::string::npos);
  EXPECT_NE(messages.find("path too long, skipped: "), std::string::npos);
  // Once a directory is refused, nothing below it is tried, so the chain gives one such message
  // however many levels remain.
  const size_t refused = messages.find("not entered");
  EXPECT_EQ(messages.find("not entered", refused + 1), std::string::npos)
      << "one directory refused, once";
}

}  // namespace
}  // namespace fcore
