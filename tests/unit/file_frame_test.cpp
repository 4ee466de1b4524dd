/*
 * Drives one file through the frame: listing line, question, disk space check, action and result.
 * A fake action records its arguments and returns a preset code, which lets the tests tell a
 * refusal before the action from a failure inside it. The listing goes to a temporary file that is
 * read back, while console output is captured and key presses are fed in. The frame also works on
 * the process-wide net_growth and dest_drive, so the fixture resets both around its tests. A last
 * test covers error_prompt on a stream of its own.
 */
#include "core/frame/file_frame.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/frame/stats.h"
#include "core/platform/console.h"
#include "core/platform/files.h"
#include "tests/unit/console_fixture.h"

namespace fcore {
namespace {

using testing_console::Capture;
using testing_console::type_keys;

// SetUp resets the three numbers but not the two strings, so these mean something only once calls
// shows that the action ran.
int calls = 0;
int action_result = 0;
int action_errno = 0;
std::string action_source;
std::string action_second;

int fake_action(const std::string& source, const std::string& second) {
  ++calls;
  action_source = source;
  action_second = second;
  // An action leaves its cause as the platform's last error.
  if (action_errno != 0) {
    // note_system_error takes no argument, so errno must hold the code right before the call.
    errno = action_errno;
    note_system_error();
  }
  return action_result;
}

class FileFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls = 0;
    action_result = 0;
    action_errno = 0;
    net_growth = 0;
    dest_drive.reset();
    listing = std::tmpfile();
    setup.listing = listing;
    setup.flags = TALK;
    setup.prompt_text = "move to %s";
    setup.listing_tail = " ==> %-16s";
    setup.action = fake_action;
    // The sizes 5 and 2 give the difference of +3 that several tests expect.
    source.size = 5;
    source.attributes = attr_archive;
    second.size = 2;
  }
  // net_growth and dest_drive outlive the fixture, so they are put back for whatever runs next in
  // the process.
  void TearDown() override {
    std::fclose(listing);
    net_growth = 0;
    dest_drive.reset();
  }

  // The write position serves as the length. Reading that many bytes leaves the position at the
  // end again, so a second call returns all text since the start of the test, not just the new
  // part.
  std::string listed() {
    std::fflush(listing);
    std::string content(static_cast<size_t>(std::ftell(listing)), '\0');
    std::rewind(listing);
    content.resize(std::fread(content.data(), 1, content.size(), listing));
    return content;
  }

  int frame(const FileEntry* second_entry, std::optional<std::string_view> second_text) {
    return file_frame(setup, source, second_entry, "src/a.txt", second_text, options);
  }

  std::FILE* listing = nullptr;
  FrameSetup setup;
  FileEntry source;
  FileEntry second;
  OptionSet options;
};

TEST_F(FileFrameTest, ListingLineWithSizeDifferenceAndSuccess) {
  EXPECT_EQ(frame(&second, "dst/a.txt"), frame_done);
  // Both names have 9 characters and are padded to 16, hence the 7 extra blanks before " ==>" and
  // before " (+3 bytes)".
  EXPECT_EQ(listed(), "             5 src/a.txt        ==> dst/a.txt        (+3 bytes), ok\n");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(action_source, "src/a.txt");
  EXPECT_EQ(action_second, "dst/a.txt");
  EXPECT_EQ(net_growth, 3);
}

TEST_F(FileFrameTest, RenameOnOneDriveOnlyFreesTheReplacedFile) {
  setup.flags |= same_drive;
  dest_drive = std::filesystem::temp_directory_path().string();
  source.size = uint64_t{1} << 60;  // far beyond any disk, yet no check: nothing grows
  second.size = 2;
  EXPECT_EQ(frame(&second, "dst/a.txt"), frame_done);
  EXPECT_NE(listed().find(" (-2 bytes), ok\n"), std::string::npos);
  // With same_drive set the source adds nothing, so the growth is 0 - 2 = -2.
  EXPECT_EQ(net_growth, -2);
}

