/*
 * Checks how raw input bytes become keys, first through a pipe and then through a pseudo-terminal.
 * Each fixture opens its own descriptors and hands one to set_key_input; the test writes bytes at
 * the other end and compares what wait_key, poll_key or ask_choice returns. The chosen input
 * outlives a single call, so both fixtures set it back to descriptor 0 before closing theirs. The
 * terminal tests also compare the line settings before and after a call, because the reader
 * changes them while it waits and has to put them back, even when a signal ends the process.
 */
#include "core/options/keys.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/console.h"
#include "tests/unit/console_fixture.h"

namespace fcore {
namespace {

using testing_console::Capture;

// Keys come from a pipe that the test fills.
class PipeKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    set_key_input(fds_[0]);
  }
  void TearDown() override {
    set_key_input(0);
    close(fds_[0]);
    close_writer();
  }
  // With then_end the writer is closed at once, so the reader meets the end of input right after
  // the last byte. Passing false keeps the pipe open, which makes "nothing typed yet"
  // distinguishable from "nothing will ever come".
  void feed(const std::string& bytes, bool then_end = true) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (then_end) close_writer();
  }
  void close_writer() {
    // The -1 makes a second call harmless: TearDown calls this again after feed has already closed
    // the end, and by then the same number could belong to another descriptor.
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
};

// Stands for "some key of 256 and above that is none of F1..F4" in the table below.
constexpr int any_sequence = -100;

bool is_other_sequence(int key) {
  return key >= 256 && key != key_f1 && key != key_f2 && key != key_f3 && key != key_f4;
}

TEST_F(PipeKeys, DecodesBytesAndEscapeSequences) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"plain keys", "aZ\r ", {'a', 'Z', 13, 32}},
      {"high byte", "\xE4", {0xE4}},
      {"ss3 F-keys", "\033OP\033OQ\033OR\033OS", {key_f1, key_f2, key_f3, key_f4}},
      {"tilde F-keys", "\033[11~\033[12~\033[13~\033[14~", {key_f1, key_f2, key_f3, key_f4}},
      {"console F-keys", "\033[[A\033[[B\033[[C\033[[D", {key_f1, key_f2, key_f3, key_f4}},
      {"arrows", "\033[A\033[D\033OC", {any_sequence, any_sequence, any_sequence}},
      {"modified arrow and F5", "\033[1;5C\033[15~", {any_sequence, any_sequence}},
      {"lone ESC", "\033", {key_escape}},
      {"ESC then a key", "\033xy", {key_escape, 'x', 'y'}},
      {"two ESC", "\033\033", {key_escape, key_escape}},
      {"sequence cut by the end", "\033[1", {any_sequence}},
      {"sequence broken by a control byte", "\033[1\n", {any_sequence, '\n'}},
      {"NUL byte is no 'nothing'", std::string(1, '\0'), {any_sequence}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A row's feed closes the writer, so every row needs a fresh pipe. The pipe from the
    // framework's own SetUp is dropped unused by the first row, and the last row's pipe is closed
    // by the framework's TearDown.
    TearDown();
    SetUp();
    feed(c.bytes);
    for (int expected : c.keys) {
      const int key = wait_key();
      if (expected == any_sequence) {
        EXPECT_TRUE(is_other_sequence(key)) << key;
      } else {
        EXPECT_EQ(key, expected);
      }
    }
    // Asked twice because the end must be reported again on later calls, not just once.
    EXPECT_EQ(wait_key(), key_end_of_input);
    EXPECT_EQ(wait_key(), key_end_of_input);
  }
}

TEST_F(PipeKeys, PollKeyDoesNotWait) {
  EXPECT_EQ(poll_key(), 0);
  feed("\033OPk", false);
  EXPECT_EQ(poll_key(), key_f1);
  // The sequence must take exactly its three bytes: of "\033OPk" the 'k' stays for this call.
  EXPECT_EQ(poll_key(), 'k');
  EXPECT_EQ(poll_key(), 0);
  close_writer();
  EXPECT_EQ(poll_key(), key_end_of_input);
}

TEST_F(PipeKeys, AskChoiceAcceptsEitherCaseAndEchoes) {
  feed("y");
  Capture err(2);
  // The lower-case 'y' selects the 'Y' of the list, and both the answer and the echo use the
  // list's spelling.
  EXPECT_EQ(ask_choice("YNESA", 'A'), 'Y');
  EXPECT_EQ(err.text(), "Y");
}

TEST_F(PipeKeys, AskChoiceRingsForOtherKeysAndFunctionKeys) {
  // The left arrow ends in 'D', which is a choice here: it must not count as one.
  feed("x1\033OP\033[[B\033[D\033n");
  Capture err(2);
  EXPECT_EQ(ask_choice("YNESAD", 'A'), 'N');
  // One bell for each refused key: 'x', '1', F1, F2, the left arrow and the lone ESC make six. The
  // 'n' after that ESC is a key of its own and gives the answer.
  EXPECT_EQ(err.text(), "\a\a\a\a\a\aN");
}

TEST_F(PipeKeys, AskChoiceAtEndOfInputEchoesTheEndAnswer) {
  feed("q");
  Capture err(2);
  EXPECT_EQ(ask_choice("YN", 'N'), 'N');
  EXPECT_EQ(err.text(), "\aN");
}

