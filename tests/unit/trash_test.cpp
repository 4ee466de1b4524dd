/*
 * Moves real files into a trash folder, then checks the result on disk: the moved file, its
 * ".trashinfo" text, the permissions, the listing and the way back. Most tests call trash_file,
 * which fills a TrashEntry, and hand that entry to list_trash or restore_trashed. A scratch home
 * keeps the user's own trash out of play, and a second fixture adds a separate file system for the
 * trash folders at a mount point. Tests that change the trash folders or the data directory
 * between calls use trash_forget before the next trash_file. Where trash-cli is installed, its
 * tools read what was trashed here, and the other way round.
 */
#include "core/platform/trash.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "core/platform/tree_paths.h"
#include "tests/support/scratch_dir.h"
#include "tests/unit/scratch_home.h"

namespace fcore {
namespace {

// Uses lstat, so a link is described itself and not its target. An inode number of 0 stands for
// "nothing there", which SetUp below relies on to see whether a trash folder exists.
struct stat entry_of(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) st.st_ino = 0;
  return st;
}

// Runs a shell command line and returns what it wrote on standard output.
std::string shell_output(const std::string& command) {
  // Stays empty when the pipe cannot be opened. The exit status of the command is dropped, so
  // callers judge by the text alone.
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    pclose(pipe);
  }
  return output;
}

// Wraps the text in single quotes, in which the shell expands nothing. A single quote cannot stand
// inside them, so each one closes the quotes, adds an escaped quote and opens them again: it's
// becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// True only when all three commands are found, as the && chain exits with 0 only then.
bool desktop_tools_here() {
  return std::system("command -v trash-list >/dev/null && command -v trash-restore >/dev/null "
                     "&& command -v trash-put >/dev/null") == 0;
}

// The order of the members matters: they are initialised from top to bottom, so the home is made
// inside the scratch folder first and the trash path is then taken from it.
class TrashTest : public ::testing::Test {
 protected:
  test_support::ScratchDir dir;
  ScratchHome home{dir};
  const std::string trash = home.path() + "/.local/share/Trash";
  const std::string uid = std::to_string(getuid());
};

TEST_F(TrashTest, AFileGoesIntoTheHomeTrashAfterItsInfoFile) {
  dir.write("desk/report.jpg", "precious\n", 1735689600);
  chmod((dir / "desk/report.jpg").c_str(), 0640);
  // Taken before the move, because the path no longer exists afterwards. The inode number is what
  // identifies the file in its new place.
  const struct stat before = entry_of(dir / "desk/report.jpg");
  TrashEntry entry;
  SystemStatus trashed;
  // Read before the call, as the reference for the deletion date in the info file.
  const time_t now = time(nullptr);
  ASSERT_EQ(trash_file(dir / "desk/report.jpg", entry, &trashed), TrashResult::done);

  EXPECT_EQ(entry.trash, trash);
  EXPECT_EQ(entry.name, "report.jpg");
  EXPECT_EQ(entry.original, dir / "desk/report.jpg");
  EXPECT_FALSE(dir.exists("desk/report.jpg"));
  EXPECT_EQ(trashed.inode, before.st_ino);
  const struct stat after = entry_of(trash + "/files/report.jpg");
  // The same inode number shows that the file was renamed and not copied; a copy would get an
  // inode of its own.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, 1735689600);
  EXPECT_EQ(after.st_mode & 07777, 0640u);

  const std::string info = dir.read("home/.local/share/Trash/info/report.jpg.trashinfo");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(info, parts,
                               std::regex("\\[Trash Info\\]\nPath=" + dir.path() +
                                          "/desk/report\\.jpg\nDeletionDate=(\\d{4})-(\\d\\d)-"
                                          "(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)\n")))
      << info;
  // Turns the six matched fields back into a time. tm_year counts from 1900 and tm_mon from 0, so
  // 2025-01 becomes 125 and 0.
  std::tm local {};
  local.tm_year = std::stoi(parts[1]) - 1900;
  local.tm_mon = std::stoi(parts[2]) - 1;
  local.tm_mday = std::stoi(parts[3]);
  local.tm_hour = std::stoi(parts[4]);
  local.tm_min = std::stoi(parts[5]);
  local.tm_sec = std::stoi(parts[6]);
  // A negative value lets mktime work out whether daylight saving time applies on that date. A
  // fixed 0 would put summer dates an hour off in zones that have it.
  local.tm_isdst = -1;
  // Five seconds allow for a slow run. In a zone two hours from UTC, a date written in UTC would
  // be 7200 seconds off and fail.
  EXPECT_LE(std::abs(static_cast<long>(mktime(&local) - now)), 5L) << "local time, not UTC";
  EXPECT_EQ(entry_of(trash + "/info/report.jpg.trashinfo").st_mode & 0777, 0600u);
  // The empty string checks the trash folder itself, followed by its two subfolders. All three
  // must be closed to other users.
  for (const char* folder : {"", "/files", "/info"}) {
    EXPECT_EQ(entry_of(trash + folder).st_mode & 0777, 0700u) << folder;
  }
}

