// The source walk: opens one wildcard path, goes through its directories level by level in
// the order asked (a directory's entries then its subdirectories, or the reverse, or the
// named directory only), and returns to whoever runs it what it cannot enter or read, or
// passes over for the path limit.
#include "core/select/walker.h"

#include <cerrno>
#include <memory>

#include "core/fcore.h"
#include "core/options/charcase.h"
#include "core/platform/console.h"
#include "core/platform/tree_paths.h"
#include "core/select/path.h"
#include "core/select/selection.h"
#include "core/select/walk_steps.h"

namespace fcore {

using namespace walk_steps;

namespace {

// Walk mode bits that count.
constexpr unsigned walk_mode_bits = 0x1F;

constexpr char separator = '/';

// Hands what a walk leaves undone, with the system's cause, to whoever runs the walk, and
// counts it.
void report_undone(SourceWalker& walker, const char* what, std::string_view path, int cause) {
  if (walker.report_undone && !walker.report_undone(WalkUndone{what, path, cause})) return;
  ++walker.undone;
}

bool is_dot_name(std::string_view name) { return name.empty() || name == "." || name == ".."; }

// The plain files whose status a walk's entry pass leaves unread: none unless the tool asks,
// and only those whose selection does not depend on it. Whoever reads such a status passes
// over a directory found under the plain file's name, as over a name gone: with directories
// selected too (D), the walk would have taken it had it come a moment later.
UnreadPlain unread_plain(const SourceWalker& walker) {
  UnreadPlain unread;
  if (!walker.leave_plain_unread) return unread;
  unread.visible = !plain_selection_reads_status(walker.select_mask, false);
  unread.hidden = !plain_selection_reads_status(walker.select_mask, true);
  return unread;
}

}  // namespace

namespace walk_steps {

void report_too_long(SourceWalker& walker, const char* what, std::string_view path) {
  const std::string text = std::string("path too long, ") + what;
  report_undone(walker, text.c_str(), path, ENAMETOOLONG);
}

}  // namespace walk_steps

const FileEntry& walker_entry(const SourceWalker& walker) {
  static const FileEntry no_entry;
  return walker.top ? walker.top->search.entry : no_entry;
}

bool walker_has_entry(const SourceWalker& walker) {
  return walker.top && walker.top->search.current;
}

TreePlace walker_place(const SourceWalker& walker) {
  if (walker.top) {
    const DirSearch& search = walker.top->search;
    if (search.current && search.handle && !search.replaying) {
      TreePlace place;
      place.directory = find_directory(*search.handle);
      if (place.directory) {
        place.name = search.entry.name;
        return place;
      }
    }
  }
  return tree_place(walker.path);
}

int walk_open(SourceWalker& walker, std::string_view wildcard_path, uint32_t select_mask,
              unsigned walk_mode) {
  if (walker.top) end_walk(walker);
  std::string drive;
  std::string directory;
  const unsigned status = split_path(wildcard_path, &drive, &directory, &walker.name_pattern,
                                     nullptr, SplitMode::keep_extension);
  walker.path = join_path(drive, directory, "", "");
  walker.path_end = walker.path.size();
  // The directory as typed; the levels the walk enters below it are never reached through
  // a link.
  tree_root_add(walker.path);
  walker.template_text = walker.name_pattern;
  walker.select_mask = select_mask;
  walker.walk_mode = walk_mode & walk_mode_bits;
  const unsigned cut = split_drive_cut | split_directory_cut | split_name_cut;
  walker.undone = 0;
  if ((status & cut) != 0 || walker.path.size() > path_max) {
    report_too_long(walker, "not searched", wildcard_path);
    return set_state(walker, walk_no_level);
  }
  if (push_level(walker) != walk_entered) return set_state(walker, walk_no_level);
  return set_state(walker, 0);
}

EnteredDirectory entered_directory(SourceWalker& walker) {
  EnteredDirectory entered;
  // The walk read the entered directory's status in the level that holds it. Its names are
  // read now rather than on the walk's next step.
  const WalkLevel* holder = walker.top ? walker.top->enclosing.get() : nullptr;
  if (holder != nullptr) {
    entered.links = holder->search.entry.links;
    entered.read_only = (holder->search.entry.attributes & attr_read_only) != 0;
  }
  entered.names = entered_names(walker);
  const WalkLevel* top = walker.top.get();
  while (top != nullptr && top->enclosing != nullptr) top = top->enclosing.get();
  const std::string_view path(walker.path);
  entered.top = path.substr(0, top != nullptr ? top->saved_end : 0);
  entered.path = path.substr(0, walker.path_end);
  if (top != nullptr) entered.top_names = top->search.seen;
  return entered;
}

void leave_entered(SourceWalker& walker, uint64_t levels) {
  for (; levels > 0 && walker.top && walker.top->enclosing; --levels) pop_level(walker);
}

NamesSeen entered_names(SourceWalker& walker) {
  if (walker.state != walk_entered || !walker.top ||
      (walker.walk_mode & walk_subdirs_first) == 0) {
    return {};
  }
  WalkLevel& level = *walker.top;
  const unsigned waiting = level_pending | level_directory_pass;
  if ((level.level_flags & waiting) != waiting) return {};
  if ((level.level_flags & level_gathered) == 0) {
    write_at(walker.path, walker.path_end, "");
    gather_subdirectories(level.search, walker.path);
    level.level_flags |= level_gathered;
  }
  if (level.search.error != 0) return {};
  return level.search.seen;
}

int push_level(SourceWalker& walker) {
  auto level = std::make_unique<WalkLevel>();
  level->enclosing = std::move(walker.top);
  level->saved_end = walker.path_end;
  level->level_flags = level_pending;
  if ((walker.walk_mode & walk_subdirs_first) != 0) level->level_flags |= level_directory_pass;
  walker.top = std::move(level);
  return walk_entered;
}

int pop_level(SourceWalker& walker) {
  if (!walker.top) return set_state(walker, walk_no_level);
  walker.path_end = walker.top->saved_end;
  walker.path.resize(walker.path_end);
  std::unique_ptr<WalkLevel> released = std::move(walker.top);
  walker.top = std::move(released->enclosing);
  released.reset();
  return set_state(walker, walker.top ? walk_left : walk_ended);
}

int walk_step(SourceWalker& walker) {
  if (walker.state == walk_ended || walker.state == walk_no_level) return walk_ended;
  if (!walker.top) return set_state(walker, walk_no_level);
  for (;;) {
    WalkLevel& level = *walker.top;
    DirSearch& search = level.search;
    const bool directory_pass = (level.level_flags & level_directory_pass) != 0;
    const uint32_t mask = directory_pass ? static_cast<uint32_t>(letter_D) : walker.select_mask;

    int found;
    if ((level.level_flags & level_pending) != 0) {
      write_at(walker.path, walker.path_end, directory_pass ? "" : walker.name_pattern);
      level.level_flags &= ~static_cast<unsigned>(level_pending);
      // A directory pass right after the entry pass has the names of the subdirectories
      // that pass met and need not read the directory again; one that comes first gathers
      // them before it enters any.
      if ((level.level_flags & level_gathered) != 0) {
        level.level_flags &= ~static_cast<unsigned>(level_gathered);
      } else if (directory_pass && (walker.walk_mode & walk_subdirs_first) != 0) {
        gather_subdirectories(search, walker.path);
      }
      if (search.error != 0) {
        found = search_none;
      } else if (directory_pass && search.subdirectories_known) {
        found = replay_subdirectories(search, walker.path);
      } else {
        found = search_open(search, walker.path, directory_pass,
                            directory_pass ? UnreadPlain{} : unread_plain(walker));
      }
    } else {
      found = search_next(search);
    }
    while (found == search_found) {
      level.entry_attrs = attribute_word(&search.entry);
      const bool skip = entry_is_directory(search) &&
                        ((mask & letter_D) == 0 || is_dot_name(search.entry.name));
      if (!skip) break;
      found = search_next(search);
    }

    if (found != search_found) {
      if (search.error != 0) {
        // The directory could not be read (whole): its names are not looked for again, in
        // this pass or the other.
        const int cause = search.error;
        search.error = 0;
        report_undone(walker,
                      search.error_at_open ? "directory not entered" : "directory not read to the end",
                      std::string_view(walker.path).substr(0, walker.path_end), cause);
        return pop_level(walker);
      }
      if ((walker.walk_mode & walk_subdirs_first) != 0) {
        if (!directory_pass) return pop_level(walker);
        level.level_flags = level_pending;
        continue;
      }
      if ((walker.walk_mode & walk_flat) != 0 || directory_pass) return pop_level(walker);
      // The entry pass read every name: with no subdirectory among them, a directory pass
      // would read the directory again for nothing. This holds only while nothing creates
      // a subdirectory inside the walked tree between the two passes: no tool does (the
      // directories fmove and fcopy make lie in the destination tree, which their recursion
      // refusal keeps out of the source tree).
      if (search.subdirectories_known && search.subdirectories.empty()) return pop_level(walker);
      level.level_flags = level_pending | level_directory_pass;
      continue;
    }

    const std::string& name = search.entry.name;
    if (directory_pass) {
      // A link to a directory stays an entry: entering it could loop or leave the tree.
      if (search.via_link) continue;
      if (walker.path_end + name.size() + 1 > path_max) {
        walker.path.resize(walker.path_end);
        report_too_long(walker, "not entered", walker.path + name + "/");
        continue;
      }
      push_level(walker);
      write_at(walker.path, walker.path_end, name);
      walker.path.push_back(separator);
      walker.path_end = walker.path.size();
      return set_state(walker, walk_entered);
    }

    if (!attributes_selected(mask, level.entry_attrs)) continue;
    if (walker.path_end + name.size() > path_max) {
      walker.path.resize(walker.path_end);
      report_too_long(walker, "skipped", walker.path + name);
      continue;
    }
    write_at(walker.path, walker.path_end, name);
    return set_state(walker, walk_entry);
  }
}

int end_walk(SourceWalker& walker) {
  int result;
  do {
    result = pop_level(walker);
  } while (result == walk_left);
  return result;
}

int abort_walks(SourceWalker* source, SourceWalker* second) {
  if (second != nullptr) end_walk(*second);
  if (source != nullptr) return end_walk(*source);
  return walk_no_level;
}

}  // namespace fcore
