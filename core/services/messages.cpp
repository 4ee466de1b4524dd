#include "core/services/messages.h"

#include <array>

#include "core/fcore.h"

namespace fcore {

namespace {

// Each form has three %s slots for verb, adjective and noun, in that order; forms 4 and 5
// show the code as well.
constexpr std::array<const char*, 6> forms = {
    "done\n",
    "%s%s%s failed\n",
    "%s%s%s\n",
    "%s%simage %s failed\n",
    "%s%s%s failed, (error %d)\n",
    "%s%s%s, (error %d)\n",
};

constexpr std::array<const char*, 22> verbs = {
    "",           "allocating ", "writing ",  "reading ",  "redirecting ", "erasing ",
    "setting ",   "missing ",    "finding ",  "creating ", "opening ",     "closing ",
    "reporting ", "renaming ",   "moving ",   "building ", "selecting ",   "seeking ",
    "initializing ", "scanning ", "interpreting ", "executing ",
};

constexpr std::array<const char*, 7> adjectives = {
    "", "deleted ", "different ", "unknown ", "from ", "to ", "in ",
};

constexpr std::array<const char*, 25> nouns = {
    "",
    "source/target",
    "destin/depend",
    "buffer",
    "Ctrl-C",
    "delete mark",
    "text string",
    "directory path",
    "content",
    "length",
    "error",
    "device",
    "file",
    "header",
    "identification",
    "low level function",
    "map",
    "data",
    "type",
    "transfer area",
    "scanner",
    "smd file",
    "mode",
    "operation",
    "process",
};

constexpr int first_code = -9;

// The records of the codes -9 .. 8, the record of code c at c - first_code.
constexpr std::array<CodeRecord, 18> code_table = {{
    {1, 14, 4, 11},  // -9 moving from device failed
    {1, 14, 4, 1},   // -8 moving from source/target failed
    {1, 14, 5, 2},   // -7 moving to destin/depend failed
    {1, 5, 0, 1},    // -6 erasing source/target failed
    {1, 5, 0, 2},    // -5 erasing destin/depend failed
    {1, 4, 0, 4},    // -4 redirecting Ctrl-C failed
    {1, 10, 0, 1},   // -3 opening source/target failed
    {1, 10, 0, 2},   // -2 opening destin/depend failed
    {1, 1, 0, 3},    // -1 allocating buffer failed
    {0, 0, 0, 0},    //  0 done
    {1, 2, 0, 2},    //  1 writing destin/depend failed
    {1, 3, 0, 1},    //  2 reading source/target failed
    {2, 8, 2, 8},    //  3 finding different content
    {2, 8, 2, 9},    //  4 finding different length
    {2, 7, 0, 5},    //  5 missing delete mark
    {1, 6, 0, 5},    //  6 setting delete mark failed
    {1, 8, 0, 6},    //  7 finding text string failed
    {1, 21, 0, 24},  //  8 executing process failed
}};

// Every code outside the table: reporting unknown error.
constexpr CodeRecord fallback_record = {2, 12, 3, 10};

bool record_in_range(const CodeRecord& record) {
  return record.form < forms.size() && record.verb < verbs.size() &&
         record.adjective < adjectives.size() && record.noun < nouns.size();
}

}  // namespace

int compose_message(const CodeRecord& record, int code, std::FILE* stream) {
  if (stream == nullptr) stream = stderr;
  // A record with an index past its table cannot name a phrase; it reports an unknown error.
  const CodeRecord& used = record_in_range(record) ? record : fallback_record;
  return std::fprintf(stream, forms[used.form], verbs[used.verb], adjectives[used.adjective],
                      nouns[used.noun], code);
}

int report_code(int code, std::FILE* stream) {
  const int64_t position = static_cast<int64_t>(code) - first_code;
  if (position < 0 || position >= static_cast<int64_t>(code_table.size())) {
    return compose_message(fallback_record, code, stream);
  }
  return compose_message(code_table[static_cast<size_t>(position)], code, stream);
}

bool code_is_verdict(int code) {
  return code == err_different_content || code == err_different_length ||
         code == err_string_not_found;
}

}  // namespace fcore
