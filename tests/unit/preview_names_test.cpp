#include "core/frame/preview_names.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch_dir.h"

namespace fcore {
namespace {

class PreviewNamesTest : public ::testing::Test {
 protected:
  test_support::ScratchDir dir;
  PreviewNames names;

  PreviewNames::Met find(const std::string& directory, const std::string& name) {
    return names.find(directory + name, directory.size());
  }
};

FileEntry entry_of(uint64_t size, uint32_t attributes) {
  FileEntry entry;
  entry.size = size;
  entry.write_time = 1600000000;
  entry.attributes = attributes;
  entry.name = "source.txt";
  return entry;
}

// A name goes through the states a run leaves it in, each spelling of its directory meeting
// the same name; the last thing done to it counts.
TEST_F(PreviewNamesTest, ANameHoldsWhatTheRunDidToItLast) {
  dir.mkdir("a");
  const std::string a = dir / "a/";
  EXPECT_FALSE(find(a, "x.txt").touched);

  names.take_away(dir / "a/x.txt", a.size());
  for (const std::string& spelling : {a, dir / "./a/", dir / "a/../a/"}) {
    const PreviewNames::Met met = find(spelling, "x.txt");
    EXPECT_TRUE(met.touched) << spelling;
    EXPECT_FALSE(met.built.has_value()) << spelling;
  }
  EXPECT_FALSE(find(a, "X.txt").touched);
  EXPECT_FALSE(find(dir / "", "x.txt").touched);

  names.build(dir / "a/x.txt", a.size(), entry_of(7, attr_read_only));
  const PreviewNames::Met built = find(dir / "./a/", "x.txt");
  ASSERT_TRUE(built.built.has_value());
  EXPECT_EQ(built.built->size, 7u);
  EXPECT_EQ(built.built->write_time, 1600000000);
  EXPECT_EQ(built.built->attributes, attr_read_only);
  EXPECT_EQ(built.built->name, "");  // the name is the one it is found under
  EXPECT_EQ(built.built->links, 1u);

  // Built again by a later source, then taken away again.
  names.build(dir / "a/x.txt", a.size(), entry_of(3, 0));
  EXPECT_EQ(find(a, "x.txt").built->size, 3u);
  names.take_away(dir / "a/x.txt", a.size());
  EXPECT_FALSE(find(a, "x.txt").built.has_value());
  EXPECT_TRUE(find(a, "x.txt").touched);

  // A directory that does not exist yet is known by its spelling.
  names.build(dir / "new/y.txt", (dir / "new/").size(), entry_of(1, 0));
  EXPECT_TRUE(find(dir / "new/", "y.txt").built.has_value());

  names.clear();
  EXPECT_FALSE(find(a, "x.txt").touched);
  EXPECT_FALSE(find(dir / "new/", "y.txt").touched);
}

}  // namespace
}  // namespace fcore
