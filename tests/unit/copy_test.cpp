/*
 * Checks that a copy carries over content, times and permission bits, and that a failed copy
 * leaves an old destination as it was and no new one behind. Most tests call copy_file on real
 * files named relative to the current directory; others go a level lower and hand open files to
 * copy_short_source or transfer_pieces. Faults come from the system where possible: a file size
 * limit in a child process, kernel files whose reported size differs from their content, a second
 * file system under /dev/shm. The buffer test instead passes in an allocator that logs requests
 * and refuses large ones through globals set anew for each case.
 */
#include "core/fileops/copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/fcore.h"
#include "tests/unit/fileops_fixture.h"

namespace fcore {
namespace {

using testing_files::ScratchTest;

using CopyTest = ScratchTest;

// A file of the test's own, created empty (or emptied) and open for writing.
FileHandle new_output(const std::string& path) {
  // A failed open passes -1 on to the handle, so callers assert is_open() before they use it.
  return FileHandle(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

// Checks the times of `copy` against those its source was given; reading a file may move its
// access time, so call this before reading the copy.
void expect_times(const std::string& copy, int64_t access_seconds, long access_nanos,
                  int64_t modify_seconds, long modify_nanos) {
  struct stat st {};
  // A failed ASSERT leaves this helper only; the test that called it goes on.
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, access_seconds) << copy;
  // Nanoseconds must match exactly. A copy that kept microseconds would turn 123456789 into
  // 123456000 and fail here.
  EXPECT_EQ(st.st_atim.tv_nsec, access_nanos) << copy;
  EXPECT_EQ(st.st_mtim.tv_sec, modify_seconds) << copy;
  EXPECT_EQ(st.st_mtim.tv_nsec, modify_nanos) << copy;
}

TEST_F(CopyTest, CopiesContentTimesAndPermissionsOfEverySize) {
  // Sizes sit at the edges: empty, one byte, 65535 and one less, 4 MiB and one more, and three
  // times 4 MiB with a tail of 17 bytes.
  const size_t sizes[] = {0, 1, 65534, 65535, 4194304, 4194305, 3 * 4194304 + 17};
  for (size_t size : sizes) {
    const std::string source = "src" + std::to_string(size);
    const std::string copy = "dst" + std::to_string(size);
    const std::string content = pattern_content(size);
    write_file(source, content);
    ASSERT_EQ(chmod(source.c_str(), 0640), 0);
    // Must come after write_file, since writing would move the modification time again.
    set_times(source, 1500000000, 123456789, 1600000000, 987654321);

    ASSERT_EQ(copy_file(source, copy), 0) << size;
    expect_times(copy, 1500000000, 123456789, 1600000000, 987654321);
    EXPECT_EQ(permissions(copy), 0640u) << size;
    EXPECT_TRUE(read_file(copy) == content) << size;
  }
}

TEST_F(CopyTest, PermissionBitsAreCarriedOverWithoutSpecialBits) {
  const struct {
    unsigned source;
    unsigned copy;
  } cases[] = {{0444, 0444}, {0755, 0755}, {0600, 0600}, {04755, 0755}, {01777, 0777}};
  // The copy keeps the lower nine bits of the mode: 04755 loses its set-user-ID bit and becomes
  // 0755, 01777 loses its sticky bit and becomes 0777.
  for (const auto& c : cases) {
    write_file("src", "data");
    ASSERT_EQ(chmod("src", c.source), 0);
    ASSERT_EQ(copy_file("src", "dst"), 0) << std::oct << c.source;
    EXPECT_EQ(permissions("dst"), c.copy) << std::oct << c.source;
    // The 0444 round leaves both files read-only, and a read-only destination is refused, so both
    // are made writable for the next round.
    ASSERT_EQ(chmod("dst", 0644), 0);
    ASSERT_EQ(chmod("src", 0644), 0);
  }
}

TEST_F(CopyTest, ExistingDestinationIsTruncated) {
  // Much longer than the new content, so old bytes left after "abc" would show.
  write_file("dst", pattern_content(100000));
  write_file("short", "abc");
  ASSERT_EQ(copy_file("short", "dst"), 0);
  EXPECT_EQ(read_file("dst"), "abc");
  write_file("empty", "");
  // With no bytes to copy, the times must still be carried over.
  set_times("empty", 1400000000, 5, 1400000001, 6);
  ASSERT_EQ(copy_file("empty", "dst"), 0);
  expect_times("dst", 1400000000, 5, 1400000001, 6);
  EXPECT_EQ(read_file("dst"), "");
}

TEST_F(CopyTest, MissingDestinationDirectoriesAreCreated) {
  write_file("src", "content");
  EXPECT_EQ(copy_file("src", "x/y/z/dst"), 0);
  EXPECT_EQ(read_file("x/y/z/dst"), "content");
}

TEST_F(CopyTest, DestinationThatCannotBeCreatedFailsWithoutHarm) {
  write_file("src", "new content");
  write_file("file", "a file where a directory should be");
  write_file("ro", "read-only");
  ASSERT_EQ(chmod("ro", 0444), 0);
  ASSERT_EQ(mkdir("dir", 0755), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  // The first two need a directory where a file stands, at one and at two levels. "ro" is refused
  // although replacing a name needs write permission on the directory alone. "fifo" must stay
  // last, because the check of last_error_kind() below sees the error of the final copy.
  const char* destinations[] = {"file/dst", "file/sub/dst", "ro", "dir", "fifo"};
  for (const char* destination : destinations) {
    EXPECT_EQ(copy_file("src", destination), err_create_dest) << destination;
  }
  EXPECT_EQ(read_file("file"), "a file where a directory should be");
  EXPECT_EQ(read_file("ro"), "read-only");
  EXPECT_EQ(permissions("ro"), 0444u);
  EXPECT_TRUE(S_ISDIR(status("dir").st_mode));
  EXPECT_TRUE(S_ISFIFO(status("fifo").st_mode));
  EXPECT_EQ(last_error_kind(), ErrorKind::other);  // the FIFO: not a regular file
}

TEST_F(CopyTest, CopyOntoItselfLeavesTheFileAlone) {
  const std::string content = pattern_content(5000000);
  write_file("data", content);
  ASSERT_EQ(link("data", "alias"), 0);
  // All three names lead to one file, by the same name, a hard link and another spelling, so
  // comparing the path texts would miss two of them. Emptying the destination first would destroy
  // the source.
  for (const char* destination : {"data", "alias", "./data"}) {
    EXPECT_EQ(copy_file("data", destination), err_create_dest) << destination;
  }
  EXPECT_TRUE(read_file("data") == content);
}

TEST_F(CopyTest, SourceThatCannotBeOpenedCreatesNothing) {
  ASSERT_EQ(mkfifo("fifo", 0644), 0);  // no writer: opening it normally would hang
  ASSERT_EQ(mkdir("dir", 0755), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  // Reading /dev/zero would never end, so it has to be refused by its type, as the FIFO and the
  // directory are.
  for (const char* source : {"missing", "fifo", "dir", "dangling", "/dev/zero"}) {
    EXPECT_EQ(copy_file(source, "out/dst"), err_open_source) << source;
    // The directory "out" does not exist either. That it is still missing shows that the source is
    // opened before any destination directory is made.
    EXPECT_FALSE(exists("out")) << source;
  }
}

TEST_F(CopyTest, CopiesByReadingAndWritingWhereTheSystemCannotCopyBetweenFileSystems) {
  struct stat here {};
  struct stat shm {};
  if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on a file system other than the scratch directory's";
  }
  // The process id keeps test runs side by side from sharing a file in this common directory.
  const std::string source = "/dev/shm/fileops-copy-" + std::to_string(getpid());
  const std::string content = pattern_content(2 * 4194304 + 5);
  write_file(source, content);
  const int result = copy_file(source, "dst");
  // Removed before the checks, because the file lies outside the scratch directory.
  unlink(source.c_str());
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(read_file("dst") == content);
}

TEST_F(CopyTest, ShortSourceIsCopiedWholeOrReportedAsChanged) {
  // The status a source was opened with against what it holds when it is copied: the copy
  // takes exactly the bytes of the status, or the source changed meanwhile.
  struct Case {
    // What the file really holds, while status_size is what the copy is told. {20, 10} plays a
    // source that grew by ten bytes and {20, 30} one that lost ten; {70000, 69999} is off by a
    // single byte.
    size_t holds;
    uint64_t status_size;
    int result;
  } cases[] = {{20, 20, 0}, {0, 0, 0}, {70000, 70000, 0}, {20, 10, err_read_short},
               {20, 30, err_read_short}, {0, 5, err_read_short}, {70000, 69999, err_read_short}};
  const TransferBuffer buffer = alloc_transfer_buffer(transfer_buffer_max);
  // Both ways of copying must give the same result for every case.
  for (const SmallCopy how : {SmallCopy::in_system, SmallCopy::through_buffer}) {
    for (const Case& c : cases) {
      const std::string content = pattern_content(c.holds);
      write_file("src", content);
      SystemStatus status;
      const FileHandle input = open_source("src", &status);
      ASSERT_TRUE(input.is_open());
      // Changing the status after the open stands in for a file that changes in between, with no
      // race to win.
      status.size = c.status_size;
      // In the first round there is no such file yet, and the failure of this call does not
      // matter.
      unlink("out");
      const FileHandle output = new_output("out");
      ASSERT_TRUE(output.is_open());
      // The error text outlives a call, so without this a later case could pass on the text of an
      // earlier one.
      clear_last_error();
      const int result = copy_short_source(input, output, buffer, status, how);
      const std::string label = std::to_string(c.holds) + " bytes, status " +
                                std::to_string(c.status_size) +
                                (how == SmallCopy::in_system ? ", in the system" : ", buffer");
      EXPECT_EQ(result, c.result) << label;
      if (c.result == 0) {
        EXPECT_TRUE(read_file("out") == content) << label;
      } else {
        EXPECT_STREQ(last_error_text(), "File changed while it was read") << label;
      }
    }
  }
}

TEST_F(CopyTest, ShortSourceGoesThroughTheBufferWhereTheSystemRefuses) {
  // Between two kinds of file system the system refuses to copy: the bytes are read and
  // written instead.
  struct stat here {};
  struct stat shm {};
  if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on a file system other than the scratch directory's";
  }
  const std::string content = pattern_content(5000);
  write_file("src", content);
  const std::string copy = "/dev/shm/fileops-short-" + std::to_string(getpid());
  const TransferBuffer buffer = alloc_transfer_buffer(transfer_buffer_max);
  SystemStatus status;
  const FileHandle input = open_source("src", &status);
  int result = -1;
  {
    // The inner block ends the handle's life before the copy is read back by its name.
    const FileHandle output = new_output(copy);
    ASSERT_TRUE(output.is_open());
    // Asks for the copy inside the system on purpose: a result of 0 shows that its refusal leads
    // to the buffer and is not reported as a failure.
    result = copy_short_source(input, output, buffer, status, SmallCopy::in_system);
  }
  const std::string copied = read_file(copy);
  unlink(copy.c_str());
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(copied == content);
}

// Runs `work` in a child process and returns its exit status (or 128 + signal).
template <typename Work>
int in_child(Work work) {
  const pid_t child = fork();
  if (child == 0) {
    // _exit skips the fixture's cleanup, which belongs to the parent. An exit status carries eight
    // bits, so a result must lie between 0 and 255 to arrive unchanged.
    _exit(work());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Names in the current directory, sorted: a temporary file left behind would show here.
std::vector<std::string> names_here() {
  std::vector<std::string> names;
  DIR* dir = opendir(".");
  while (const dirent* item = readdir(dir)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order, and the tests compare the whole list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(CopyTest, FailedOverwriteKeepsTheOldDestination) {
  write_file("src", pattern_content(3 * 4194304));
  write_file("dst", "old destination");
  // The child may write files of 5 MB at most, so the copy fails after its first chunk.
  const int result = in_child([] {
    // Writing past the limit raises SIGXFSZ, which ends a process by default. Once it is ignored,
    // the write itself fails and copy_file can clean up and return its code.
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {5 * 1024 * 1024, 5 * 1024 * 1024};
    // The limit holds for the whole process, and an ordinary user cannot raise a lowered hard
    // limit again; hence the child. The source has 12 MiB, well past the 5 MiB allowed.
    setrlimit(RLIMIT_FSIZE, &limit);
    return copy_file("src", "dst");
  });
  EXPECT_EQ(result, err_write_short);
  EXPECT_EQ(read_file("dst"), "old destination");
  // An extra name here would be a partly written file left by the failed copy.
  EXPECT_EQ(names_here(), (std::vector<std::string>{"dst", "src"}));
  EXPECT_EQ(status("src").st_size, 3 * 4194304);
}

TEST_F(CopyTest, ReplacingGivesTheDestinationANewFileAndKeepsOtherLinksOld) {
  write_file("src", "new content");
  write_file("dst", "old");
  // Both names share one file, so writing into "dst" in place would change "other-link" too.
  ASSERT_EQ(link("dst", "other-link"), 0);
  ASSERT_EQ(symlink("other-link", "pointer"), 0);
  ASSERT_EQ(copy_file("src", "dst"), 0);
  EXPECT_EQ(read_file("dst"), "new content");
  EXPECT_EQ(read_file("other-link"), "old");
  // A symbolic link is replaced as the link: its target keeps its content.
  ASSERT_EQ(copy_file("src", "pointer"), 0);
  struct stat st {};
  // lstat looks at the name itself; stat would follow a link and report a regular file even if the
  // link were still there.
  ASSERT_EQ(lstat("pointer", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file("pointer"), "new content");
  EXPECT_EQ(read_file("other-link"), "old");
  EXPECT_EQ(names_here(), (std::vector<std::string>{"dst", "other-link", "pointer", "src"}));
}

TEST_F(CopyTest, SourceThatGrewWhileReadIsReportedAsChanged) {
  // The kernel's process files report a size of 0 and hold text: a source that gives more
  // than its status said.
  write_file("dst", "existing");
  EXPECT_EQ(copy_file("/proc/self/status", "dst"), err_read_short);
  EXPECT_STREQ(last_error_text(), "File changed while it was read");
  EXPECT_EQ(read_file("dst"), "existing");
  EXPECT_EQ(copy_file("/proc/self/status", "new"), err_read_short);
  // With no old destination to keep, the failed copy must leave no file at all.
  EXPECT_FALSE(exists("new"));
}

TEST_F(CopyTest, HolesStayHoles) {
  constexpr off_t kSize = off_t{64} << 20;
  const int fd = open("sparse", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string data = pattern_content(100000);
  // Data at the start, in the middle and a hole at the end.
  ASSERT_EQ(pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
  // Starts at 32 MiB, so the space after the first 100000 bytes is never written and can stay a
  // hole.
  ASSERT_EQ(pwrite(fd, data.data(), data.size(), 32 << 20), static_cast<ssize_t>(data.size()));
  // Extends the file to 64 MiB without writing, which makes the hole at the end.
  ASSERT_EQ(ftruncate(fd, kSize), 0);
  close(fd);
  // st_blocks counts units of 512 bytes whatever the file system's block size. If they cover the
  // full length, no hole was kept and there is nothing to compare.
  if (status("sparse").st_blocks * 512 >= kSize) GTEST_SKIP() << "no holes on this file system";
  ASSERT_EQ(copy_file("sparse", "copy"), 0);
  EXPECT_EQ(status("copy").st_size, kSize);
  // 64 blocks are 32 KiB of slack for a different layout. A copy with its holes filled in would
  // take about 131072 blocks.
  EXPECT_LE(status("copy").st_blocks, status("sparse").st_blocks + 64);
  EXPECT_TRUE(read_file("copy") == read_file("sparse"));
}

TEST_F(CopyTest, SourceShorterThanItsSizeLeavesTheDestinationUntouched) {
  // Attribute files of the kernel report a size of a page but hold a few bytes: a source that
  // ends before its reported size.
  std::string source;
  // Kernels differ in which of these files they offer, so the first one that is regular and holds
  // less than its reported size is taken.
  for (const char* candidate : {"/sys/power/state", "/sys/kernel/profiling",
                                "/sys/kernel/mm/transparent_hugepage/enabled"}) {
    struct stat st {};
    if (stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        read_file(candidate).size() < static_cast<size_t>(st.st_size)) {
      source = candidate;
      break;
    }
  }
  if (source.empty()) {
    GTEST_SKIP() << "needs a kernel attribute file under /sys that is shorter than its size";
  }
  write_file("dst", "existing");
  ASSERT_EQ(chmod("dst", 0600), 0);
  EXPECT_EQ(copy_file(source, "dst"), err_read_short);
  EXPECT_STREQ(last_error_text(), "File changed while it was read");
  EXPECT_EQ(read_file("dst"), "existing");
  EXPECT_EQ(copy_file(source, "new"), err_read_short);
  EXPECT_FALSE(exists("new"));
}

using TransferTest = ScratchTest;

TEST_F(TransferTest, PiecesReportAShortCall) {
  const std::string content = pattern_content(100000);
  write_file("f", content);
  // Larger than the file, so that the requests past its end still fit into the buffer.
  std::vector<std::byte> buffer(200000);
  {
    FileHandle file = open_source("f");
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(transfer_pieces(buffer.data(), 100000, file, TransferOp::read), transfer_complete);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 100000), content);
  }
  // One byte past the end is enough to count as short.
  for (size_t length : {size_t{100001}, size_t{200000}}) {
    // Reading moves the file position, so each length starts from a fresh handle.
    FileHandle file = open_source("f");
    EXPECT_EQ(transfer_pieces(buffer.data(), length, file, TransferOp::read), transfer_short)
        << length;
  }
  FileHandle reader = open_source("f");
  // The file is open for reading only, so the write is refused; that gives the same result as an
  // early end of file.
  EXPECT_EQ(transfer_pieces(buffer.data(), 10, reader, TransferOp::write), transfer_short);
}

// Sizes asked of the allocator, and the largest it grants.
std::vector<size_t> asked;
// The allocator receives nothing but a size, so its limit and the log of requests pass through
// globals.
size_t granted_up_to = 0;
void* limited_allocator(size_t bytes) {
  asked.push_back(bytes);
  return bytes <= granted_up_to ? std::malloc(bytes) : nullptr;
}

// Follows the fallback request by request. For 5000 bytes with 1500 granted, the whole is refused,
// 5000/2 and 5000/3 both round to 2048 and are refused too, and 5000/4 = 1250 rounds to 1024,
// which is granted. For 100 bytes, half already rounds to 0, so nothing more is asked.
TEST(TransferBufferTest, ShortMemoryGivesSmallerBuffers) {
  const struct {
    size_t wanted;
    size_t grant;
    size_t size;
    std::vector<size_t> asked;
  } cases[] = {
      {4194304, 4194304, 4194304, {4194304}},
      // n/2, n/3, ... each rounded to the nearest multiple of 1024
      {4194304, 1000000, 838656, {4194304, 2097152, 1397760, 1048576, 838656}},
      {5000, 1500, 1024, {5000, 2048, 2048, 1024}},
      {3000, 0, 0, {3000, 1024, 1024, 1024, 1024}},  // 3000/6 rounds below 1024: no buffer
      {100, 0, 0, {100}},
  };
  for (const auto& c : cases) {
    // Both globals still hold the values of the previous case and must be set before the
    // allocation.
    asked.clear();
    granted_up_to = c.grant;
    const TransferBuffer buffer = alloc_transfer_buffer(c.wanted, limited_allocator);
    EXPECT_EQ(buffer.size(), c.size) << c.wanted << " / " << c.grant;
    EXPECT_EQ(asked, c.asked) << c.wanted << " / " << c.grant;
    // Size and pointer must agree: a size of 0 goes with a null pointer, and any other size with
    // memory.
    EXPECT_EQ(buffer.data() != nullptr, c.size != 0);
  }
}

}  // namespace
}  // namespace fcore
