#include "core/platform/tree_paths.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "core/platform/direct_calls.h"
#include "core/platform/system_path.h"

namespace fcore {

TreeDirectory::~TreeDirectory() {
  if (fd >= 0) direct_close(fd);
}

int TreePlace::at() const { return directory ? directory->fd : AT_FDCWD; }

namespace {

// The device of a directory's file system and its inode number, read once. Two threads
// that read them at once store the same figures.
bool read_identity(TreeDirectory& directory) {
  if (!directory.identity_known.load(std::memory_order_acquire)) {
    struct stat status;
    if (::fstat(directory.fd, &status) != 0) return false;
    directory.device.store(static_cast<uint64_t>(status.st_dev), std::memory_order_relaxed);
    directory.inode.store(static_cast<uint64_t>(status.st_ino), std::memory_order_relaxed);
    directory.identity_known.store(true, std::memory_order_release);
  }
  return true;
}

// One open level: its path text (without a final "/"; "" is the current directory) and its
// descriptor.
struct HeldLevel {
  std::string text;
  std::shared_ptr<TreeDirectory> directory;
};

// Descriptors the process keeps free for everything else it opens (files being copied,
// listings of their own, the second copier's files, external commands' pipes).
constexpr size_t descriptors_kept_free = 256;
constexpr size_t held_levels_least = 8;

// How many levels all chains together may hold open: as deep as a walk goes, within the
// process's descriptor limit. Levels beyond it are opened for the one operation, from the
// nearest level held.
size_t held_levels_budget() {
  static const size_t budget = [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
      return size_t{1024} - descriptors_kept_free;
    }
    const auto descriptors = static_cast<size_t>(limit.rlim_cur);
    if (descriptors > 2 * descriptors_kept_free) return descriptors - descriptors_kept_free;
    // A small limit: most of it stays free for the files being copied.
    return std::max(descriptors / 4, held_levels_least);
  }();
  return budget;
}

// Named directories whose levels are held at once: a source and a destination at least,
// since the operations of one file alternate between them.
constexpr size_t held_chains_limit = 4;

// The levels of the directory resolved last below one named directory, from the named
// directory down: each entry lies below the one before (the one directly below it, until
// the budget of held levels is spent), so the next entry of a depth-first walk costs at
// most the opening of the one level it entered.
using HeldChain = std::vector<HeldLevel>;

struct TreeState {
  std::mutex lock;  // a second copier thread resolves places too
  std::vector<std::string> roots;
  std::vector<HeldChain> chains;  // the one used last at the end
  // The directories the run made last (normalized), the next to go at `made_next`: a walk
  // enters the directory it made soon after, and one it entered later is read as any other.
  std::array<std::string, 8> made;
  size_t made_next = 0;
  bool any_made = false;
};

bool made_recently(const TreeState& tree, const std::string& text) {
  if (!tree.any_made || text.empty()) return false;
  return std::find(tree.made.begin(), tree.made.end(), text) != tree.made.end();
}

size_t held_levels(const TreeState& tree) {
  size_t held = 0;
  for (const HeldChain& chain : tree.chains) held += chain.size();
  return held;
}

TreeState& state() {
  static TreeState tree;
  return tree;
}

// The text of a directory or entry: the drive letter dropped, final separators removed,
// "." standing for the current directory written as "".
std::string normalized(std::string_view path) {
  std::string text = path.empty() ? std::string() : system_path(path);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text == ".") text.clear();
  return text;
}

// Whether `text` is `directory` or lies below it.
bool lies_in(std::string_view text, std::string_view directory) {
  if (directory.empty()) return text.empty() || text.front() != '/';
  if (directory == "/") return !text.empty() && text.front() == '/';
  if (text.size() < directory.size() || text.substr(0, directory.size()) != directory) return false;
  return text.size() == directory.size() || text[directory.size()] == '/';
}

// The part of `text` below `directory` (which it lies in), without a leading "/".
std::string_view below(std::string_view text, std::string_view directory) {
  if (directory.empty()) return text;
  if (directory == "/") return text.substr(1);
  if (text.size() == directory.size()) return {};
  return text.substr(directory.size() + 1);
}

std::shared_ptr<TreeDirectory> open_level(int parent, const std::string& name, bool follow) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (!follow) flags |= O_NOFOLLOW;
  const int fd = direct_openat(parent, name.c_str(), flags);
  if (fd < 0) return nullptr;
  return std::make_shared<TreeDirectory>(fd);
}

