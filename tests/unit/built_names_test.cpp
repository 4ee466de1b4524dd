#include "core/frame/built_names.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch_dir.h"

namespace fcore {
namespace {

class BuiltNamesTest : public ::testing::Test {
 protected:
  test_support::ScratchDir dir;
  BuiltNames names;

  std::optional<std::string_view> find(const std::string& directory, const std::string& name) {
    return names.find(directory + name, directory.size());
  }
  void add(const std::string& directory, const std::string& name, const std::string& note = "") {
    names.add(directory + name, directory.size(), note);
  }
};

TEST_F(BuiltNamesTest, ANameIsOneNameInOneDirectoryHoweverTheDirectoryIsSpelt) {
  dir.mkdir("a");
  dir.mkdir("b");
  add(dir / "a/", "x.txt", "src/first");
  // The same directory through other texts.
  for (const std::string& spelling : {dir / "a/", dir / "a//", dir / "b/../a/", dir / "./a/"}) {
    ASSERT_TRUE(find(spelling, "x.txt").has_value()) << spelling;
    EXPECT_EQ(*find(spelling, "x.txt"), "src/first");
  }
  // Another directory, another name, a name differing in case, a missing directory.
  EXPECT_FALSE(find(dir / "b/", "x.txt").has_value());
  EXPECT_FALSE(find(dir / "a/", "y.txt").has_value());
  EXPECT_FALSE(find(dir / "a/", "X.txt").has_value());
  EXPECT_FALSE(find(dir / "a/", "x.txt.").has_value());
  EXPECT_FALSE(find(dir / "missing/", "x.txt").has_value());
  // A name kept again keeps its first note.
  add(dir / "a/", "x.txt", "src/second");
  EXPECT_EQ(*find(dir / "a/", "x.txt"), "src/first");
  EXPECT_EQ(names.size(), 1u);
  // A name in a directory whose status cannot be read is kept by the directory's spelling.
  add(dir / "missing/", "x.txt", "src/third");
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(*find(dir / "missing/", "x.txt"), "src/third");
  EXPECT_FALSE(find(dir / "missing/", "y.txt").has_value());
}

// The first file moved into a directory the move makes: the directory is looked for before
// it is there, and found by another spelling once it is.
TEST_F(BuiltNamesTest, ADirectoryMadeDuringTheRunIsReadOnceItIsThere) {
  EXPECT_FALSE(find(dir / "made/", "x.txt").has_value());
  dir.mkdir("made");
  add(dir / "made/", "x.txt");
  EXPECT_TRUE(find(dir / "./made/", "x.txt").has_value());
  EXPECT_TRUE(find(dir / "made/", "x.txt").has_value());
}

// A register told that no directory is made reads a missing one once: what it keeps there
// is known by that spelling alone, even once the directory is there.
TEST_F(BuiltNamesTest, ARegisterForATreeThatStaysReadsAMissingDirectoryOnce) {
  names.read_each_directory_once();
  add(dir / "later/", "x.txt");
  dir.mkdir("later");
  EXPECT_TRUE(find(dir / "later/", "x.txt").has_value());
  EXPECT_FALSE(find(dir / "./later/", "x.txt").has_value());
  // A directory there from the start is known by its identity as usual.
  dir.mkdir("there");
  add(dir / "there/", "x.txt");
  EXPECT_TRUE(find(dir / "./there/", "x.txt").has_value());
}

TEST_F(BuiltNamesTest, TheCurrentDirectoryIsTheDirectoryOfABareName) {
  const test_support::CurrentDirectory here(dir.path());
  add("", "bare.txt");
  EXPECT_TRUE(find("./", "bare.txt").has_value());
  EXPECT_TRUE(find(dir.path() + "/", "bare.txt").has_value());
}

TEST_F(BuiltNamesTest, KeepsManyNamesInManyDirectories) {
  constexpr int directories = 20;
  constexpr int per_directory = 3000;  // the table grows many times, the blocks fill
  for (int d = 0; d < directories; ++d) dir.mkdir("d" + std::to_string(d));
  for (int d = 0; d < directories; ++d) {
    for (int i = 0; i < per_directory; ++i) {
      const std::string note = i % 7 == 0 ? std::string(300, static_cast<char>('a' + d)) : "";
      add(dir / ("d" + std::to_string(d) + "/"), "file" + std::to_string(i) + ".txt", note);
    }
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(directories * per_directory));
  for (int d = 0; d < directories; ++d) {
    const std::string directory = dir / ("d" + std::to_string(d) + "/");
    for (int i = 0; i < per_directory; ++i) {
      const auto found = find(directory, "file" + std::to_string(i) + ".txt");
      ASSERT_TRUE(found.has_value()) << d << " " << i;
      EXPECT_EQ(found->size(), i % 7 == 0 ? 300u : 0u);
    }
    EXPECT_FALSE(find(directory, "file" + std::to_string(per_directory) + ".txt").has_value());
  }
  EXPECT_GT(names.bytes_held(), 0u);
  names.clear();
  EXPECT_EQ(names.size(), 0u);
  EXPECT_FALSE(find(dir / "d0/", "file0.txt").has_value());
}

}  // namespace
}  // namespace fcore