TEST(ChoiceIndex, CountsCharactersBeforeTheFirstMatch) {
  const struct {
    std::string_view text;
    size_t n;
    char ch;
    size_t expected;
  } cases[] = {
      {"CARS", 4, 'R', 2}, {"CARS", 4, 'C', 0}, {"CARS", 4, 'X', 4}, {"CARS", 0, 'C', 0},
      {"CARS", 2, 'R', 2}, {"CA", 10, 'X', 2},  {"", 3, 'C', 0},
  };
  // Without a match the result is the smaller of n and the text's length: "CA" with n 10 gives 2.
  // 'R' stands at index 2 of "CARS", so with n 2 it is outside the searched part and the result is
  // again 2.
  for (const auto& c : cases)
    EXPECT_EQ(choice_index(c.text, c.n, c.ch), c.expected) << c.text << " " << c.n << " " << c.ch;
}

// A pseudo-terminal whose slave side is the key input.
class TerminalKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    // Taken before any key is read, as the reference for expect_restored.
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
    set_key_input(slave_);
  }
  void TearDown() override {
    set_key_input(0);
    close(master_);
    close(slave_);
  }
  termios settings() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }
  // True only when both flags are off; line buffering or echo alone still counts as not raw.
  bool in_raw_mode() const { return (settings().c_lflag & (ICANON | ECHO)) == 0; }
  // Waits until the terminal is switched to raw mode by the key reader.
  bool await_raw_mode() const {
    // The reader runs in another thread or process, so the switch can only be polled for. The
    // limit turns a reader that never switches into a failed test instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!in_raw_mode()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  void expect_restored() const {
    const termios now = settings();
    EXPECT_EQ(now.c_lflag, original_.c_lflag);
    EXPECT_EQ(now.c_iflag, original_.c_iflag);
    EXPECT_EQ(now.c_oflag, original_.c_oflag);
    EXPECT_EQ(now.c_cc[VMIN], original_.c_cc[VMIN]);
    EXPECT_EQ(now.c_cc[VTIME], original_.c_cc[VTIME]);
  }
  void type(const std::string& bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int master_ = -1;
  int slave_ = -1;
  termios original_{};
};

TEST_F(TerminalKeys, RawModeOnlyWhileAKeyIsAwaited) {
  ASSERT_FALSE(in_raw_mode());
  std::vector<int> keys;
  // The main thread looks at keys only after join, so the vector needs no lock.
  std::thread reader([&] {
    keys.push_back(wait_key());
    keys.push_back(wait_key());
    keys.push_back(wait_key());
  });
  ASSERT_TRUE(await_raw_mode());
  EXPECT_NE(settings().c_lflag & ISIG, 0u) << "signals stay on";
  // No Enter: the key must arrive without line buffering.
  type("\033OQ");
  // A lone ESC is a key of its own once nothing follows it.
  type("\033");
  // Long enough for the reader to settle the first ESC with nothing behind it. The next ESC is
  // followed by 'x' at once and must still come out as a separate key.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  type("\033x");
  reader.join();
  EXPECT_EQ(keys, (std::vector<int>{key_f2, key_escape, key_escape}));
  // The 'x' arrived together with the third key; it must survive the return to the normal mode and
  // reach the next call.
  EXPECT_EQ(wait_key(), 'x');
  expect_restored();
}

TEST_F(TerminalKeys, PollKeyRestoresTheTerminal) {
  EXPECT_EQ(poll_key(), 0);
  expect_restored();
  type("k");
  // The byte is not part of a finished line; only raw mode makes it readable.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(poll_key(), 'k');
  expect_restored();
}

TEST_F(TerminalKeys, SignalDuringTheWaitRestoresTheTerminalAndEndsAsUsual) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child shares the terminal, so the parent can watch its mode through its own slave_.
    // _exit is reached only if wait_key returns, and it skips the test framework's exit work in
    // the copied process.
    if (child == 0) {
      wait_key();
      _exit(0);
    }
    ASSERT_TRUE(await_raw_mode());
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The process must die of the signal itself; catching it and exiting with some status would
    // not pass.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal_number);
    // Also needed by the next round: a terminal left raw would let await_raw_mode succeed before
    // the new child waits.
    expect_restored();
  }
}

TEST_F(TerminalKeys, IgnoredSignalStaysIgnored) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGINT, SIG_IGN);
    // A failed expectation in the child would stay in its own memory, so the verdict travels in
    // the exit status.
    _exit(wait_key() == 'k' ? 0 : 1);
  }
  ASSERT_TRUE(await_raw_mode());
  kill(child, SIGINT);
  // Gives the signal time to take effect while the child still waits, before the key lets it
  // finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  type("k");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_restored();
}

TEST_F(TerminalKeys, ClearScreenOnlyOnATerminal) {
  {
    Capture err(2);
    clear_screen();
    EXPECT_EQ(err.text(), "");
  }
  // Anything still buffered must go to the old target before descriptor 2 is pointed at the
  // terminal, or it would turn up in the bytes read below.
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(slave_, 2);
  clear_screen();
  dup2(saved, 2);
  close(saved);
  char buffer[64];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "\033[H\033[2J");
}

TEST(StreamKind, FilesAndPipesAreNoTerminal) {
  std::FILE* file = std::tmpfile();
  EXPECT_FALSE(stream_is_utf8_terminal(file));
  std::fclose(file);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The stream takes over fds[0], so fclose closes it and only the write end is left to close by
  // hand.
  std::FILE* reader = fdopen(fds[0], "r");
  EXPECT_FALSE(stream_is_utf8_terminal(reader));
  std::fclose(reader);
  close(fds[1]);
}

}  // namespace
}  // namespace fcore
