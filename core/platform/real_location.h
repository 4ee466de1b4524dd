// Real locations: where a path leads once symbolic links, "." and ".." are resolved, so that
// two different texts for one directory (a relative and an absolute name, a link) compare
// equal. A path that does not exist yet leads to where it would be created.
#pragma once

#include <string>
#include <string_view>

namespace fcore {

// The absolute path that `path` (a suite path text: "\" separators and a drive letter are
// accepted) leads to: its nearest existing ancestor resolved by the system, then the missing
// rest appended with "." dropped and ".." taking back one level. No final separator except
// for "/". Empty when not even the current directory can be resolved.
std::string real_location(std::string_view path);

}  // namespace fcore
