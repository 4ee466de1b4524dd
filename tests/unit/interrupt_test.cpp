#include "core/platform/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/fcore.h"
#include "core/fileops/copy.h"
#include "tests/support/copy_watch.h"
#include "tests/unit/fileops_fixture.h"

namespace fcore {
namespace {

using testing_files::ScratchTest;

// Exit status of a finished child, or 128 + the signal that ended it.
int exit_status_of(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

template <typename Work>
int in_child(Work work) {
  const pid_t child = fork();
  if (child == 0) {
    _exit(work());
  }
  return exit_status_of(child);
}

using InterruptTest = ScratchTest;

// A file of the test's own, created empty and open for writing.
FileHandle new_output(const char* path) {
  return FileHandle(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}

TEST_F(InterruptTest, HandlerDeletesTheWatchedDestination) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const int result = in_child([signal_number] {
      interrupt_set_destination("partial");
      FileHandle file = new_output("partial");
      if (!file || interrupt_enter_copy(exit_interrupted) != 0) {
        return 1;
      }
      interrupt_watch(file);
      raise(signal_number);
      return 2;
    });
    EXPECT_EQ(result, 128 + signal_number) << signal_number;
    EXPECT_FALSE(exists("partial")) << signal_number;
  }
}

TEST_F(InterruptTest, FinishedDestinationIsKept) {
  const int result = in_child([] {
    interrupt_set_destination("done");
    FileHandle file = new_output("done");
    if (!file || interrupt_enter_copy(exit_interrupted) != 0) {
      return 1;
    }
    interrupt_watch(file);
    {
      InterruptHold hold;
      interrupt_unwatch();
      file.close();
    }
    raise(SIGINT);
    return 2;
  });
  EXPECT_EQ(result, 128 + SIGINT);
  EXPECT_TRUE(exists("done"));
}

TEST_F(InterruptTest, HoldDefersTheSignalUntilTheDestinationIsWatched) {
  const int result = in_child([] {
    interrupt_set_destination("partial");
    if (interrupt_enter_copy(exit_interrupted) != 0) {
      return 1;
    }
    FileHandle file;
    {
      InterruptHold hold;
      raise(SIGTERM);  // arrives before the destination exists
      file = new_output("partial");
      interrupt_watch(file);
    }
    return 2;
  });
  EXPECT_EQ(result, 128 + SIGTERM);
  EXPECT_FALSE(exists("partial"));
}

volatile sig_atomic_t recorded_signal = 0;
volatile sig_atomic_t recorded_count = 0;
void record_signal(int signal_number) {
  recorded_signal = signal_number;
  recorded_count = recorded_count + 1;
}

// The handler stays installed once a copy ran, and it hands signals on to what the process
// had before its first copy; so these cases run in a fresh process of their own (a forked
// child would inherit what earlier tests left).
class FreshProcessTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

// Outside a copy a signal meets the handling the process had before the first copy: its own
// handler, the default action, or being ignored; each later copy catches it again.
TEST_F(FreshProcessTest, OutsideACopyTheProcessKeepsItsHandling) {
  const auto work = [] {
    struct sigaction own {};
    own.sa_handler = record_signal;
    sigaction(SIGINT, &own, nullptr);
    signal(SIGHUP, SIG_IGN);  // as under nohup
    signal(SIGTERM, SIG_DFL);
    interrupt_set_destination("x");
    for (int copy = 0; copy < 2; ++copy) {
      if (interrupt_enter_copy(exit_interrupted) != 0) {
        _exit(1);
      }
      struct sigaction now {};
      sigaction(SIGINT, nullptr, &now);
      if (now.sa_handler != copy_interrupt) {
        _exit(2);
      }
      sigaction(SIGHUP, nullptr, &now);
      if (now.sa_handler != SIG_IGN) {
        _exit(3);  // an ignored signal must stay ignored during the copy
      }
      interrupt_leave_copy();
      recorded_signal = 0;
      raise(SIGINT);
      if (recorded_signal != SIGINT) {
        _exit(4);
      }
      raise(SIGHUP);
    }
    raise(SIGTERM);
    _exit(5);
  };
  EXPECT_EXIT(work(), testing::KilledBySignal(SIGTERM), "");
}

// A signal held back during a copy's hold, with the copy over by the end of the hold, meets
// the process's own handling, once.
TEST_F(FreshProcessTest, SignalHeldBackOutsideTheCopyIsHandedOnOnce) {
  const auto work = [] {
    struct sigaction own {};
    own.sa_handler = record_signal;
    sigaction(SIGTERM, &own, nullptr);
    interrupt_set_destination("x");
    if (interrupt_enter_copy(exit_interrupted) != 0) {
      _exit(1);
    }
    {
      InterruptHold hold;
      raise(SIGTERM);
      if (recorded_signal != 0) {
        _exit(2);
      }
      interrupt_leave_copy();
    }
    _exit(recorded_signal == SIGTERM && recorded_count == 1 ? 0 : 3);
  };
  EXPECT_EXIT(work(), testing::ExitedWithCode(0), "");
}

std::string working_directory() {
  char path[4096];
  return getcwd(path, sizeof path) != nullptr ? path : "";
}

// A copy of a large file runs in a child, held stopped in short slices; `act` is called
// (with the child stopped) once the child is writing the copy, which has no name yet.
template <typename Act>
int interrupt_large_copy(const std::string& here, Act act) {
  constexpr int64_t size = int64_t{64} << 20;
  {
    std::string block(1 << 20, 'b');
    const int source = open("big", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(source, 0);
    for (int64_t done = 0; done < size; done += static_cast<int64_t>(block.size())) {
      EXPECT_EQ(write(source, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    }
    close(source);
  }
  const pid_t child = fork();
  if (child == 0) {
    _exit(copy_file("big", "copy"));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    kill(child, SIGSTOP);
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status)) {
      ADD_FAILURE() << "the copy ended before it was seen writing";
      return -1;
    }
    if (test_support::copy_in_progress(child, here, size)) break;
    kill(child, SIGCONT);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      ADD_FAILURE() << "the copy was never seen writing";
      return exit_status_of(child);
    }
  }
  act(child);
  kill(child, SIGCONT);
  return exit_status_of(child);
}

TEST_F(InterruptTest, InterruptedCopyLeavesNoDestination) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const int result = interrupt_large_copy(working_directory(), [signal_number](pid_t child) {
      kill(child, signal_number);
    });
    EXPECT_EQ(result, 128 + signal_number) << signal_number;
    EXPECT_FALSE(exists("copy")) << signal_number;
    EXPECT_EQ(status("big").st_size, int64_t{64} << 20);
  }
}

TEST_F(InterruptTest, SourceShrinkingDuringTheCopyLeavesNoDestination) {
  const int result = interrupt_large_copy(working_directory(), [](pid_t) { truncate("big", 1000); });
  EXPECT_EQ(result, err_read_short);
  EXPECT_FALSE(exists("copy"));
}

}  // namespace
}  // namespace fcore
