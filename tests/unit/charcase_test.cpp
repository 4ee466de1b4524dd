#include "core/options/charcase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fcore {
namespace {

TEST(CharCase, CodePagePairs) {
  struct Case {
    unsigned char ch;
    unsigned pages;
    unsigned char upper;
    unsigned char lower;
  } cases[] = {
      {'q', 7, 'Q', 'q'},    {'Q', 7, 'Q', 'q'},    {'5', 7, '5', '5'},
      {'z', 0, 'Z', 'z'},    {'@', 7, '@', '@'},    {'[', 7, '[', '['},
      {0x84, 7, 0x8E, 0x84}, {0x84, 2, 0x84, 0x84}, {0x84, 0, 0x8E, 0x84},
      {0x8E, 7, 0x8E, 0x84}, {0x81, 1, 0x9A, 0x81}, {0x99, 1, 0x99, 0x94},
      {0xE4, 0, 0xE4, 0xE4}, {0xE4, 2, 0xC4, 0xE4}, {0xDC, 7, 0xDC, 0xFC},
      {0xDC, 1, 0xDC, 0xDC}, {0xF6, 7, 0xD6, 0xF6}, {0xDF, 7, 0xDF, 0xDF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upper_char(c.ch, c.pages), c.upper) << int{c.ch} << " set " << c.pages;
    EXPECT_EQ(lower_char(c.ch, c.pages), c.lower) << int{c.ch} << " set " << c.pages;
  }
}

TEST(CharCase, LetterTests) {
  EXPECT_TRUE(is_lower_letter('a', 7));
  EXPECT_FALSE(is_lower_letter('A', 7));
  EXPECT_TRUE(is_upper_letter('A', 0));
  EXPECT_TRUE(is_lower_letter(0x94, 0));
  EXPECT_FALSE(is_lower_letter(0xFC, 1));
  EXPECT_TRUE(is_lower_letter(0xFC, 2));
  EXPECT_TRUE(is_upper_letter(0xD6, 7));
  EXPECT_FALSE(is_upper_letter(0xD6, 1));
  EXPECT_FALSE(is_upper_letter('1', 7));
  EXPECT_FALSE(is_lower_letter(0xDF, 7));
}

TEST(CharCase, OemChar) {
  const unsigned char ansi[] = {0xA7, 0xB0, 0xC4, 0xD6, 0xDC, 0xDF, 0xE4, 0xF6, 0xFC};
  const unsigned char oem[] = {0x15, 0xF8, 0x8E, 0x99, 0x9A, 0xE1, 0x84, 0x94, 0x81};
  for (size_t i = 0; i < sizeof ansi; ++i) EXPECT_EQ(oem_char(ansi[i]), oem[i]) << i;
  const unsigned char unchanged[] = {0x41, 0x00, 0x84, 0xFF, 0xE1};
  for (unsigned char ch : unchanged) EXPECT_EQ(oem_char(ch), ch);
}

TEST(CharCase, DisplayPath) {
  struct Case {
    const char* path;
    const char* shown;
  } cases[] = {
      {"c:\\tools\\fmove.exe", "C:/Tools/Fmove.EXE"},
      {"C:\\TOOLS\\FMOVE.EXE", "C:/Tools/Fmove.EXE"},
      {"my2nd.txt", "My2Nd.TXT"},
      {"/usr/local/bin/fcopy", "/Usr/Local/Bin/Fcopy"},
      {"a.b/c", "A.B/C"},  // the extension mark ends at a separator
      {"\x84rger.txt", "\x8Erger.TXT"},
      {"\xC3\xA4RGER.t\xC3\xBC", "\xC3\x84rger.T\xC3\x9C"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    display_path(path);
    EXPECT_EQ(path, c.shown) << c.path;
  }
}

TEST(CharCase, ToBackslashesWritesSlashes) {
  std::string text = "\\\\srv\\share/dir\\a:b";
  to_backslashes(text);
  EXPECT_EQ(text, "//srv/share/dir/a:b");
}

TEST(CharCase, CharLength) {
  struct Case {
    std::string text;
    size_t pos;
    size_t length;
  } cases[] = {
      {"a", 0, 1},
      {"a", 1, 0},
      {"", 0, 0},
      {"\xC3\xA4x", 0, 2},
      {"\xC3\xA4x", 1, 1},              // a continuation byte on its own
      {"\xE2\x82\xAC", 0, 3},           // euro sign
      {"\xF0\x9F\x98\x80", 0, 4},       // U+1F600
      {"\xF4\x8F\xBF\xBF", 0, 4},       // U+10FFFF
      {"\xC3", 0, 1},                   // truncated at the end
      {"\xE2\x82", 0, 1},               // truncated at the end
      {"\xF0\x9F\x98x", 0, 1},          // broken by an ASCII byte
      {"\xC3\xC3\xA4", 0, 1},           // lead byte followed by a lead byte
      {"\xC0\xAF", 0, 1},               // overlong "/"
      {"\xC1\xBF", 0, 1},               // overlong
      {"\xE0\x80\xAF", 0, 1},           // overlong
      {"\xF0\x80\x80\xAF", 0, 1},       // overlong
      {"\xED\xA0\x80", 0, 1},           // surrogate
      {"\xED\x9F\xBF", 0, 3},           // last before the surrogates
      {"\xF4\x90\x80\x80", 0, 1},       // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 1},
      {"\xFF", 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(char_length(c.text, c.pos), c.length) << testing::PrintToString(c.text) << " at " << c.pos;
  }
}

TEST(CharCase, CharCount) {
  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("abc"), 3u);
  EXPECT_EQ(char_count("\xC3\x84rger"), 5u);
  EXPECT_EQ(char_count("\x84rger"), 5u);
  EXPECT_EQ(char_count("\xE2\x82"), 2u);
}

// The keys of every character of `text`, with their lengths checked to cover it exactly.
std::vector<uint32_t> fold_keys(std::string_view text) {
  std::vector<uint32_t> keys;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t length = 0;
    keys.push_back(fold_char(text, pos, &length));
    EXPECT_GT(length, 0u);
    pos += length;
  }
  EXPECT_EQ(pos, text.size());
  return keys;
}

TEST(CharCase, FoldEqualIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
  } cases[] = {
      {"\xC3\x84rger", "\xC3\xA4RGER"},    // Ärger, äRGER
      {"readme.TXT", "README.txt"},
      {"\x84", "\x8E"},                     // stray OEM bytes
      {"\xE4", "\xC4"},                     // stray ANSI bytes
      {"\xCF\x83", "\xCE\xA3"},             // sigma
      {"\xCF\x82", "\xCE\xA3"},             // final sigma
      {"\xC3\x9F", "\xE1\xBA\x9E"},         // sharp s and its capital
      {"\xE2\x84\xAA", "k"},                // Kelvin sign
      {"\xD0\xBF\xD1\x80\xD0\xB8", "\xD0\x9F\xD0\xA0\xD0\x98"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fold_keys(c.a), fold_keys(c.b)) << c.a << " / " << c.b;
  }
}

