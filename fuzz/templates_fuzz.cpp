// Fuzz target of the destination name builder. Input: a source name, a NUL byte, a template.
// Both are single names (no "/"), held to the longest name part, as the second walker hands
// them over.
#include <string>
#include <string_view>

#include "core/select/path.h"
#include "core/select/templates.h"
#include "fuzz/fuzz_support.h"

namespace {

// What the walker gives the builder: room for the longest name and its terminator.
constexpr size_t walker_room = fcore::name_max + 1;

std::string_view single_name(std::string_view text) {
  return text.substr(0, text.find('/')).substr(0, fcore::name_max);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Pair input = fuzz::split_pair(fuzz::as_text(data, size));
  const std::string_view source = single_name(input.first);
  const std::string_view tmpl = single_name(input.second);

  std::string built;
  if (!fcore::build_name(source, tmpl, walker_room, built)) return 0;
  // Within the room, and one name: nothing of a directory can come out of two names.
  FUZZ_CHECK(built.size() < walker_room);
  FUZZ_CHECK(built.find('/') == std::string::npos);

  // The room decides only whether the name fits: more room gives the same name, and the
  // name's own length, without room for the terminator, is too little.
  std::string roomier;
  FUZZ_CHECK(fcore::build_name(source, tmpl, walker_room + 64, roomier));
  FUZZ_CHECK(roomier == built);
  std::string short_of_room;
  if (!built.empty()) FUZZ_CHECK(!fcore::build_name(source, tmpl, built.size(), short_of_room));

  // The empty template copies the source; "." and "..", which would name a directory
  // rather than an entry of it, are never built, and a built name is never one of them.
  FUZZ_CHECK(built != "." && built != "..");
  std::string copy;
  if (source == "." || source == "..") {
    FUZZ_CHECK(!fcore::build_name(source, "", walker_room, copy));
  } else {
    FUZZ_CHECK(fcore::build_name(source, "", walker_room, copy) && copy == source);
  }
  return 0;
}
