// The progress of a long copy or comparison: on a terminal the listing line shows it and
// erases it again, so the finished line is what it is without it; into a pipe the same copy
// writes the line's bytes and nothing else.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/pty.h"
#include "e2e/run_tool.h"

namespace {

// A file the machine copies in well under a second. The test holds the program up (stops it
// for longer than the indicator's delay) once the file's line is out, so the copy lasts long
// enough whatever the machine's speed.
constexpr size_t big_size = 32 << 20;
const std::string big_line = "    33.554.432 big.bin          --> out/big.bin      "
                             "(+33.554.432 bytes), ok\n";

// One drawing of the indicator: cursor saved, wrapping off, the text, the rest of the line
// erased, wrapping on, cursor restored.
const std::regex drawing("\x1b" "7\x1b\\[\\?7l +[0-9]+% [0-9.]+,[0-9] MB/s\x1b\\[K\x1b\\[\\?7h\x1b" "8");

void write_big(const test_support::ScratchDir& dir) {
  std::string content(big_size, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  dir.write("big.bin", content);
}

void hold_up(pid_t pid) {
  kill(pid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(pid, SIGCONT);
}

class ProgressTest : public e2e::TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    write_big(dir);
  }
  // Runs `tool` on a terminal and holds it up once `line` is out. On a busy machine the
  // program may finish its work before the hold reaches it; the run is then made again (a
  // few times at most, the copy's output removed in between) until the indicator showed.
  // Returns what the terminal got; `status` receives the exit status.
  std::string held_up_run(const std::string& tool, const std::vector<std::string>& args,
                          const std::string& line, int& status) {
    std::string shown;
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::filesystem::remove_all(dir / "out");
      e2e::PtyProgram program(tool, args, dir.path());
      if (!program.wait_for(line)) {
        ADD_FAILURE() << program.output();
        return shown;
      }
      hold_up(program.pid());
      status = program.wait_exit(30000);
      shown = program.output();
      if (std::regex_search(shown, drawing)) break;
    }
    return shown;
  }
  void expect_copied() {
    ASSERT_TRUE(dir.exists("out/big.bin"));
    EXPECT_TRUE(dir.read("out/big.bin") == dir.read("big.bin"));
  }
};

TEST_F(ProgressTest, LongCopyOnATerminalShowsItsProgressThenTheUsualLine) {
  int status = -1;
  const std::string shown = held_up_run("fcopy", {"big.bin", "out/"}, " --> out/big.bin", status);
  ASSERT_EQ(status, 0) << shown;
  expect_copied();

  EXPECT_TRUE(std::regex_search(shown, drawing)) << shown;
  // Without the drawings and the erasing, the terminal got the line it gets for a short copy.
  std::string rest = std::regex_replace(shown, drawing, "");
  const std::string erase = "\x1b[K";
  const size_t erased = rest.find(erase);
  ASSERT_NE(erased, std::string::npos) << rest;
  rest.erase(erased, erase.size());
  std::string line = big_line;
  line.replace(line.size() - 1, 1, "\r\n");
  EXPECT_EQ(rest.substr(0, line.size()), line);
  EXPECT_EQ(rest.find('\x1b'), std::string::npos) << rest;
}

// A comparison that finds a difference writes the block's offset on the line: the indicator
// is gone before it.
TEST_F(ProgressTest, LongComparisonErasesItsProgressBeforeTheOffset) {
  std::string other = dir.read("big.bin");
  other.back() = '#';
  dir.write("other.bin", other);
  int status = -1;
  const std::string shown = held_up_run("fcomp", {"big.bin", "other.bin"}, " <--> other.bin", status);
  EXPECT_TRUE(std::regex_search(shown, drawing)) << shown;
  // The indicator is erased right before the offset, which then stands where it always does.
  const std::string head = "    33.554.432 big.bin          <--> other.bin       ";
  std::string rest = std::regex_replace(shown, drawing, "");
  const std::string expected = head + "\x1b[K + 0\r\n";
  EXPECT_EQ(rest.substr(0, expected.size()), expected) << rest;
}

TEST_F(ProgressTest, LongCopyIntoAPipeWritesOnlyTheLine) {
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  e2e::PtyProgram program("fcopy", {"big.bin", "out/"}, dir.path(), {}, pipe_ends[1]);
  close(pipe_ends[1]);
  // The line is out when the listing pipe holds it.
  std::string listing;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (listing.find(" --> out/big.bin") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
    if (n <= 0) break;
    listing.append(buffer, static_cast<size_t>(n));
  }
  hold_up(program.pid());
  ASSERT_EQ(program.wait_exit(30000), 0) << program.output();
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    listing.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_ends[0]);
  expect_copied();
  EXPECT_EQ(listing, big_line);
}

}  // namespace