TEST(CharCase, FoldKeepsDistinct) {
  struct Case {
    const char* a;
    const char* b;
  } cases[] = {
      {"\xC4", "\xC3\x84"},  // stray ANSI byte against Ä in UTF-8
      {"\xE4", "\xC3\xA4"},
      {"\x84", "\xC3\x84"},
      {"\xE9", "\xC3\xA9"},  // stray byte against the same number as a code point
      {"a", "b"},
      {"[", "{"},            // not letters: 0x5B and 0x7B stay apart
      {"\xC3", "\xC3\xA4"},
      {"\x84", "\xE4"},      // OEM ä against ANSI ä
  };
  for (const Case& c : cases) {
    EXPECT_NE(fold_keys(c.a), fold_keys(c.b)) << c.a << " / " << c.b;
  }
}

// A terminal whose locale is not UTF-8 shows printable ASCII only: every other byte, each
// byte of a UTF-8 sequence included, is "?".
TEST(CharCase, DisplayNameOnATerminalWithoutUtf8) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain ~.txt", "plain ~.txt"},
      {"\x1B[2J\a", "?[2J?"},
      {"\xC3\x84rger\x7F", "??rger?"},
      {"\xC2\x9B\xFF", "???"},
      {std::string("a\0b", 3), "a?b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_name(c.name, StreamKind::other_terminal), c.shown)
        << testing::PrintToString(c.name);
  }
}

TEST(CharCase, FoldAtEnd) {
  size_t length = 9;
  fold_char("ab", 2, &length);
  EXPECT_EQ(length, 0u);
}

TEST(CharCase, DisplayName) {
  struct Case {
    std::string name;
    std::string terminal;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"\xC3\x84rger.txt", "\xC3\x84rger.txt"},
      {"\xE4rger", "\xC3\xA4rger"},         // stray byte shown as ISO 8859-1
      {"\x84", "?"},                       // stray byte of a C1 control
      {"\xFF", "\xC3\xBF"},
      {"a\nb\tc", "a?b?c"},
      {"\x1B[2J", "?[2J"},
      {"x\x7Fy", "x?y"},
      {std::string("a\0b", 3), "a?b"},
      {"\xE2\x82", "\xC3\xA2?"},     // truncated sequence: two stray bytes, one a C1 control
      {"\xC2\x9B" "2J\xC2\x85", "?2J?"},  // C1 controls: CSI, NEL
      {"\xC2\xA0\xC2\x80", "\xC2\xA0?"},     // no-break space passes, U+0080 does not
      {"\xA0\x9F\x7E", "\xC2\xA0?~"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_name(c.name, StreamKind::utf8_terminal), c.terminal)
        << testing::PrintToString(c.name);
    EXPECT_EQ(display_name(c.name, StreamKind::file_or_pipe), c.name)
        << testing::PrintToString(c.name);
  }
}

TEST(CharCase, FormatTexts) {
  struct Case {
    const char* format;
    std::vector<std::string_view> texts;
    std::string result;
  };
  const Case cases[] = {
      {"%-8s|", {"\xC3\x84rger"}, "\xC3\x84rger   |"},
      {"%8s|", {"\xC3\x84rger"}, "   \xC3\x84rger|"},
      {"%-3s|", {"\xE6\x97\xA5\xE6\x9C\xAC"}, "\xE6\x97\xA5\xE6\x9C\xAC |"},
      {"%-4s|", {"\x84xy"}, "\x84xy |"},
      {"%2s|", {"toolong"}, "toolong|"},
      {"%s and %s", {"a", "b"}, "a and b"},
      {"[%s][%-2s]", {"only"}, "[only][  ]"},
      {"100%% %d %", {}, "100% %d %"},
      {"%-16s%s", {"name", "x"}, "name            x"},
  };
  for (const Case& c : cases) {
    std::string result;
    switch (c.texts.size()) {
      case 0: result = format_texts(c.format, {}); break;
      case 1: result = format_texts(c.format, {c.texts[0]}); break;
      default: result = format_texts(c.format, {c.texts[0], c.texts[1]}); break;
    }
    EXPECT_EQ(result, c.result) << c.format;
  }
}

}  // namespace
}  // namespace fcore
