// The JSON Lines writer and its records, read back with a JSON parser: every name comes back
// as exactly its bytes, every line is one object, and the fields hold what the record said.
#include "core/services/json_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/services/json_records.h"
#include "tests/support/json_lines.h"

namespace fcore {
namespace {

using nlohmann::json;

using test_support::json_name_bytes;
using test_support::parse_json_line;
using test_support::parse_json_lines;

// A name that is valid UTF-8 is written under the key "text", and other names under "bytes", so no
// name is lost or altered. The invalid cases cover the ways a decoder can be too lenient: overlong
// forms, surrogates, values above U+10FFFF, and cut or stray sequences. The name with a NUL is
// built with its length of 10, since a plain literal would end at the NUL.
TEST(JsonName, EveryNameComesBackAsItsBytes) {
  struct Case {
    std::string bytes;
    bool as_text;
  } cases[] = {
      {"plain.txt", true},
      {"", true},
      {"\xC3\x84rger.txt", true},  // Ärger.txt
      {"weird[1]*?.txt", true},
      {"a\\b \"quoted\"", true},
      {"-x\nnew\rline\t", true},
      {std::string("\x01\x1F\x7F", 3), true},       // control characters and DEL
      {"\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},  // U+1F600 and U+10FFFF
      {"\xE2\x80\xA8\xE2\x80\xA9", true},           // line and paragraph separators
      {"caf\xE9.txt", false},                       // Latin-1
      {"\xFF\xFE", false},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"cut \xE2\x82", false},      // a sequence cut at the end
      {"\x80start", false},         // a stray continuation byte
      {std::string("nul\0inside", 10), true},
  };
  for (const Case& c : cases) {
    // PrintToString shows unprintable bytes as escapes, so a failing case can be recognised in the
    // output.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.as_text);
    std::string line;
    JsonLine(line).name("path", c.bytes).finish();
    const json parsed = parse_json_line(line);
    // The key must agree with is_valid_utf8; a reader decides by it whether the value has to be
    // decoded first.
    EXPECT_EQ(parsed["path"].contains("text"), c.as_text);
    EXPECT_EQ(json_name_bytes(parsed["path"]), c.bytes);
  }
}

// The lengths 0 to 6 go through each padding case: one byte left over gives two characters and ==,
// two give three characters and a single =. The last row reaches the end of the alphabet: FF FE FD
// splits into 63, 63, 59 and 61, which is //79.
TEST(JsonName, Base64OfTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFF\xFE\xFD", "//79"},
  };
  for (const auto& [bytes, expected] : cases) {
    // append_base64 adds to what the string holds, so each case needs a fresh one.
    std::string out;
    append_base64(out, bytes);
    EXPECT_EQ(out, expected) << bytes;
  }
}

// Unlike name, text is meant for reading and may lose bytes: the lone 0xFF becomes U+FFFD, which
// is EF BF BD in UTF-8. The quotes and the newline are merely escaped and come back unchanged.
TEST(JsonText, ReadableTextsReplaceBrokenBytes) {
  std::string line;
  JsonLine(line).text("message", "bad \xFF byte \"q\"\n").finish();
  EXPECT_EQ(parse_json_line(line)["message"], "bad \xEF\xBF\xBD byte \"q\"\n");
}

TEST(JsonTime, Iso8601InUtcWithNanoseconds) {
  struct Case {
    int64_t seconds;
    uint32_t nanoseconds;
    const char* text;
  } cases[] = {
      {0, 0, "1970-01-01T00:00:00.000000000Z"},
      {1797583094, 123456789, "2026-12-18T08:38:14.123456789Z"},
      {-1, 5, "1969-12-31T23:59:59.000000005Z"},
      {-31536000, 0, "1969-01-01T00:00:00.000000000Z"},
      {951782400, 0, "2000-02-29T00:00:00.000000000Z"},
      {1709251199, 0, "2024-02-29T23:59:59.000000000Z"},
      {253402300799, 999999999, "9999-12-31T23:59:59.999999999Z"},
      {253402300800, 0, "+10000-01-01T00:00:00.000000000Z"},
      {-62167219200, 0, "0000-01-01T00:00:00.000000000Z"},
      {-62167219201, 0, "-0001-12-31T23:59:59.000000000Z"},
      {0, 2000000000, "1970-01-01T00:00:00.999999999Z"},  // held within the second
  };
  for (const Case& c : cases) {
    std::string line;
    JsonLine(line).time("mtime", c.seconds, c.nanoseconds).finish();
    EXPECT_EQ(parse_json_line(line)["mtime"], c.text);
  }
  // The extremes of the time value still give a date, not a fault.
  for (int64_t extreme :
       {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
    std::string line;
    JsonLine(line).time("mtime", extreme, 0).finish();
    // These values lie some 292 billion years from 1970, where careless date arithmetic would
    // overflow; the test asks for a string and leaves the exact year open.
    EXPECT_TRUE(parse_json_line(line)["mtime"].is_string());
  }
}

TEST(JsonLineFields, NumbersBooleansArraysAndNestedObjects) {
  // The largest uint64_t does not fit an int64_t, and a double would round it, so it shows that
  // numbers are written as whole integers.
  const std::vector<uint64_t> numbers = {1, 20, std::numeric_limits<uint64_t>::max()};
  // The last word is not valid UTF-8, so one array holds both forms of a name and each element is
  // decoded by itself below.
  const std::vector<std::string> words = {"wc", "-l", "caf\xE9"};
  std::string line;
  // Fields between begin_object and end_object belong to "inner". The field "after" shows that the
  // outer object goes on properly once the inner one is closed.
  JsonLine(line)
      .integer("low", std::numeric_limits<int64_t>::min())
      .count("high", std::numeric_limits<uint64_t>::max())
      .boolean("yes", true)
      .boolean("no", false)
      .counts("lines", numbers)
      .counts("none", {})
      .names("arguments", words)
      .begin_object("inner")
      .integer("code", -3)
      .end_object()
      .text("after", "x")
      .finish();
  const json parsed = parse_json_line(line);
  EXPECT_EQ(parsed["low"].get<int64_t>(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(parsed["high"].get<uint64_t>(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(parsed["yes"], true);
  EXPECT_EQ(parsed["no"], false);
  EXPECT_EQ(parsed["lines"].get<std::vector<uint64_t>>(), numbers);
  // An empty list must still be written as an array, so that a reader can loop over it without
  // testing for null or a missing key.
  EXPECT_TRUE(parsed["none"].is_array() && parsed["none"].empty());
  ASSERT_EQ(parsed["arguments"].size(), 3u);
  for (size_t i = 0; i < words.size(); ++i)
    EXPECT_EQ(json_name_bytes(parsed["arguments"][i]), words[i]);
  EXPECT_EQ(parsed["inner"]["code"], -3);
  EXPECT_EQ(parsed["after"], "x");
}

TEST(JsonRecords, FileRecordOfEachOutcome) {
  FileRecord copied;
  copied.tool = "fcopy";
  copied.path = "src/caf\xE9 [1].txt";
  copied.has_destination = true;
  copied.destination = "bak/-x\n.txt";
  // This is 2^31, one more than a signed 32-bit integer can hold.
  copied.size = 2147483648;
  copied.modified = {1797583094, 42};
  copied.action = FileAction::copied;

  // Differs from the real copy in the dry run and the note alone, so a changed action text comes
  // from the dry run.
  FileRecord previewed = copied;
  previewed.dry_run = true;
  previewed.note = "replaces an existing file";

  FileRecord failed;
  failed.tool = "fdel";
  failed.path = "locked.txt";
  // Without a known time the record leaves mtime out, where a zero would read as 1970.
  failed.time_known = false;
  failed.action = FileAction::failed;
  failed.error = {-6, "erasing source/target failed", "Permission denied"};

  std::string out;
  append_file_record(out, copied);
  json record = parse_json_line(out);
  EXPECT_EQ(record["type"], "file");
  EXPECT_EQ(record["tool"], "fcopy");
  EXPECT_EQ(json_name_bytes(record["path"]), copied.path);
  // The 0xE9 in the source path is not valid UTF-8, which forces the "bytes" form; the
  // destination, for all its odd characters, is valid text.
  EXPECT_TRUE(record["path"].contains("bytes"));
  EXPECT_EQ(json_name_bytes(record["destination"]), copied.destination);
  EXPECT_EQ(record["size"].get<uint64_t>(), 2147483648u);
  EXPECT_EQ(record["mtime"], "2026-12-18T08:38:14.000000042Z");
  EXPECT_EQ(record["action"], "copied");
  // Written even when false, whereas error and dry_run are left out of a file record they do not
  // apply to.
  EXPECT_EQ(record["directory"], false);
  EXPECT_FALSE(record.contains("error"));
  EXPECT_FALSE(record.contains("dry_run"));

  // Records are appended, so the string is emptied before the next one to leave a single line for
  // parse_json_line.
  out.clear();
  append_file_record(out, previewed);
  record = parse_json_line(out);
  EXPECT_EQ(record["action"], "would be copied");
  EXPECT_EQ(record["dry_run"], true);
  EXPECT_EQ(record["note"], "replaces an existing file");

  out.clear();
  append_file_record(out, failed);
  record = parse_json_line(out);
  EXPECT_EQ(record["action"], "failed");
  EXPECT_FALSE(record.contains("destination"));
  EXPECT_FALSE(record.contains("mtime"));
  EXPECT_EQ(record["error"]["code"], -6);
  EXPECT_EQ(record["error"]["message"], "erasing source/target failed");
  EXPECT_EQ(record["error"]["cause"], "Permission denied");

  // A preview needs its own wording for a failure too: "would fail", and not "would be" in front
  // of the action as with a copy.
  failed.dry_run = true;
  out.clear();
  append_file_record(out, failed);
  EXPECT_EQ(parse_json_line(out)["action"], "would fail");
}

TEST(JsonRecords, HitsDifferencesCommandsAndSummary) {
  const std::vector<uint64_t> lines = {3, 17};
  HitRecord hits{"ffind", "src/x.c", "TODO", lines};
  // A search without hits still gives a record, with a count of 0 and an empty array. The word is
  // stored like a name, so one that is not valid UTF-8 survives as well.
  HitRecord none{"ffind", "src/y.c", "\xFF", {}};
  std::string out;
  append_hit_record(out, hits);
  json record = parse_json_line(out);
  EXPECT_EQ(record["type"], "hits");
  EXPECT_EQ(record["lines"].get<std::vector<uint64_t>>(), lines);
  // The record is given no count of its own; the 2 is the number of lines in the list.
  EXPECT_EQ(record["hits"], 2);
  EXPECT_EQ(json_name_bytes(record["word"]), "TODO");
  out.clear();
  append_hit_record(out, none);
  record = parse_json_line(out);
  EXPECT_EQ(record["hits"], 0);
  EXPECT_TRUE(record["lines"].empty());
  EXPECT_EQ(json_name_bytes(record["word"]), "\xFF");

  out.clear();
  // Both records go into the same string without clearing it, which shows that each ends its own
  // line and the next starts a new one.
  append_difference_record(out, {"fcomp", "a.bin", "b/a.bin", Difference::content, 939524096});
  append_difference_record(out, {"fcomp", "c.bin", "b/c.bin", Difference::none, 0});
  const std::vector<json> pair = parse_json_lines(out);
  ASSERT_EQ(pair.size(), 2u);
  record = pair[0];
  EXPECT_EQ(record["type"], "difference");
  EXPECT_EQ(record["differ"], true);
  EXPECT_EQ(record["kind"], "content");
  EXPECT_EQ(record["offset"], 939524096);
  EXPECT_EQ(json_name_bytes(record["other"]), "b/a.bin");
  record = pair[1];
  EXPECT_EQ(record["differ"], false);
  // Equal files have no offset at all, since a 0 would look like a difference in the first byte.
  EXPECT_FALSE(record.contains("offset"));

  const std::vector<std::string> argv = {"wc", "-l", "a b.txt"};
  CommandRecord ran{"fexec", "a b.txt", argv, 3, true, {}};
  // A command can itself exit with 127, so the status does not prove that it never ran; started
  // tells the two cases apart, and the error gives the cause.
  CommandRecord not_started{
      "fexec", "x.txt", argv, 127, false, {127, "cannot run 'wc'", "No such file or directory"}};
  out.clear();
  append_command_record(out, ran);
  record = parse_json_line(out);
  EXPECT_EQ(record["type"], "command");
  EXPECT_EQ(record["status"], 3);
  EXPECT_EQ(record["started"], true);
  ASSERT_EQ(record["arguments"].size(), 3u);
  EXPECT_EQ(json_name_bytes(record["arguments"][2]), "a b.txt");
  out.clear();
  append_command_record(out, not_started);
  record = parse_json_line(out);
  EXPECT_EQ(record["status"], 127);
  EXPECT_EQ(record["started"], false);
  EXPECT_EQ(record["error"]["cause"], "No such file or directory");

  SummaryRecord summary;
  summary.tool = "fdel";
  summary.files = 3;
  summary.bytes = 1024;
  summary.failed = 1;
  summary.has_freed = true;
  summary.freed_bytes = 12288;
  summary.status = 4;
  out.clear();
  append_summary_record(out, summary);
  record = parse_json_line(out);
  EXPECT_EQ(record["type"], "summary");
  EXPECT_EQ(record["files"], 3);
  EXPECT_EQ(record["bytes"], 1024);
  EXPECT_EQ(record["failed"], 1);
  EXPECT_EQ(record["freed_bytes"], 12288);
  // Unlike a file record, the summary states dry_run even when it is false.
  EXPECT_EQ(record["dry_run"], false);
  EXPECT_EQ(record["status"], 4);
  // The value 12288 is still set, so the field's absence below depends on the flag and not on the
  // number being zero.
  summary.has_freed = false;
  out.clear();
  append_summary_record(out, summary);
  EXPECT_FALSE(parse_json_line(out).contains("freed_bytes"));
}

}  // namespace
}  // namespace fcore
