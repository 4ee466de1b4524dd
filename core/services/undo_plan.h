// Taking a run back: the steps that reverse a journaled run, newest change first, each
// checked against the file as it is now before it acts. A step whose file changed since the
// run (another inode, size or modification time, a link in its place), whose name is taken
// again, or whose file left the trash, is not taken: it gets its reason, and the other steps
// go on. Each step taken is journaled in the undo run's own journal, so that undoing the
// undo puts the run back.
#pragma once

#include <string>
#include <vector>

#include "core/services/journal.h"

namespace fcore {

// What a step does.
enum class UndoAction {
  move_back,      // renames the file at `from` (the run's new name) back to `to`
  remove_copy,    // takes the copy at `from` away: into the trash where its file system has one
                  // (so that undoing the undo brings it back), else deleted
  restore,        // puts the trashed file (`trash`, `trash_name`) back at `to`
  trash_again,    // puts the file at `from`, which an undo restored, back into the trash
  remove_folder,  // removes the folder `from` that the run made, when it is empty
  make_folder,    // makes the folder `to` that the run removed, with its permissions again
  none            // the file `to` was deleted for good: nothing can bring it back
};

// Why a step was not taken (`none`: it was, or may be).
enum class UndoReason {
  none,
  missing,           // no file is at the name the run left it at
  changed,           // the file there is not the one the run left (inode, size, time, a link)
  name_taken,        // the name the file would go back to is taken again
  not_in_trash,      // the trashed file is no longer in the trash (or no longer the same)
  not_kept,          // the copy replaced a file that was not kept: removing it brings
                     // nothing back, so it stays
  not_empty,         // the folder the run made holds files now
  deleted,           // the run deleted the file without the trash
  other_file_system, // the old name is on another file system: the move back is a copy,
                     // which the caller makes with the move engine
  failed             // the system refused the step: the last error says why
};

// The reason as the text of a "CAUSE: " line.
const char* undo_reason_text(UndoReason reason);

// One step of an undo.
struct UndoStep {
  UndoAction action = UndoAction::move_back;
  std::string from;
  std::string to;
  FileMark mark;            // the file as the run left it
  std::string trash;        // restore: the trash folder and the file's name in it
  std::string trash_name;
  bool replaced_lost = false;  // remove_copy: the copy replaced a file that was not kept
  bool marked = true;          // restore: false when the trash entry alone names the file
                               // (a file a copy replaced, whose mark the run did not keep)
};

// The steps that take `run` back, its newest change first.
std::vector<UndoStep> plan_undo(const JournalRun& run);

// Whether the step may go now; touches nothing.
UndoReason check_step(const UndoStep& step);

// Checks the step again and takes it, journaling what it changed in `journal` (when given).
UndoReason take_step(const UndoStep& step, JournalWriter* journal);

}  // namespace fcore