// The slash and the characters - . _ ~ stay as they are. Other punctuation, spaces, control
// characters and bytes above 127 become a percent sign and two upper-case digits, byte by byte, so
// the two-byte "Ä" gives %C3%84 and a lone Latin-1 byte gives %E9.
TEST_F(TrashTest, PathsAreWrittenEscapedAndReadBack) {
  const struct {
    const char* path;
    const char* text;
  } cases[] = {
      {"/a b/%.txt", "/a%20b/%25.txt"},
      {"/\xC3\x84rger.txt", "/%C3%84rger.txt"},
      {"/x/new\nline\t\x01", "/x/new%0Aline%09%01"},
      {"/~user/A-Z_0.9", "/~user/A-Z_0.9"},
      {"/a+b=c&d#e?f", "/a%2Bb%3Dc%26d%23e%3Ff"},
      {"/latin1\xE9", "/latin1%E9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trash_path_text(c.path), c.text);
    std::string back;
    EXPECT_TRUE(trash_path_from_text(c.text, back));
    EXPECT_EQ(back, c.path);
  }
  // Every byte a path can hold, from 1 to 255. Zero is left out because it ends a path.
  std::string every;
  for (int byte = 1; byte < 256; ++byte) every += static_cast<char>(byte);
  std::string back;
  ASSERT_TRUE(trash_path_from_text(trash_path_text(every), back));
  EXPECT_EQ(back, every);
  EXPECT_TRUE(trash_path_from_text("%c3%a4", back));  // lower-case digits, as others write them
  EXPECT_EQ(back, "\xC3\xA4");
  // In turn: one digit only, no digit at all, two characters that are not hex digits, and a
  // percent sign followed by another one.
  for (const char* broken : {"%4", "abc%", "%zz", "%%41"}) {
    EXPECT_FALSE(trash_path_from_text(broken, back)) << broken;
  }
}

TEST_F(TrashTest, NamesAreMadeUniqueAndKeptWithinTheNameLimit) {
  // 254 bytes, which is a valid file name by itself. With the 10 bytes of ".trashinfo" it would
  // come to 264, over the limit of 255, so the name in the trash has to be shortened to 245 at
  // most.
  const std::string long_name = std::string(250, 'x') + ".txt";
  const char* folders[] = {"one", "two", "three"};
  for (const char* folder : folders) {
    dir.write(std::string(folder) + "/a.txt", folder);
    dir.write(std::string(folder) + "/noext", folder);
    dir.write(std::string(folder) + "/" + long_name, folder);
  }
  dir.mkdir("home/.local/share/Trash/files");
  // The name is free among the info files but taken in "files". Looking at the info files alone
  // would choose b.txt and run into this leftover, so the expected name below is b.2.txt.
  dir.write("home/.local/share/Trash/files/b.txt", "a leftover without an info file");
  dir.write("one/b.txt", "b");

  // Filled folder by folder with three names each, so the index is 3 * folder + name: names[3] is
  // a.txt from "two" and names[8] is the long name from "three".
  std::vector<std::string> names;
  for (const char* folder : folders) {
    for (const std::string& name : {std::string("a.txt"), std::string("noext"), long_name}) {
      TrashEntry entry;
      ASSERT_EQ(trash_file(dir / (std::string(folder) + "/" + name), entry), TrashResult::done);
      // The 10 bytes are those of ".trashinfo", which the info file adds to the same name.
      EXPECT_LE(entry.name.size() + 10, 255u);
      names.push_back(entry.name);
    }
  }
  TrashEntry b;
  ASSERT_EQ(trash_file(dir / "one/b.txt", b), TrashResult::done);
  EXPECT_EQ(b.name, "b.2.txt");
  EXPECT_EQ(names[0], "a.txt");
  EXPECT_EQ(names[1], "noext");
  EXPECT_EQ(names[3], "a.2.txt");
  // The number goes before the extension, or at the end when there is none.
  EXPECT_EQ(names[4], "noext.2");
  EXPECT_EQ(names[6], "a.3.txt");
  // Only the end is compared, since the front of the long name was cut. The number and the
  // extension must survive the cut.
  EXPECT_EQ(names[8].substr(names[8].size() - 6), ".3.txt");

  std::vector<TrashEntry> listed;
  ASSERT_EQ(list_trash(trash, listed), 0);
  // Nine files from the loop and b.2.txt. The leftover b.txt has no info file and is not listed.
  EXPECT_EQ(listed.size(), 10u);
  size_t long_ones = 0;
  for (const TrashEntry& entry : listed) {
    EXPECT_TRUE(entry.has_file) << entry.name;
    // The original path comes from the info file and keeps the full name, even though the name in
    // the trash is shorter.
    if (entry.original.ends_with(long_name)) ++long_ones;
    // Each file holds the name of the folder it came from.
    const std::string below = entry.original.substr(dir.path().size() + 1);
    // The first part of the path below the scratch folder: "two/a.txt" gives "two", which is also
    // the text written into that file.
    const std::string folder = below.substr(0, below.find('/'));
    EXPECT_EQ(dir.read("home/.local/share/Trash/files/" + entry.name),
              entry.name == "b.2.txt" ? "b" : folder)
        << entry.name;
  }
  EXPECT_EQ(long_ones, 3u);
}

TEST_F(TrashTest, RestoringPutsTheFileBackButNeverOverATakenNameOrAnotherFile) {
  dir.write("desk/a.txt", "first", 1700000000);
  TrashEntry entry;
  SystemStatus trashed;
  ASSERT_EQ(trash_file(dir / "desk/a.txt", entry, &trashed), TrashResult::done);
  dir.write("desk/a.txt", "a new file of that name");

  // A refused restore must leave the entry in the trash, because the same entry is restored
  // successfully at the end of this test.
  EXPECT_EQ(restore_trashed(entry, dir / "desk/a.txt", &trashed), TrashResult::name_taken);
  EXPECT_EQ(dir.read("desk/a.txt"), "a new file of that name");
  // A status that differs in size alone must be enough to refuse, although the inode number still
  // matches.
  SystemStatus other = trashed;
  other.size += 1;
  EXPECT_EQ(restore_trashed(entry, dir / "desk/b.txt", &other), TrashResult::changed);
  EXPECT_FALSE(dir.exists("desk/b.txt"));
  TrashEntry unknown = entry;
  unknown.name = "nothing.txt";
  EXPECT_EQ(restore_trashed(unknown, dir / "desk/b.txt"), TrashResult::not_in_trash);
  unknown = entry;
  unknown.trash = dir / "desk";  // no trash folder at all
  EXPECT_EQ(restore_trashed(unknown, dir / "desk/b.txt"), TrashResult::not_in_trash);

  ASSERT_EQ(restore_trashed(entry, dir / "desk/b.txt", &trashed), TrashResult::done);
  EXPECT_EQ(dir.read("desk/b.txt"), "first");
  EXPECT_EQ(dir.mtime("desk/b.txt"), 1700000000);
  EXPECT_EQ(entry_of(dir / "desk/b.txt").st_ino, trashed.inode);
  std::vector<TrashEntry> listed;
  ASSERT_EQ(list_trash(trash, listed), 0);
  EXPECT_TRUE(listed.empty()) << "the info file goes with the file";
}

TEST_F(TrashTest, WhatADeleteRefusesStaysAndALinkIsTrashedAsTheLink) {
  dir.write("desk/read-only.txt", "kept");
  // Renaming a file needs write permission on its folder, not on the file itself, so the system
  // would allow this move. The refusal has to come from trash_file.
  chmod((dir / "desk/read-only.txt").c_str(), 0444);
  dir.mkdir("desk/folder");
  dir.write("desk/target.txt", "target");
  ASSERT_EQ(symlink("target.txt", (dir / "desk/link").c_str()), 0);
  TrashEntry entry;
  const struct {
    const char* name;
    ErrorKind kind;
  } refused[] = {{"desk/read-only.txt", ErrorKind::access},
                 {"desk/folder", ErrorKind::other},
                 {"desk/missing.txt", ErrorKind::missing}};
  for (const auto& c : refused) {
    EXPECT_EQ(trash_file(dir / c.name, entry), TrashResult::failed) << c.name;
    EXPECT_EQ(last_error_kind(), c.kind) << c.name;
  }
  EXPECT_TRUE(dir.exists("desk/read-only.txt"));
  EXPECT_TRUE(dir.exists("desk/folder"));

  ASSERT_EQ(trash_file(dir / "desk/link", entry), TrashResult::done);
  EXPECT_FALSE(dir.exists("desk/link"));
  // The link is relative, so from inside "files" its target no longer resolves. The check works
  // because entry_of looks at the link itself.
  EXPECT_TRUE(S_ISLNK(entry_of(trash + "/files/link").st_mode));
  EXPECT_EQ(dir.read("desk/target.txt"), "target");
}

// Trash folders that are links, or another user's, are never used: the file stays.
TEST_F(TrashTest, ATrashFolderThatIsALinkIsNoTrash) {
  dir.mkdir("decoy");
  dir.mkdir("home/.local/share");
  dir.write("desk/a.txt", "a");
  const struct {
    const char* link;     // made a link to the decoy folder
    const char* folders;  // made real before
  } cases[] = {
      {"home/.local/share/Trash", ""},
      {"home/.local/share/Trash/files", "home/.local/share/Trash/info"},
      {"home/.local/share/Trash/info", "home/.local/share/Trash/files"},
  };
  for (const auto& c : cases) {
    // Each round starts without a trash folder. trash_forget follows, so that nothing kept from
    // the round before can decide this one.
    test_support::remove_tree(dir / "home/.local/share/Trash");
    trash_forget();
    if (*c.folders != '\0') dir.mkdir(c.folders);
    ASSERT_EQ(symlink((dir / "decoy").c_str(), (dir / c.link).c_str()), 0);
    TrashEntry entry;
    EXPECT_EQ(trash_file(dir / "desk/a.txt", entry), TrashResult::no_trash) << c.link;
    EXPECT_STREQ(trash_result_text(TrashResult::no_trash), "no trash on this file system");
    EXPECT_EQ(dir.read("desk/a.txt"), "a");
    // The -A also shows names that begin with a dot. Empty output means nothing was written
    // through the link.
    EXPECT_EQ(shell_output("ls -A " + shell_quoted(dir / "decoy")), "") << c.link;
  }
}

// Below a folder a run names, a level swapped for a link is not followed to trash a file
// elsewhere.
TEST_F(TrashTest, ALevelOfAWalkedTreeSwappedForALinkIsNotFollowed) {
  dir.write("desk/sub/a.txt", "in the tree");
  dir.write("elsewhere/a.txt", "outside the tree");
  // The root is added while "sub" is still a real folder; the swap comes after it, as it would in
  // the middle of a run.
  tree_root_add(dir / "desk");
  ASSERT_EQ(rename((dir / "desk/sub").c_str(), (dir / "desk/sub.old").c_str()), 0);
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "desk/sub").c_str()), 0);
  TrashEntry entry;
  EXPECT_EQ(trash_file(dir / "desk/sub/a.txt", entry), TrashResult::failed);
  // The roots outlive the call, so they are cleared here to keep them out of the tests that
  // follow.
  tree_roots_clear();
  EXPECT_EQ(dir.read("elsewhere/a.txt"), "outside the tree");
  EXPECT_FALSE(dir.exists("home/.local/share/Trash/files/a.txt"));
}