TEST_F(FileFrameTest, NoDifferenceShownWithoutSecondEntryOrForEqualSizes) {
  EXPECT_EQ(frame(nullptr, std::nullopt), frame_done);
  second.size = 5;
  EXPECT_EQ(frame(&second, "dst/a.txt"), frame_done);
  EXPECT_EQ(listed(),
            "             5 src/a.txt        ==>                 , ok\n"
            "             5 src/a.txt        ==> dst/a.txt       , ok\n");
  // The first call had a source of 5 bytes and no second entry, so the zero also shows that growth
  // is not counted without one.
  EXPECT_EQ(net_growth, 0);
}

TEST_F(FileFrameTest, WithoutActionTheLineIsEndedAtOnce) {
  setup.action = nullptr;
  setup.listing_tail = "";
  EXPECT_EQ(frame(nullptr, std::nullopt), frame_done);
  // This replaces TALK, so the second line has a percentage in place of the size: 5 bytes of a
  // 4096-byte cluster are about 0.1 percent, shown as 0%.
  setup.flags = USAGE;
  options.cluster_size = 4096;
  EXPECT_EQ(frame(nullptr, std::nullopt), frame_done);
  EXPECT_EQ(listed(), "             5 src/a.txt       \n  0% src/a.txt\n");
}

TEST_F(FileFrameTest, FailedActionIsReportedWithItsCause) {
  action_result = -6;
  action_errno = EACCES;
  Capture err(2);
  EXPECT_EQ(frame(&second, "dst/a.txt"), -6);
  EXPECT_EQ(err.text(), "\nERROR: erasing source/target failed\nCAUSE: Permission denied\n");
  // The line stays open, without ", ok" or a line end, which is why the error text starts with a
  // line break of its own. A failed action adds nothing to net_growth.
  EXPECT_EQ(listed(), "             5 src/a.txt        ==> dst/a.txt        (+3 bytes)");
  EXPECT_EQ(net_growth, 0);
}

TEST_F(FileFrameTest, DiskSpaceCheckRefusesBeforeTheAction) {
  const std::string temp = std::filesystem::temp_directory_path().string();
  // The directory does not exist, so the check has to fall back to the temporary directory's file
  // system.
  dest_drive = temp + "/no-such-dir/";
  setup.flags = TALK | JABBER;
  source.size = uint64_t{1} << 60;
  second.size = 0;
  Capture out(1);
  EXPECT_EQ(frame(&second, "dst/a.txt"), frame_no_room);
  EXPECT_EQ(out.text(), "\a");
  EXPECT_EQ(calls, 0);
  const std::string text = listed();
  const std::string report = "\nERROR: File too big for entire disk!\n       ";
  ASSERT_NE(text.find(report), std::string::npos) << text;
  const std::string tail = text.substr(text.find(report) + report.size());
  // Rounds up to whole KB: 1024 bytes need 1, 1025 need 2, and the 2^60 bytes here need 2^50.
  const uint64_t needed = ((uint64_t{1} << 60) - 1) / 1024 + 1;
  EXPECT_NE(tail.find(": has "), std::string::npos) << tail;
  EXPECT_NE(tail.find(" KB free, but we need " + std::to_string(needed) + " KB\n"), std::string::npos)
      << tail;

  // Smaller than the disk, more than is free.
  const uint64_t total = drive_total_kb(temp);
  if (drive_free_kb(temp) >= total) GTEST_SKIP() << "the scratch file system is empty";
  // This needs exactly the total in KB, so the file fits an empty disk but not this one, where
  // less than the total is free.
  source.size = total * 1024;
  EXPECT_EQ(frame(&second, "dst/a.txt"), frame_no_room);
  EXPECT_NE(listed().find("\nERROR: Not enough disk space!\n"), std::string::npos);
  EXPECT_EQ(calls, 0);
}

