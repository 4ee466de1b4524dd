// Fuzz target of the reader of "--files-from" lists. Input: a first byte of settings (NUL-ended
// entries, empty entries refused, the size of the reads), then the list's bytes. Every name
// taken must be exactly one entry of the list, in order and unaltered, within the path limit,
// marked literal; a list that is refused must be refused for the first entry that cannot be
// one name, whatever size the reads have.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/options/files_from.h"
#include "core/select/path.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Expected {
  bool taken = true;
  std::vector<std::string> names;
  fcore::ListFault fault = fcore::ListFault::none;
  uint64_t entry = 0;
};

// The plain reading of the list: split at the end mark, entry by entry.
Expected reference(std::string_view list, const fcore::ListRules& rules) {
  Expected expected;
  const char end_mark = rules.null_ended ? '\0' : '\n';
  uint64_t number = 0;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(end_mark, start);
    const bool last = end == std::string_view::npos;
    if (last) end = list.size();
    const std::string_view entry = list.substr(start, end - start);
    ++number;
    const auto refuse = [&](fcore::ListFault fault) {
      expected.taken = false;
      expected.fault = fault;
      expected.entry = number;
      expected.names.clear();
      return expected;
    };
    if (!rules.null_ended && entry.find('\0') != std::string_view::npos) {
      return refuse(fcore::ListFault::not_a_name);
    }
    if (entry.size() > fcore::path_max) return refuse(fcore::ListFault::not_a_name);
    if (entry.empty() && rules.empty_name_refused) return refuse(fcore::ListFault::empty_name);
    if (!entry.empty()) expected.names.emplace_back(entry);
    start = end + 1;
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t settings = data[0];
  const std::string_view list = fuzz::as_text(data + 1, size - 1);
  fcore::ListRules rules;
  rules.null_ended = (settings & 1) != 0;
  rules.empty_name_refused = (settings & 2) != 0;
  const size_t piece = 1 + (settings >> 2);  // 1 to 64 bytes a read

  fcore::NameList names;
  fcore::name_list_init(names, fcore::command_line_step);
  fcore::LiteralNameReader reader(rules, names);
  bool taken = true;
  for (size_t at = 0; taken && at < list.size(); at += piece)
    taken = reader.feed(list.substr(at, piece));
  if (taken) taken = reader.finish();

  const Expected expected = reference(list, rules);
  FUZZ_CHECK(taken == expected.taken);
  if (!taken) {
    FUZZ_CHECK(reader.outcome().fault == expected.fault);
    FUZZ_CHECK(reader.outcome().entry == expected.entry);
    return 0;
  }
  FUZZ_CHECK(names.count == expected.names.size());
  for (uint32_t i = 0; i < names.count; ++i) {
    const int32_t index = static_cast<int32_t>(i);
    FUZZ_CHECK(fcore::name_is_literal(names, index));
    FUZZ_CHECK(*fcore::name_list_get(names, index) == expected.names[i]);
  }
  return 0;
}