// How `directory_of` reaches the directory it names.
enum class Reach {
  held,  // through the levels held open, the directory itself included when it is held
  anew   // its own level opened again (through its parent, or as typed for a named directory)
};

// The open directory `text` (normalized) when it lies in a named directory; null with
// `error` 0 when it lies in none (or its named directory cannot be opened: it may not exist
// yet), null with `error` set when a level below the named directory is missing or a link.
// `Reach::anew` opens the directory's own level again and holds the new descriptor in place
// of the old one; it fails with `error` set when the named directory cannot be opened.
std::shared_ptr<TreeDirectory> directory_of(TreeState& tree, const std::string& text,
                                            int& error, Reach reach = Reach::held) {
  error = 0;
  const std::string* root = nullptr;
  for (const std::string& candidate : tree.roots) {
    if (lies_in(text, candidate) && (root == nullptr || candidate.size() > root->size())) {
      root = &candidate;
    }
  }
  if (root == nullptr) return nullptr;

  size_t chain = 0;
  while (chain < tree.chains.size() && tree.chains[chain].front().text != *root) ++chain;
  if (chain == tree.chains.size()) {
    // The named directory itself is opened as typed, through links.
    std::shared_ptr<TreeDirectory> top =
        open_level(AT_FDCWD, root->empty() ? std::string(".") : *root, true);
    if (!top) return nullptr;
    if (tree.chains.size() == held_chains_limit) tree.chains.erase(tree.chains.begin());
    tree.chains.push_back(HeldChain{{*root, std::move(top)}});
    chain = tree.chains.size() - 1;
  } else if (chain + 1 != tree.chains.size()) {
    std::rotate(tree.chains.begin() + static_cast<std::ptrdiff_t>(chain),
                tree.chains.begin() + static_cast<std::ptrdiff_t>(chain) + 1, tree.chains.end());
    chain = tree.chains.size() - 1;
  }
  HeldChain& held = tree.chains[chain];
  size_t level = held.size() - 1;
  while (level > 0 && !lies_in(text, held[level].text)) --level;
  if (reach == Reach::anew && held[level].text == text) {
    if (level == 0) {
      std::shared_ptr<TreeDirectory> top =
          open_level(AT_FDCWD, text.empty() ? std::string(".") : text, true);
      if (!top) {
        error = errno;
        return nullptr;
      }
      held.resize(1);
      held.front().directory = top;
      return top;
    }
    --level;  // opened again below from its parent
  }
  held.resize(level + 1);

  std::shared_ptr<TreeDirectory> current = held.back().directory;
  std::string current_text = held.back().text;
  bool holding = true;
  std::string_view rest = below(text, current_text);
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty()) continue;
    std::shared_ptr<TreeDirectory> next = open_level(current->fd, name, false);
    if (!next) {
      error = errno;
      return nullptr;
    }
    if (!current_text.empty() && current_text != "/") current_text += '/';
    current_text += name;
    next->made_by_run = made_recently(tree, current_text);
    current = std::move(next);
    // With the budget spent, the chain lets go of its shallowest level below the named
    // directory for the new deepest one: the operations of a walk stay near its deepest
    // levels, and one that climbs above those opens the levels on its way down once and
    // holds them again (the deeper levels it left are released by then). A chain that has
    // nothing to let go of holds no further level for this operation.
    if (holding && held_levels(tree) >= held_levels_budget() && held.size() > 1) {
      held.erase(held.begin() + 1);
    }
    holding = holding && held_levels(tree) < held_levels_budget();
    if (holding) held.push_back({current_text, current});
  }
  return current;
}

// Whether `text` is a named directory or lies above one: such a path was typed and is
// reached as the system resolves it.
bool typed(const TreeState& tree, const std::string& text) {
  for (const std::string& root : tree.roots) {
    if (lies_in(root, text)) return true;
  }
  return false;
}

}  // namespace

void tree_root_add(std::string_view directory) {
  TreeState& tree = state();
  const std::lock_guard<std::mutex> guard(tree.lock);
  std::string text = normalized(directory);
  for (const std::string& root : tree.roots) {
    if (root == text) return;
  }
  tree.roots.push_back(std::move(text));
}

void tree_roots_clear() {
  TreeState& tree = state();
  const std::lock_guard<std::mutex> guard(tree.lock);
  tree.roots.clear();
  tree.chains.clear();
  for (std::string& made : tree.made) made.clear();
  tree.any_made = false;
}

