// The per-argument routine of the two tools that carry files to a destination, the copy tool
// and the move tool: it measures both drives, refuses a recursive walk into its own
// destination, and works the pair walk with the tool's action, creating (and for a move
// removing) the directories the walk enters when the attribute selection asks for them.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/fcore.h"
#include "core/frame/driver.h"
#include "core/select/walker.h"

namespace fcore {

enum class Transfer { copy, move };

// The text test of a recursive walk into itself: true when both drive texts are equal and
// the source's directory text is a proper beginning of the destination's, byte for byte
// (names differing in case are different directories; drive letters compare ignoring case).
// The arguments are walk directories
// (drive and directory text). An empty source directory text never matches.
bool recursion_by_text(std::string_view source_directory, std::string_view dest_directory);

// The same test on real locations: true when the destination directory, resolved through
// its nearest existing ancestor, lies strictly inside the resolved source directory. False
// when the source cannot be resolved.
bool recursion_by_location(std::string_view source_directory, std::string_view dest_directory);

// Works one source/destination pair: 257 when the destination's drive cannot be queried,
// 258 for the source's, 259 for a recursive walk into its own destination, 272 after Abort,
// else 0. Sets `dest_drive`; a move within one file system adds `same_drive` to its flags.
int transfer_argument(Transfer kind, const ToolTable& tool, const OptionSet& options,
                      uint32_t flags, SourceWalker& source, SourceWalker* second,
                      RunStats& stats);

}  // namespace fcore
