#include "core/frame/transfer_argument.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/platform/real_location.h"
#include "tests/support/scratch_dir.h"

namespace fcore {
namespace {

namespace fs = std::filesystem;

TEST(RecursionByText, DestinationBelowTheSourceDirectoryText) {
  struct Case {
    const char* source;
    const char* dest;
    bool refused;
  } cases[] = {
      {"C:/DATA/", "C:/DATA/OLD/", true},
      {"DATA/", "DATA/OLD/", true},
      {"photos/", "Photos/backup/", false},  // names differing in case are other directories
      {"DATA/", "DATa/OLD/", false},
      {"C:/DATA/", "c:/DATA/OLD/", true},    // drive letters name one tree, whatever the case
      {"/DATA/", "C:/DATA/OLD/", false},     // different drive texts
      {"C:/DATA/", "D:/DATA/OLD/", false},
      {"", "OLD/", false},                   // the current directory never matches
      {"DATA/", "DATA/", false},             // the same directory is no recursion
      {"DATA/OLD/", "DATA/", false},
      {"DATA/", "DATA2/", false},
      {"C:\\DATA\\", "C:\\DATA\\OLD\\", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recursion_by_text(c.source, c.dest), c.refused) << c.source << " -> " << c.dest;
  }
}

class RealLocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(scratch + "/src/sub");
    fs::create_directories(scratch + "/other");
    fs::create_directory_symlink(scratch + "/src/sub", scratch + "/link");
  }
  test_support::ScratchDir dir;
  // Without links: what the real location of each path starts with.
  const std::string scratch = fs::canonical(dir.path()).string();
  const test_support::CurrentDirectory here{scratch};
};

TEST_F(RealLocationTest, ResolvesTheExistingPartAndAppendsTheRest) {
  struct Case {
    std::string path;
    std::string location;
  } cases[] = {
      {"", scratch},
      {".", scratch},
      {"src/", scratch + "/src"},
      {"link/", scratch + "/src/sub"},
      {"link/new/deeper/", scratch + "/src/sub/new/deeper"},
      {"new/./x/../y", scratch + "/new/y"},
      {"C:" + scratch + "/src/sub/", scratch + "/src/sub"},
      {"/", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(real_location(c.path), c.location) << c.path;
}

TEST_F(RealLocationTest, DestinationInsideTheSourceByRealLocation) {
  struct Case {
    const char* source;
    std::string dest;
    bool refused;
  } cases[] = {
      {"", "sub/", true},  // "." into a directory still to be made below it
      {"./", "src/", true},
      {"src/", "link/", true},            // a link that leads into the source
      {"src/", scratch + "/src/sub/x/", true},
      {"src/", "src/", false},
      {"src/", "other/", false},
      {"src/sub/", "src/", false},
      {"src/", "srcx/", false},           // a longer name is not inside
      {"/", "src/", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recursion_by_location(c.source, c.dest), c.refused) << c.source << " -> " << c.dest;
  }
}

}  // namespace
}  // namespace fcore