TreePlace tree_place(std::string_view path) {
  TreeState& tree = state();
  const std::lock_guard<std::mutex> guard(tree.lock);
  TreePlace place;
  const std::string text = normalized(path);
  place.name = text.empty() ? std::string(".") : text;
  if (text.empty() || tree.roots.empty() || typed(tree, text)) return place;

  const size_t slash = text.rfind('/');
  std::string directory;
  std::string name;
  if (slash == std::string::npos) {
    name = text;
  } else {
    directory = slash == 0 ? std::string("/") : text.substr(0, slash);
    name = text.substr(slash + 1);
  }
  // "." and ".." can only come from typed texts; they are resolved as typed.
  if (name.empty() || name == "." || name == "..") return place;

  int error = 0;
  std::shared_ptr<TreeDirectory> held = directory_of(tree, directory, error);
  if (error != 0) {
    place.name.clear();
    place.error = error;
    return place;
  }
  if (!held) return place;
  place.directory = std::move(held);
  place.name = std::move(name);
  return place;
}

std::shared_ptr<TreeDirectory> tree_open_listing(std::string_view path, ListingUse use) {
  TreeState& tree = state();
  const std::lock_guard<std::mutex> guard(tree.lock);
  const std::string text = normalized(path);
  int error = 0;
  std::shared_ptr<TreeDirectory> directory = directory_of(tree, text, error);
  if (error != 0) {
    errno = error;
    return nullptr;
  }
  if (!directory) {
    // Outside the named directories: a descriptor of its own, read once.
    directory = open_level(AT_FDCWD, text.empty() ? std::string(".") : text, true);
    if (!directory) return nullptr;
  } else if (directory->listing || (use == ListingUse::read_names && directory->names_read)) {
    // Read by another listing right now (its reading position is nobody else's), or read
    // before: the directory is opened again as it was reached the first time, and must be
    // the same directory still.
    std::shared_ptr<TreeDirectory> fresh = directory_of(tree, text, error, Reach::anew);
    if (!fresh) {
      // Missing now, it has gone with everything in it; a link or a file in its place, or
      // another directory, is not the directory the walk was in.
      errno = error == ELOOP || error == ENOTDIR ? ESTALE : error;
      return nullptr;
    }
    if (!read_identity(*directory) || !read_identity(*fresh)) return nullptr;
    if (directory->device.load(std::memory_order_relaxed) !=
            fresh->device.load(std::memory_order_relaxed) ||
        directory->inode.load(std::memory_order_relaxed) !=
            fresh->inode.load(std::memory_order_relaxed)) {
      errno = ESTALE;
      return nullptr;
    }
    directory = std::move(fresh);
  }
  directory->listing = true;
  if (use == ListingUse::read_names) directory->names_read = true;
  return directory;
}

void tree_close_listing(std::shared_ptr<TreeDirectory>& directory) {
  if (!directory) return;
  {
    const std::lock_guard<std::mutex> guard(state().lock);
    directory->listing = false;
  }
  directory.reset();
}

void tree_note_made(std::string_view path) {
  TreeState& tree = state();
  const std::lock_guard<std::mutex> guard(tree.lock);
  tree.made[tree.made_next] = normalized(path);
  tree.made_next = (tree.made_next + 1) % tree.made.size();
  tree.any_made = true;
}

void tree_forget(std::string_view path) {
  TreeState& tree = state();
  const std::lock_guard<std::mutex> guard(tree.lock);
  const std::string text = normalized(path);
  // A directory the run made stays marked among the last ones made though it goes: another
  // made at its name and entered soon after is only not read for leftovers, which stay.
  for (HeldChain& held : tree.chains) {
    for (size_t level = 0; level < held.size(); ++level) {
      if (lies_in(held[level].text, text)) {
        held.resize(level);
        break;
      }
    }
  }
  std::erase_if(tree.chains, [](const HeldChain& held) { return held.empty(); });
}

bool tree_places_apart(const TreePlace& first, const TreePlace& second) {
  if (!first.directory || !second.directory || !read_identity(*first.directory) ||
      !read_identity(*second.directory)) {
    return false;
  }
  return first.directory->device.load(std::memory_order_relaxed) !=
         second.directory->device.load(std::memory_order_relaxed);
}

bool tree_directory_identity(TreeDirectory& directory, uint64_t& device, uint64_t& inode) {
  if (!read_identity(directory)) return false;
  device = directory.device.load(std::memory_order_relaxed);
  inode = directory.inode.load(std::memory_order_relaxed);
  return true;
}

}  // namespace fcore
