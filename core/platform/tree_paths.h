// Where an operation on a path of a walked tree takes place. The directories a user names
// (the typed part of a source or destination path) are opened as the system resolves them,
// links included; every level below them is opened relative to its parent's descriptor and
// never through a link. An operation on an entry then goes through the descriptor of the
// entry's directory with the entry's own name, so a directory swapped for a link while a
// tool runs is met as a link (a failure of that one operation), never as a way out of the
// tree. Paths outside every named directory reach the system as they are.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace fcore {

// An open directory shared by the places resolved through it, and by the one listing of its
// names that may be running (the names are read through the same descriptor). It starts a
// cache line of its own: the main thread counts a reference to it for each file it hands
// over, and a worker reading the descriptor from the line that holds the count would take
// the line from the main thread each time.
struct alignas(64) TreeDirectory {
  int fd = -1;
  bool listing = false;     // a listing holds the descriptor now
  // A listing read names through the descriptor: none reads them through it again.
  bool names_read = false;
  // The file system's device number and the directory's inode number, once
  // `identity_known`; read on demand, by any thread.
  std::atomic<uint64_t> device{0};
  std::atomic<uint64_t> inode{0};
  std::atomic<bool> identity_known{false};
  // The run made this directory (`tree_note_made`): nothing is in it that the run did not put
  // there, so no copy of an earlier run left anything in it.
  bool made_by_run = false;
  explicit TreeDirectory(int descriptor) : fd(descriptor) {}
  ~TreeDirectory();
  TreeDirectory(const TreeDirectory&) = delete;
  TreeDirectory& operator=(const TreeDirectory&) = delete;
};

// An entry as the system is to reach it: `name` relative to `directory` (the current
// directory when `directory` is null, in which case `name` is the whole system path). When
// `error` is not 0 the entry's directory could not be reached safely (a level that is a link,
// or missing): the operation fails with that system error and touches nothing.
struct TreePlace {
  std::shared_ptr<TreeDirectory> directory;
  std::string name;
  int error = 0;

  // The descriptor to hand to the system's *at calls.
  int at() const;
};

// Whether the directories of two places lie on different file systems: false also when
// either place has no open directory or its status cannot be read.
bool tree_places_apart(const TreePlace& first, const TreePlace& second);

// The device number of the file system that holds `directory` and the directory's inode
// number, read once; false when its status cannot be read. May run on any thread.
bool tree_directory_identity(TreeDirectory& directory, uint64_t& device, uint64_t& inode);

// Names a directory that a walk starts from, as typed (its levels may be links).
void tree_root_add(std::string_view directory);

// Forgets every named directory and every directory held open (the end of a run, or a test).
void tree_roots_clear();

// Resolves `path` (a suite path: a drive letter in front is dropped; levels are separated by
// "/" only, so a "\" stays part of a name) into the place of its last name.
TreePlace tree_place(std::string_view path);

// What a listing does with the descriptor `tree_open_listing` hands it.
enum class ListingUse {
  read_names,   // reads the directory's names through it, from the first
  entries_only  // goes through names kept before: only operations on its entries use it
};

// Opens the directory `path` for a listing, resolved as `tree_place` resolves it: a level
// below a named directory through its parent's descriptor and never through a link. A
// listing that reads names gets a descriptor no listing has read names through: a directory
// read before is opened anew (through its parent, as the first time) rather than read again
// from its start, since a file system may answer a second reading of one descriptor from
// where the first ended (over a network, after deletes in it, with nothing at all). Null,
// with the system's error set, when it cannot be opened; a directory read before that is no
// longer the one at its name (a link now, or another directory) fails with ESTALE.
std::shared_ptr<TreeDirectory> tree_open_listing(std::string_view path, ListingUse use);

// Ends the listing of `directory`.
void tree_close_listing(std::shared_ptr<TreeDirectory>& directory);

// Tells that the run made the directory `path`: the directory opened under that name as a
// level of a walked tree soon after (before the run has made eight more) is marked
// `made_by_run`.
void tree_note_made(std::string_view path);

// Tells that the directory `path` was removed or renamed: the descriptors held for it and
// for the levels below it are released, so a later directory of that name is opened anew.
void tree_forget(std::string_view path);

}  // namespace fcore