TEST_F(TrashTest, AnotherUsersHomeTrashIsNoTrash) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  dir.mkdir("home/.local/share/Trash");
  // The test runs as user 0 here, so any other number makes the folder someone else's.
  ASSERT_EQ(chown((dir / "home/.local/share/Trash").c_str(), 4242, 4242), 0);
  dir.write("desk/a.txt", "a");
  TrashEntry entry;
  EXPECT_EQ(trash_file(dir / "desk/a.txt", entry), TrashResult::no_trash);
  EXPECT_EQ(dir.read("desk/a.txt"), "a");
}

TEST_F(TrashTest, TheDesktopToolsListAndRestoreWhatTheSuiteTrashed) {
  if (!desktop_tools_here()) GTEST_SKIP() << "trash-cli is not installed (.ci/deps.sh)";
  // Set in the environment of the process, so the trash-cli commands started through the shell
  // inherit it and look in the same folder as trash_file.
  setenv("XDG_DATA_HOME", (home.path() + "/data").c_str(), 1);
  trash_forget();
  // The second name holds a literal "%25", which must be escaped again as "%2525". Decoding it
  // once too often would list the file as "with space %.txt".
  const std::string names[] = {"plain.txt", "with space %25.txt", "\xC3\x84rger.txt"};
  for (const std::string& name : names) dir.write("desk/" + name, name, 1600000000);
  chmod((dir / "desk/plain.txt").c_str(), 0604);
  for (const std::string& name : names) {
    TrashEntry entry;
    ASSERT_EQ(trash_file(dir / ("desk/" + name), entry), TrashResult::done) << name;
    EXPECT_EQ(entry.trash, home.path() + "/data/Trash");
  }
  const std::string listed = shell_output("trash-list");
  for (const std::string& name : names) {
    // The space before the path and the line end after it pin the whole path, so a longer name or
    // a longer path does not match.
    EXPECT_NE(listed.find(" " + dir.path() + "/desk/" + name + "\n"), std::string::npos)
        << name << " in:\n" << listed;
  }
  // trash-restore offers what was trashed from below the folder it is given.
  const std::string restored = shell_output("cd " + shell_quoted(dir / "desk") +
                                            " && echo 0 | trash-restore " +
                                            shell_quoted(dir / "desk/plain.txt") + " 2>&1");
  // The path given to trash-restore limits its offer to this file, so the answer 0 picks it and
  // not one of the other two.
  EXPECT_EQ(dir.read("desk/plain.txt"), "plain.txt") << restored;
  EXPECT_EQ(dir.mtime("desk/plain.txt"), 1600000000);
  EXPECT_EQ(dir.mode("desk/plain.txt"), 0604u);
  EXPECT_EQ(shell_output("trash-list").find("plain.txt"), std::string::npos);
}

