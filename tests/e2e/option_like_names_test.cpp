// End-to-end tests of file names that look like options ("-n", "--help", "+1", "-") on their
// way to another program: the print command, the editor and the file comparison get them as
// "./-n", so that no such name is ever read as an option or an editor command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_tool.h"

namespace e2e {
namespace {

const std::vector<std::string> option_like = {"-n", "--help", "+1", "-"};

class OptionLikeNamesTest : public ToolTest {
 protected:
  void SetUp() override {
    for (const std::string& name : option_like) {
      dir.write(name, "source " + name + "\n");
      dir.write("other/" + name, "other " + name + "\n");
    }
    // Writes its arguments, each in brackets, as one line of the record.
    dir.write("tools/record.sh",
              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"$RECORD\"\n"
              "echo >> \"$RECORD\"\n");
    chmod((dir / "tools/record.sh").c_str(), 0755);
  }

  std::map<std::string, std::string> commands() const {
    const std::string script = dir / "tools/record.sh";
    return {{"RECORD", dir / "tools/record"},
            {"PRINT_CMD", script},
            {"EDITOR", script},
            {"DIFF_CMD", script}};
  }

  // The recorded lines, sorted: the walk's order is the directory's.
  std::vector<std::string> recorded() const {
    std::vector<std::string> lines;
    std::istringstream text(dir.read("tools/record"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  static std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
  }
};

TEST_F(OptionLikeNamesTest, PrintCommandGetsThemAsPaths) {
  const RunResult r = run("flist", {"-tj", "+p", "-c", "*"}, "", commands());
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected;
  for (const std::string& name : option_like) expected.push_back("[./" + name + "]");
  EXPECT_EQ(recorded(), sorted(expected));
}

TEST_F(OptionLikeNamesTest, EditorAndComparisonGetThemAsPaths) {
  // At each file: Ed, then Df, then No.
  std::string keys;
  for (size_t i = 0; i < option_like.size(); ++i) keys += "edn";
  const RunResult r = run("fcopy", {"+c", "-a", "*", "other/"}, keys, commands());
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected;
  for (const std::string& name : option_like) {
    expected.push_back("[other/" + name + "][./" + name + "]");
    expected.push_back("[-bB][./" + name + "][other/" + name + "]");
  }
  EXPECT_EQ(recorded(), sorted(expected));
  for (const std::string& name : option_like) EXPECT_EQ(dir.read("other/" + name), "other " + name + "\n");
}

}  // namespace
}  // namespace e2e
