/*
 * Checks how a path is split into drive, directory, name and extension, joined again, and searched
 * for the last of a set of characters. One table, split_cases, feeds two tests, the split itself
 * and the join that must give the path back, so a new row is tested both ways. Other tests cover
 * cleared and null outputs, parts over their limits and UTF-8 characters at a cut. The limits live
 * in the global path_limits, which one fixture lowers and puts back.
 */
#include "core/select/path.h"

#include <gtest/gtest.h>

#include <string>

namespace fcore {
namespace {

struct Parts {
  std::string drive, directory, name, extension;
  // Zero by default, so a table row names a status only when it expects one.
  unsigned status = 0;
  bool operator==(const Parts&) const = default;
};

// GoogleTest prints a failed comparison through this operator; without it the parts would show as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const Parts& p) {
  return out << "[" << p.drive << "|" << p.directory << "|" << p.name << "|" << p.extension
             << "] status " << p.status;
}

Parts split(std::string_view path) {
  Parts p;
  p.status = split_path(path, &p.drive, &p.directory, &p.name, &p.extension);
  return p;
}

struct SplitCase {
  const char* path;
  Parts parts;
  const char* kept_name;  // name with the extension kept
};

// The dot stays with the extension, and the last dot decides: a.b.c gives a.b and .c. The names .
// and .. are kept whole. A server without a share is no drive, so its slashes go to the directory,
// srv goes to the name, and the status says so.
const SplitCase split_cases[] = {
    {"C:\\DIR\\SUB\\FILE.TXT", {"C:", "\\DIR\\SUB\\", "FILE", ".TXT"}, "FILE.TXT"},
    {"a.b.c", {"", "", "a.b", ".c"}, "a.b.c"},
    {".bak", {"", "", "", ".bak"}, ".bak"},
    {"DIR\\..", {"", "DIR\\", "..", ""}, ".."},
    {".", {"", "", ".", ""}, "."},
    {"..", {"", "", "..", ""}, ".."},
    {"x/.", {"", "x/", ".", ""}, "."},
    {"C:FILE", {"C:", "", "FILE", ""}, "FILE"},
    {"C:\\DIR\\", {"C:", "\\DIR\\", "", ""}, ""},
    {"c:", {"c:", "", "", ""}, ""},
    {"\\\\srv\\share\\dir\\f.x", {"\\\\srv\\share", "\\dir\\", "f", ".x"}, "f.x"},
    {"//srv/share/dir/f.x", {"//srv/share", "/dir/", "f", ".x"}, "f.x"},
    {"\\\\srv\\share", {"\\\\srv\\share", "", "", ""}, ""},
    {"\\\\srv", {"", "\\\\", "srv", "", split_lone_server}, "srv"},
    {"/x/y.z/w", {"", "/x/y.z/", "w", ""}, "w"},
    {"/x\\y/w.tar.gz", {"", "/x\\y/", "w.tar", ".gz"}, "w.tar.gz"},
    {"", {"", "", "", ""}, ""},
    // Only a letter and a colon at the start make a drive; any other colon is in a name.
    {"./a:b", {"", "./", "a:b", ""}, "a:b"},
    {"dir/C:x.txt", {"", "dir/", "C:x", ".txt"}, "C:x.txt"},
    {"ab:c", {"", "", "ab:c", ""}, "ab:c"},
    {"1:x", {"", "", "1:x", ""}, "1:x"},
    {"\\\\srv\\sh:are\\d\\f", {"\\\\srv\\sh:are", "\\d\\", "f", ""}, "f"},
    {"/m\xC3\xBC/\xC3\x84rger.t\xC3\xA4t", {"", "/m\xC3\xBC/", "\xC3\x84rger", ".t\xC3\xA4t"},
     "\xC3\x84rger.t\xC3\xA4t"},
};

TEST(SplitPath, Examples) {
  for (const SplitCase& c : split_cases) {
    EXPECT_EQ(split(c.path), c.parts) << c.path;

    Parts kept;
    // A marker value: with keep_extension the call must leave this output alone and not even clear
    // it.
    kept.extension = "untouched";
    kept.status = split_path(c.path, &kept.drive, &kept.directory, &kept.name, &kept.extension,
                             SplitMode::keep_extension);
    Parts expected = c.parts;
    expected.name = c.kept_name;
    expected.extension = "untouched";
    EXPECT_EQ(kept, expected) << c.path << " keeping the extension";
  }
}

TEST(SplitPath, JoinGivesPathBack) {
  for (const SplitCase& c : split_cases) {
    const Parts& p = c.parts;
    std::string path = c.path;
    // In network form the separator after the share name comes back as "/", and a bare
    // share gains one.
    const bool network = p.drive.size() > 2 && (p.drive[1] == '\\' || p.drive[1] == '/');
    // In \\srv\share\dir\f.x the first separator of the directory is skipped and a slash put in
    // its place, giving \\srv\share/dir\f.x; a bare share has nothing to skip.
    if (network) {
      const size_t skip = p.directory.empty() ? 0 : 1;
      path = p.drive + "/" + path.substr(p.drive.size() + skip);
    }
    EXPECT_EQ(join_path(p.drive, p.directory, p.name, p.extension), path) << c.path;
  }
}

TEST(SplitPath, OutputsClearedAndOptional) {
  // Starts from old text to show that parts the path lacks are emptied, not left as they were.
  std::string drive = "old", directory = "old", name = "old", extension = "old";
  EXPECT_EQ(split_path("plain", &drive, &directory, &name, &extension), 0u);
  EXPECT_EQ(drive, "");
  EXPECT_EQ(directory, "");
  EXPECT_EQ(name, "plain");
  EXPECT_EQ(extension, "");

  name = "old";
  EXPECT_EQ(split_path("C:\\d\\f.x", nullptr, nullptr, &name, nullptr), 0u);
  EXPECT_EQ(name, "f");
  EXPECT_EQ(split_path("\\\\srv", nullptr, nullptr, nullptr, nullptr), split_lone_server);
}

TEST(SplitPath, LongPartsAreCutAndMarked) {
  const std::string long_name(300, 'n');
  const std::string long_extension = "." + std::string(300, 'e');
  Parts p = split("d/" + long_name + long_extension);
  EXPECT_EQ(p.status, split_name_cut | split_extension_cut);
  EXPECT_EQ(p.directory, "d/");
  EXPECT_EQ(p.name, std::string(name_max, 'n'));
  // The dot counts toward the limit, so one fewer e than name_max remains.
  EXPECT_EQ(p.extension, long_extension.substr(0, name_max));

  std::string name;
  // The whole last component, dot included, is measured as a name here, so only the name bit is
  // set.
  EXPECT_EQ(split_path(long_name + long_extension, nullptr, nullptr, &name, nullptr,
                       SplitMode::keep_extension),
            split_name_cut);
  EXPECT_EQ(name, std::string(name_max, 'n'));

  // The longest legal name and path pass whole.
  p = split(std::string(name_max, 'n'));
  EXPECT_EQ(p.status, 0u);
  EXPECT_EQ(p.name.size(), name_max);
  // Two slashes and path_max - 2 letters make exactly path_max bytes.
  const std::string longest_directory = "/" + std::string(path_max - 2, 'd') + "/";
  p = split(longest_directory + "f");
  EXPECT_EQ(p.status, 0u);
  EXPECT_EQ(p.directory, longest_directory);

  // The scan goes on after a cut part, so the later parts come out whole.
  const std::string long_directory = "/" + std::string(5000, 'd') + "/";
  p = split(long_directory + "f.x");
  EXPECT_EQ(p.status, split_directory_cut);
  EXPECT_EQ(p.directory, long_directory.substr(0, path_max));
  EXPECT_EQ(p.name, "f");
  EXPECT_EQ(p.extension, ".x");

  // A drive is held to name_max, as a name is, not to path_max.
  const std::string long_drive = "//" + std::string(300, 's') + "/share";
  p = split(long_drive + "/dir/f");
  EXPECT_EQ(p.status, split_drive_cut);
  EXPECT_EQ(p.drive, long_drive.substr(0, name_max));
  EXPECT_EQ(p.directory, "/dir/");
  EXPECT_EQ(p.name, "f");
}

TEST(SplitPath, CutKeepsWholeCharacters) {
  // 200 two-byte characters: 255 bytes would end inside the 128th.
  std::string umlauts;
  for (int i = 0; i < 200; ++i) umlauts += "\xC3\xA4";
  Parts p = split(umlauts + ".txt");
  EXPECT_EQ(p.status, split_name_cut);
  EXPECT_EQ(p.name.size(), 254u);
  EXPECT_EQ(p.name, umlauts.substr(0, 254));
  EXPECT_EQ(p.extension, ".txt");

  // A stray byte is a character of its own and may end the cut part.
  p = split(std::string(254, 'n') + "\xC3\xC3\xA4");
  EXPECT_EQ(p.status, split_name_cut);
  EXPECT_EQ(p.name, std::string(254, 'n') + "\xC3");
}

class LoweredLimits : public testing::Test {
 protected:
  void TearDown() override { path_limits = saved_; }