TEST_F(TrashTest, WhatTheDesktopToolsTrashedIsListedAndRestoredHere) {
  if (!desktop_tools_here()) GTEST_SKIP() << "trash-cli is not installed (.ci/deps.sh)";
  // The space and the "&" test both the quoting for the shell and the decoding of a path that
  // another program escaped.
  dir.write("desk/odd name&.txt", "theirs", 1600000000);
  ASSERT_EQ(std::system(("trash-put " + shell_quoted(dir / "desk/odd name&.txt")).c_str()), 0);
  std::vector<TrashEntry> listed;
  ASSERT_EQ(list_trash(home_trash(), listed), 0);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].original, dir / "desk/odd name&.txt");
  EXPECT_TRUE(listed[0].has_file);
  // No status is passed, as there is none for a file that another program trashed; the entry alone
  // has to be enough.
  ASSERT_EQ(restore_trashed(listed[0], listed[0].original), TrashResult::done);
  EXPECT_EQ(dir.read("desk/odd name&.txt"), "theirs");
}

// Takes a full path, unlike dir.read, because the file may lie below /dev/shm and outside the
// scratch folder. A file that cannot be opened gives an empty string.
std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A file system of its own below the scratch folder (a tmpfs, mounted when the tests run as
// root), where the tests decide what the mount point's trash folders are. Without root, the
// first test runs on /dev/shm when that is a file system of its own, and removes the trash
// folder it made there.
class OtherFileSystemTest : public TrashTest {
 protected:
  void SetUp() override {
    if (geteuid() == 0) {
      dir.mkdir("mnt");
      if (mount("tmpfs", (dir / "mnt").c_str(), "tmpfs", 0, "size=4m,mode=0755") == 0) {
        mounted = true;
        top = dir / "mnt";
        work = top + "/sub";
      }
    }
    if (!mounted) {
      struct stat shm {};
      // Skips when /dev/shm is missing, when it is on the same device as the scratch folder, or
      // when a trash folder for this user is already there. The last condition protects that
      // folder: TearDown runs after a skip too, and removes it only if "shared" was set, which
      // happens further down.
      if (stat("/dev/shm", &shm) != 0 || shm.st_dev == entry_of(dir.path()).st_dev ||
          entry_of("/dev/shm/.Trash-" + uid).st_ino != 0) {
        GTEST_SKIP() << "no file system of its own to try";
      }
      shared = std::make_unique<test_support::ScratchDir>("/dev/shm");
      top = "/dev/shm";
      work = shared->path();
    }
    // Makes "sub" on the fresh tmpfs. On /dev/shm the folder exists already and the call changes
    // nothing, so its result is not looked at.
    mkdir(work.c_str(), 0755);
    std::ofstream(work + "/x.txt", std::ios::binary) << "on the other file system";
    const struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
    utimensat(AT_FDCWD, (work + "/x.txt").c_str(), times, 0);
  }
  void TearDown() override {
    // Has to happen here, before the scratch folder is destroyed with the other members.
    // MNT_DETACH takes the mount out of the tree even if something still uses it.
    if (mounted) umount2((dir / "mnt").c_str(), MNT_DETACH);
    if (shared) test_support::remove_tree("/dev/shm/.Trash-" + uid);
  }
  // True only for the test's own tmpfs. The tests that rearrange the trash folders at the mount
  // point skip without it, so they leave a shared /dev/shm alone.
  bool mounted = false;
  std::unique_ptr<test_support::ScratchDir> shared;
  // The mount point, where the trash folders belong; "work" is the folder below it that holds
  // x.txt.
  std::string top;
  std::string work;
};

TEST_F(OtherFileSystemTest, AFileGoesIntoItsMountPointsOwnTrashWithARelativePath) {
  TrashEntry entry;
  ASSERT_EQ(trash_file(work + "/x.txt", entry), TrashResult::done);
  const std::string own = top + "/.Trash-" + uid;
  EXPECT_EQ(entry.trash, own);
  EXPECT_EQ(file_text(own + "/files/x.txt"), "on the other file system");
  EXPECT_EQ(entry_of(own).st_mode & 07777, 0700u);
  const std::string info = file_text(own + "/info/x.txt.trashinfo");
  // The path is relative to the mount point: on the tmpfs the line reads "Path=sub/x.txt".
  EXPECT_TRUE(std::regex_match(info, std::regex("\\[Trash Info\\]\nPath=" +
                                                work.substr(top.size() + 1) + "/x\\.txt\n"
                                                "DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:"
                                                "\\d\\d:\\d\\d\n")))
      << info;
  EXPECT_FALSE(dir.exists("home/.local/share/Trash")) << "nothing is copied to the home";
  std::vector<TrashEntry> listed;
  ASSERT_EQ(list_trash(entry.trash, listed), 0);
  ASSERT_EQ(listed.size(), 1u);
  // The listing has to put the mount point back in front of the relative path.
  EXPECT_EQ(listed[0].original, work + "/x.txt");
  if (desktop_tools_here()) {
    const std::string output = shell_output("trash-list");
    EXPECT_NE(output.find(work + "/x.txt"), std::string::npos) << output;
  }
  ASSERT_EQ(restore_trashed(entry, work + "/x.txt"), TrashResult::done);
  // The time set in SetUp must survive the move into the trash and the move back.
  EXPECT_EQ(entry_of(work + "/x.txt").st_mtim.tv_sec, 1500000000);
}

TEST_F(OtherFileSystemTest, TheSharedTrashIsUsedOnlyWhenStickyAndNoLink) {
  if (!mounted) GTEST_SKIP() << "needs a mount point of the test's own";
  const struct {
    const char* setup;  // how ".Trash" is made
    bool shared;        // the file goes to ".Trash/$uid"
  } cases[] = {{"sticky", true}, {"not sticky", false}, {"link to sticky", false},
               {"a file", false}};
  for (const auto& c : cases) {
    const std::string setup = c.setup;
    test_support::remove_tree(top + "/.Trash");
    test_support::remove_tree(top + "/.Trash-" + uid);
    test_support::remove_tree(top + "/real");
    trash_forget();
    if (setup == "sticky" || setup == "not sticky") {
      ASSERT_EQ(mkdir((top + "/.Trash").c_str(), 0777), 0);
      // The mode given to mkdir is reduced by the umask, for example from 0777 to 0755, so chmod
      // sets the exact bits. The leading 1 is the sticky bit, the only difference between the
      // first two cases.
      chmod((top + "/.Trash").c_str(), setup == "sticky" ? 01777 : 0777);
    } else if (setup == "link to sticky") {
      ASSERT_EQ(mkdir((top + "/real").c_str(), 0777), 0);
      chmod((top + "/real").c_str(), 01777);
      ASSERT_EQ(symlink("real", (top + "/.Trash").c_str()), 0);
    } else {
      dir.write("mnt/.Trash", "not a folder");
    }
    // The file holds the name of its case, so the check below cannot pass on a file from an
    // earlier round.
    dir.write("mnt/sub/y.txt", setup);
    TrashEntry entry;
    ASSERT_EQ(trash_file(top + "/sub/y.txt", entry), TrashResult::done) << setup;
    // For user 0 this is ".Trash/0" in the sticky case and ".Trash-0" in the other three, where
    // the shared folder is passed over without making trash_file fail.
    EXPECT_EQ(entry.trash, c.shared ? top + "/.Trash/" + uid : top + "/.Trash-" + uid) << setup;
    EXPECT_EQ(dir.read(entry.trash.substr(dir.path().size() + 1) + "/files/y.txt"), setup);
    if (setup == "link to sticky") {
      EXPECT_FALSE(dir.exists("mnt/real/" + uid));
    }
  }
}

TEST_F(OtherFileSystemTest, WhereNoTrashCanBeMadeTheFileStays) {
  if (!mounted) GTEST_SKIP() << "needs a mount point of the test's own";
  const std::string setups[] = {"a file", "a link to a folder"};
  for (const std::string& setup : setups) {
    test_support::remove_tree(top + "/.Trash-" + uid);
    trash_forget();
    if (setup == "a file") {
      dir.write("mnt/.Trash-" + uid, "in the way");
    } else {
      dir.mkdir("mnt/decoy");
      ASSERT_EQ(symlink("decoy", (top + "/.Trash-" + uid).c_str()), 0);
    }
    TrashEntry entry;
    // Both rounds use the same x.txt from SetUp, which works only because a refused call leaves it
    // in place.
    EXPECT_EQ(trash_file(top + "/sub/x.txt", entry), TrashResult::no_trash) << setup;
    EXPECT_EQ(dir.read("mnt/sub/x.txt"), "on the other file system");
    EXPECT_FALSE(dir.exists("home/.local/share/Trash/files/x.txt"));
  }
  // The decoy from the second round is still there, and nothing may have been created in it
  // through the link.
  EXPECT_EQ(shell_output("ls -A " + shell_quoted(top + "/decoy")), "");
}

}  // namespace
}  // namespace fcore