TEST_F(FileFrameTest, ConfirmationKeys) {
  setup.flags = TALK | CONFIRM;
  const std::string line = "             5 src/a.txt\n";
  {
    type_keys("n");
    Capture err(2);
    EXPECT_EQ(frame(&second, "dst/a.txt"), frame_no);
    EXPECT_EQ(err.text(), line + "move to dst/a.txt ? (Yes/No/Ed/Sh/Df/Ab) : N\n");
    // The file line went out with the question, so the listing receives only the short form of the
    // difference.
    EXPECT_EQ(listed(), " (+3)");
    EXPECT_EQ(calls, 0);
  }
  {
    // No second entry: D is neither offered nor taken.
    type_keys("dY");
    Capture err(2);
    EXPECT_EQ(frame(nullptr, std::nullopt), frame_done);
    // The refused D gives a bell and no echo; the Y after it is taken without asking again.
    EXPECT_EQ(err.text(), line + "move to  ? (Yes/No/Ed/Sh/Ab) : \aY");
    EXPECT_EQ(calls, 1);
  }
  {
    // The shell and the editor run, then the question comes again.
    setenv("SHELL", "true", 1);
    // The command "true" ends at once and prints nothing, so the captured text is the frame's
    // alone.
    setenv("EDITOR", "true", 1);
    type_keys("sey");
    Capture err(2);
    EXPECT_EQ(frame(nullptr, std::nullopt), frame_done);
    const std::string question = line + "move to  ? (Yes/No/Ed/Sh/Ab) : ";
    EXPECT_EQ(err.text(), question + "S\n" + question + "E\n" + question + "Y");
    unsetenv("SHELL");
    unsetenv("EDITOR");
  }
  // Goes back to descriptor 0, so that later tests do not read the keys fed in here.
  set_key_input(0);
}

TEST_F(FileFrameTest, AbAndAClosedInputEndTheProcess) {
  setup.flags = TALK | CONFIRM;
  // The statement runs in a child process, so the exit does not end the test run.
  EXPECT_EXIT(
      {
        type_keys("a");
        frame(&second, "dst/a.txt");
      },
      ::testing::ExitedWithCode(exit_user_abort), "");
  EXPECT_EXIT(
      {
        type_keys("");
        frame(&second, "dst/a.txt");
      },
      ::testing::ExitedWithCode(exit_user_abort), "");
}

// A question is asked only when BREAK and CONFIRM are both set. CONFIRM alone continues and BREAK
// alone aborts, in both cases without writing, as the position of 0 shows.
TEST(ErrorPrompt, Answers) {
  std::FILE* stream = std::tmpfile();
  EXPECT_EQ(error_prompt(stream, CONFIRM), prompt_continue);
  EXPECT_EQ(error_prompt(stream, BREAK), prompt_abort);
  EXPECT_EQ(std::ftell(stream), 0);

  // The prompt and its line end go to the given stream, while the key's echo and the bell go to
  // standard error, so the two are compared apart. "sc" runs the shell first and therefore shows
  // the prompt twice.
  const std::string prompt = "Continue, Abort, Retry, enter Shell ? (C/A/R/S) : ";
  struct Case {
    const char* keys;
    int answer;
    std::string on_stream;
    const char* echoed;
  } cases[] = {
      {"c", prompt_continue, prompt + "\n", "C"},
      {"A", prompt_abort, prompt + "\n", "A"},
      {"xr", prompt_retry, prompt + "\n", "\aR"},
      {"", prompt_abort, prompt + "\n", "A"},  // a closed input aborts
      {"sc", prompt_continue, prompt + "\n" + prompt + "\n", "SC"},
  };
  setenv("SHELL", "true", 1);
  for (const Case& c : cases) {
    // The stream is shared by the cases. Rewinding comes first because it also flushes, so no
    // buffered text can land in the file after the cut.
    std::rewind(stream);
    ASSERT_EQ(ftruncate(fileno(stream), 0), 0);
    type_keys(c.keys);
    Capture err(2);
    EXPECT_EQ(error_prompt(stream, BREAK | CONFIRM), c.answer) << c.keys;
    EXPECT_EQ(err.text(), c.echoed) << c.keys;
    std::fflush(stream);
    std::string text(static_cast<size_t>(std::ftell(stream)), '\0');
    std::rewind(stream);
    text.resize(std::fread(text.data(), 1, text.size(), stream));
    EXPECT_EQ(text, c.on_stream) << c.keys;
  }
  unsetenv("SHELL");
  set_key_input(0);
  std::fclose(stream);
}

}  // namespace
}  // namespace fcore