 private:
  // Copied when the fixture is built, before the test body changes anything; without the restore,
  // later tests in the process would split with the small limits.
  PathLimits saved_ = path_limits;
};

TEST_F(LoweredLimits, LimitsAreProcessWide) {
  // Each limit is one more than the bytes kept: 5 leaves ghij, 3 leaves .m and 4 leaves /ab.
  path_limits.name = 5;
  path_limits.extension = 3;
  path_limits.directory = 4;
  Parts p = split("/abc/def/ghijkl.mnop");
  EXPECT_EQ(p.status, split_name_cut | split_extension_cut | split_directory_cut);
  EXPECT_EQ(p.directory, "/ab");
  EXPECT_EQ(p.name, "ghij");
  EXPECT_EQ(p.extension, ".m");
}

// Where they are missing, C gains a colon, DIR a trailing slash and TXT a dot. After a network
// drive a slash replaces the first separator of the directory, so //srv/sh/ and /d give
// //srv/sh//d/.
TEST(JoinPath, Examples) {
  struct Case {
    const char* drive;
    const char* directory;
    const char* name;
    const char* extension;
    const char* path;
  } cases[] = {
      {"C", "DIR", "F", "TXT", "C:DIR/F.TXT"},
      {"C:", "\\DIR\\", "F", ".TXT", "C:\\DIR\\F.TXT"},
      {"\\\\srv\\sh", "\\d\\", "f", "", "\\\\srv\\sh/d\\f"},
      {"//srv/sh", "d", "f", "", "//srv/sh/d/f"},
      {"//srv/sh/", "/d", "", "", "//srv/sh//d/"},
      {"", "", "f", ".x", "f.x"},
      {"", "", "", "", ""},
      {"", "dir", "", "", "dir/"},
      {"", "/", "a", "", "/a"},
      {"", "", "", "txt", ".txt"},
      {"C:", "", "", "", "C:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(join_path(c.drive, c.directory, c.name, c.extension), c.path)
        << c.drive << "|" << c.directory << "|" << c.name << "|" << c.extension;
  }
}

TEST(FindLastOf, Characters) {
  EXPECT_EQ(find_last_of("a/b\\c", "/\\"), 3u);
  EXPECT_EQ(find_last_of("a/b/c", "\\"), no_position);
  EXPECT_EQ(find_last_of("", "/"), no_position);
  EXPECT_EQ(find_last_of("a/b", ""), no_position);
  // The result is the byte offset where the character starts: x, two bytes, y, then 4.
  EXPECT_EQ(find_last_of("x\xC3\xA4y\xC3\xA4", "\xC3\xA4"), 4u);
  // A stray lead byte is not the character it would begin, nor the other way round.
  EXPECT_EQ(find_last_of("\xC3\xA4.\xC3", "\xC3"), 3u);
  EXPECT_EQ(find_last_of("\xC3\xA4.", "\xC3"), no_position);
}

}  // namespace
}  // namespace fcore
