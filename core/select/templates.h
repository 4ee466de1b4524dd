// Destination name templates: builds a name from a source name and a template with `?`, `~`,
// `*`, `*~`, `#`, `#~` and literal characters, working on whole UTF-8 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fcore {

// Builds the name into `built`. `room` is the size of the name buffer in bytes including its
// terminator (the walker passes name_max + 1). Returns false when the name does not fit, or
// when it would be "." or "..", which name no entry of their own. Every other name, a "\"
// in it included, is one name. An empty template counts as "*".
bool build_name(std::string_view source, std::string_view tmpl, size_t room, std::string& built);

}  // namespace fcore
