// The two helpers that hand the next names of the list to the walks. They live apart from the
// command-line reader so that a program (or a test) that only parses the command line links
// without the walker.
#include "core/options/command_line.h"
#include "core/select/selection.h"
#include "core/select/walker.h"

namespace fcore {

int32_t take_source_name(NameList& names, const OptionSet& options, SourceWalker& walker,
                         unsigned walk_mode) {
  const int32_t index = name_list_step(names, step_forward, 1);
  if (index < 0) return -1;
  if ((options.flags & RECURSIVE) == 0) {
    walk_mode = (walk_mode & ~unsigned{walk_subdirs_first}) | walk_flat;
  }
  const uint32_t mask = (options.flags & ATTRIBS) != 0 ? options.attr_mask : default_select_mask;
  walk_open(walker, *name_list_get(names, index), mask, walk_mode);
  return index;
}

int32_t take_second_name(NameList& names, SourceWalker& walker, unsigned walk_mode) {
  int32_t index = -1;
  std::string_view name;
  if (name_list_step(names, step_forward, 0) >= 0) {
    index = name_list_step(names, step_forward, 1);
    if (index >= 0) name = *name_list_get(names, index);
  }
  walk_open_second(walker, name, walk_mode);
  return index;
}

}  // namespace fcore
