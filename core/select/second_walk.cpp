// The second walk: follows a source walk step by step, builds each counterpart's name from
// its template and looks it up as written, entering and leaving the directories of the same
// names (whether they exist or not) as the source walk does.
#include "core/select/walker.h"

#include <string>

#include "core/fcore.h"
#include "core/select/path.h"
#include "core/select/templates.h"
#include "core/select/walk_steps.h"

namespace fcore {

using namespace walk_steps;

namespace {

// A second walker applies no attribute selection.
constexpr uint32_t no_selection = 0xFFFFFFFF;

}  // namespace

int walk_open_second(SourceWalker& walker, std::string_view name, unsigned /*walk_mode*/) {
  return walk_open(walker, name, no_selection, walk_flat);
}

int follow_step(SourceWalker& source, SourceWalker& second) {
  int result = walk_no_level;
  switch (source.state) {
    case walk_entry: {
      if (!second.top) break;
      std::string built;
      if (!build_name(walker_entry(source).name, second.template_text, name_max + 1, built)) {
        result = walk_ended;
        break;
      }
      second.name_pattern = std::move(built);
      second.top->level_flags = level_pending | (second.top->level_flags & level_fresh);
      result = walk_entry;
      break;
    }
    case walk_entered: {
      if (!source.top || push_level(second) != walk_entered) break;
      // The source wrote the entered directory's name and a separator behind its saved end;
      // the second path names the directory of the same name, whether it exists or not.
      const std::string_view entered = std::string_view(source.path).substr(source.top->saved_end);
      write_at(second.path, second.path_end, entered);
      second.path_end = second.path.size();
      if (second.path_end > path_max) {
        second.top->too_long = true;
        report_too_long(second, "not entered", second.path);
      }
      result = walk_entered;
      break;
    }
    case walk_ended:
      result = walk_ended;
      break;
    case walk_left:
      result = pop_level(second);
      break;
    default:
      break;
  }
  return set_state(second, result);
}

int lookup_second(SourceWalker& second) {
  second.lookup_skipped = false;
  if (second.state == walk_ended || second.state == walk_no_level) return second.state;
  if (!second.top) return set_state(second, walk_no_level);
  WalkLevel& level = *second.top;
  DirSearch& search = level.search;
  // A directory past the path limit is never looked into: the pair step passes over its
  // files.
  if (level.too_long) {
    clear_entry(search);
    return lookup_other;
  }

  int found;
  if ((level.level_flags & level_pending) != 0) {
    level.level_flags &= ~static_cast<unsigned>(level_pending);
    if (second.path_end + second.name_pattern.size() > path_max) {
      write_at(second.path, second.path_end, second.name_pattern);
      report_too_long(second, "skipped", second.path);
      clear_entry(search);
      return lookup_other;
    }
    write_at(second.path, second.path_end, second.name_pattern);
    if ((level.level_flags & level_fresh) != 0) {
      clear_entry(search);
      second.lookup_skipped = true;
      return set_state(second, walk_ended);
    }
    found = search_literal(search, second.path, second.path_end);
  } else {
    found = search_next(search);
  }
  if (found != search_found) return set_state(second, walk_ended);
  write_at(second.path, second.path_end, search.entry.name);
  if (entry_is_directory(search)) return lookup_directory;
  return entry_is_plain(search) ? lookup_plain : lookup_other;
}

int lookup_path(std::string_view path, size_t name_start, FileEntry& entry) {
  DirSearch search;
  const int found = search_literal(search, path, name_start);
  entry = search.entry;
  if (found != search_found) return walk_ended;
  if (entry_is_directory(search)) return lookup_directory;
  return entry_is_plain(search) ? lookup_plain : lookup_other;
}

int reread_second(SourceWalker& second) {
  second.lookup_skipped = false;
  if (!second.top) return walk_no_level;
  DirSearch& search = second.top->search;
  if (search_literal(search, second.path, second.path_end) != search_found) {
    return set_state(second, walk_ended);
  }
  second.state = walk_entry;
  if (entry_is_directory(search)) return lookup_directory;
  return entry_is_plain(search) ? lookup_plain : lookup_other;
}

}  // namespace fcore
