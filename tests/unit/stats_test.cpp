/*
 * Checks the figures reported after a run: the summary line, the disk usage line, the counting of
 * files and clusters, the measuring of a drive, and the fields in front of a listed name. The
 * summary is written to a temporary file and compared as a whole string, so spacing, plurals and
 * number marks all count. Counts travel in a RunStats, but the net growth is a global that the
 * helper sets and puts back.
 */
#include "core/frame/stats.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace fcore {
namespace {

// What `write_statistics` writes for `stats` (and the run-wide net growth).
std::string statistics_text(const RunStats& stats, int64_t growth, const char* word = "listed",
                            const char* pattern = "*.TXT") {
  // The growth is a global shared with the other tests in the process, so the old value is
  // restored as soon as the text is written.
  const int64_t saved = net_growth;
  net_growth = growth;
  std::FILE* file = std::tmpfile();
  write_statistics(word, file, stats, pattern);
  net_growth = saved;
  // After writing, the stream's position is the length of the text, so it has to be taken before
  // the rewind.
  std::string text(static_cast<size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  const size_t got = std::fread(text.data(), 1, text.size(), file);
  std::fclose(file);
  text.resize(got);
  return text;
}

RunStats make_stats(uint64_t files, uint64_t directories, uint64_t bytes, uint64_t clusters = 0,
                    uint64_t cluster_bytes = 0) {
  RunStats stats;
  stats.files = files;
  stats.directories = directories;
  stats.bytes = bytes;
  stats.clusters = clusters;
  stats.cluster_bytes = cluster_bytes;
  return stats;
}

TEST(Statistics, CountLineAndPlurals) {
  // Thousands are marked with dots. The growth in brackets is left out when zero and otherwise
  // carries its sign; +1 is "byte", but -1 is "bytes". With no files the line names the pattern
  // instead, even when directories were counted.
  struct Case {
    RunStats stats;
    int64_t growth;
    const char* text;
  } cases[] = {
      {make_stats(1, 0, 1), 0, "1 file and 0 directories with 1 byte listed\n"},
      {make_stats(3, 1, 12345), 12345,
       "3 files and 1 directory with 12.345 bytes (+12.345 bytes) listed\n"},
      {make_stats(2, 2, 0), 0, "2 files and 2 directories with 0 bytes listed\n"},
      {make_stats(1, 0, 7), 1, "1 file and 0 directories with 7 bytes (+1 byte) listed\n"},
      {make_stats(1, 0, 7), -1, "1 file and 0 directories with 7 bytes (-1 bytes) listed\n"},
      {make_stats(4, 0, 4294967295u), -1234567,
       "4 files and 0 directories with 4.294.967.295 bytes (-1.234.567 bytes) listed\n"},
      {make_stats(0, 5, 0), 0, "No files like '*.TXT' listed\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(statistics_text(c.stats, c.growth), c.text);
}

TEST(Statistics, DiskUsageLine) {
  // 1 byte of 4096 allocated is 0.024 percent, shown as 0,02 with a decimal comma and padded to
  // the width of 87,53.
  EXPECT_EQ(statistics_text(make_stats(1, 0, 1, 1, 4096), 0),
            "1 file and 0 directories with 1 byte listed\n"
            "disk usage:  0,02%, cluster size: 4.096 bytes\n");
  // Ten clusters of 1000 bytes hold 8753 bytes, which is 87,53 percent.
  EXPECT_EQ(statistics_text(make_stats(2, 0, 8753, 10, 1000), 0, "moved"),
            "2 files and 0 directories with 8.753 bytes moved\n"
            "disk usage: 87,53%, cluster size: 1.000 bytes\n");
  EXPECT_EQ(statistics_text(make_stats(1, 0, 4096, 1, 4096), 0),
            "1 file and 0 directories with 4.096 bytes listed\n"
            "disk usage: 100,00%, cluster size: 4.096 bytes\n");
  // Measured, but nothing counted: no usage line.
  EXPECT_EQ(statistics_text(make_stats(0, 0, 0, 0, 4096), 0, "moved", "A.B"),
            "No files like 'A.B' moved\n");
  // Files counted before any cluster size was known.
  EXPECT_EQ(statistics_text(make_stats(1, 0, 10, 0, 4096), 0),
            "1 file and 0 directories with 10 bytes listed\n");
}

TEST(Statistics, NoFilesLineShowsThePatternsExactBytesOffATerminal) {
  // The temporary file is no terminal, so the byte C4 and the control byte 01 must come through
  // unchanged.
  EXPECT_EQ(statistics_text(make_stats(0, 0, 0), 0, "listed", "\xC4rger*.t\x01x"),
            "No files like '\xC4rger*.t\x01x' listed\n");
}

TEST(Statistics, AddingFilesCountsClustersOnlyWithAKnownSize) {
  RunStats stats;
  stats.cluster_bytes = 4096;
  stats.files = 9;
  // Clearing resets the counts but keeps the cluster size, which the calls below need.
  stats_clear(stats);
  EXPECT_EQ(stats.cluster_bytes, 4096u);
  EXPECT_EQ(stats.files, 0u);
  stats_add_file(0, stats);     // empty: no bytes, no cluster
  stats_add_file(1, stats);     // 1 cluster
  stats_add_file(4096, stats);  // 1 cluster
  stats_add_file(4097, stats);  // 2 clusters
  EXPECT_EQ(stats.files, 4u);
  // 0 + 1 + 4096 + 4097 bytes. The clusters are 0 + 1 + 1 + 2, since each file is rounded up by
  // itself.
  EXPECT_EQ(stats.bytes, 8194u);
  EXPECT_EQ(stats.clusters, 4u);
  stats.cluster_bytes = 0;
  // With the cluster size unknown, the file and its 100 bytes are still counted, but the clusters
  // stay at 4.
  stats_add_file(100, stats);
  EXPECT_EQ(stats.files, 5u);
  EXPECT_EQ(stats.bytes, 8294u);
  EXPECT_EQ(stats.clusters, 4u);
}

TEST(Statistics, MeasuresTheDriveOfADirectoryStillToBeMade) {
  const std::string temp = std::filesystem::temp_directory_path().string();
  struct statvfs figures;
  ASSERT_EQ(statvfs(temp.c_str(), &figures), 0);
  RunStats stats;
  // Neither directory exists, so the figures have to come from the nearest one that does, the
  // temporary directory.
  EXPECT_EQ(measure_cluster(temp + "/no-such-dir/below/", stats), 0);
  EXPECT_EQ(stats.cluster_bytes, figures.f_frsize);
  // statvfs counts f_blocks in units of f_frsize; dividing by 1024 gives the kilobytes.
  EXPECT_EQ(drive_total_kb(temp + "/no-such-dir/"),
            static_cast<uint64_t>(figures.f_blocks) * figures.f_frsize / 1024);
  // Only checked to be above zero, because other processes can change the free space between two
  // calls.
  EXPECT_GT(drive_free_kb(temp), 0u);
}

class ListingFields : public ::testing::Test {
 protected:
  // The time texts depend on the zone; these cases are written for UTC.
  void SetUp() override {
    // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
    if (const char* zone = std::getenv("TZ")) saved_zone = zone;
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed TZ; TearDown calls it again after restoring the
    // variable.
    tzset();
  }
  void TearDown() override {
    // An empty string stands for a variable that was not set, so TZ is removed again and not left
    // as UTC.
    if (saved_zone.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", saved_zone.c_str(), 1);
    }
    tzset();
  }
  std::string saved_zone;
};

TEST_F(ListingFields, FieldsFollowTheFlags) {
  FileEntry file;
  file.attributes = attr_archive;
  file.size = 1234;
  file.write_time = 952956309;  // Monday 13 March 2000, 14:05:09 UTC
  FileEntry directory;
  directory.attributes = attr_directory;
  directory.size = 4096;  // never shown for a directory
  directory.write_time = 952956309;
  FileEntry empty;
  empty.attributes = attr_archive;
  empty.write_time = 952956309;

  OptionSet no_cluster;
  OptionSet cluster_4096;
  // The usage field needs this size; with the options above, which leave it at its default, USAGE
  // adds nothing.
  cluster_4096.cluster_size = 4096;

  // The fields come in a fixed order, whatever the flags: date, size, letters, percentage, each
  // with a blank behind it. The letters appear only when TALK and JABBER are both set along with
  // ATTRIBS. For usage, 1234 bytes in one cluster of 4096 give 30 percent, and an empty file gives
  // 0 without a division by its zero clusters.
  struct Case {
    const FileEntry* entry;
    uint32_t flags;
    const OptionSet* options;
    const char* fields;
  } cases[] = {
      {&file, 0, &no_cluster, ""},
      {&file, CONFIRM | ATTRIBS, &cluster_4096, ""},
      {&file, TALK, &no_cluster, "         1.234 "},
      {&directory, TALK, &no_cluster, "directory      "},
      {&file, JABBER, &no_cluster, "Mo, 13.03.2000, 14:05:09 "},
      {&file, TALK | JABBER, &no_cluster, "Mo, 13.03.2000, 14:05:09          1.234 "},
      {&file, TALK | JABBER | ATTRIBS, &no_cluster,
       "Mo, 13.03.2000, 14:05:09          1.234 AC E   NO RS  W   "},
      {&directory, TALK | JABBER | ATTRIBS, &no_cluster,
       "Mo, 13.03.2000, 14:05:09 directory       CDE    OPRS  W   "},
      {&file, TALK | ATTRIBS, &no_cluster, "         1.234 "},
      {&file, USAGE, &no_cluster, ""},
      {&file, USAGE, &cluster_4096, " 30% "},
      {&empty, USAGE, &cluster_4096, "  0% "},
      {&file, TALK | USAGE, &cluster_4096, "         1.234  30% "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listing_fields(*c.entry, c.flags, *c.options), c.fields) << "flags " << c.flags;
  }
  FileEntry full;
  full.size = 8192;
  EXPECT_EQ(listing_fields(full, USAGE, cluster_4096), "100% ");
  full.size = 8193;  // three clusters allocated
  // 8193 of 12288 allocated bytes are 66.67 percent; the fraction is cut off, not rounded up to
  // 67.
  EXPECT_EQ(listing_fields(full, USAGE, cluster_4096), " 66% ");
}

}  // namespace
}  // namespace fcore
