/*
 * Reverses a journaled run. `plan_undo` turns the changes into steps, last change first;
 * `check_step` tells whether a step can be taken now, without changing anything; `take_step`
 * repeats that check, acts, and can describe what it did to a journal in the same form as the
 * original changes. The steps must be taken in the planned order, because a later one may rely on
 * a name or folder that an earlier one has cleared. Recorded marks keep a file that has changed
 * since the run from being moved or removed.
 */
#include "core/services/undo_plan.h"

#include <cerrno>

#include "core/platform/files.h"
#include "core/platform/trash.h"

namespace fcore {

namespace {

// Device and inode tell whether it is the same file, size and modification time whether it was
// written since: an edit in place keeps the inode. Permissions are not compared, so changing them
// alone does not block an undo.
bool same_file(const SystemStatus& status, const FileMark& mark) {
  return status.device == mark.device && status.inode == mark.inode &&
         status.size == mark.size && status.modify_time.seconds == mark.modify_time.seconds &&
         status.modify_time.nanoseconds == mark.modify_time.nanoseconds;
}

// Fills just the fields that `same_file` compares; the others keep their defaults and should not
// be relied on.
SystemStatus status_of(const FileMark& mark) {
  SystemStatus status;
  status.device = mark.device;
  status.inode = mark.inode;
  status.size = mark.size;
  status.modify_time = mark.modify_time;
  return status;
}

// The file at `path` must be the one `mark` describes.
UndoReason check_file(const std::string& path, const FileMark& mark) {
  SystemStatus status;
  if (entry_status(path, &status) != 0) {
    // Only a missing entry proves that the file is gone. Any other error, such as a folder that
    // may not be read, is a failure whose cause is still in the last error.
    return last_error_kind() == ErrorKind::missing ? UndoReason::missing : UndoReason::failed;
  }
  return same_file(status, mark) ? UndoReason::none : UndoReason::changed;
}

// Nothing may be at `path` (a dangling link counts as something).
UndoReason check_free(const std::string& path) {
  SystemStatus status;
  if (entry_status(path, &status) == 0) return UndoReason::name_taken;
  // Here the missing entry is the wanted answer; an error of another kind does not prove that the
  // name is free.
  return last_error_kind() == ErrorKind::missing ? UndoReason::none : UndoReason::failed;
}

UndoReason check_trashed(const UndoStep& step) {
  SystemStatus status;
  const TrashResult found = trashed_status(TrashEntry{step.trash, step.trash_name, {}, {}, false},
                                           status);
  if (found == TrashResult::not_in_trash) return UndoReason::not_in_trash;
  if (found != TrashResult::done) return UndoReason::failed;
  // A step without a mark accepts the entry by its name alone. With a mark, an entry that holds
  // another file counts as the wanted one being gone.
  return !step.marked || same_file(status, step.mark) ? UndoReason::none
                                                      : UndoReason::not_in_trash;
}

void note(JournalWriter* journal, const ChangeRecord& change) {
  // The journal is optional: with null the undo runs the same but leaves no record.
  if (journal != nullptr) journal->record(change);
}

// Moves the file at `path` into the trash and journals it.
UndoReason trash_and_note(const std::string& path, const FileMark& mark, JournalWriter* journal,
                          bool delete_without_trash) {
  TrashEntry entry;
  const TrashResult result = trash_file(path, entry);
  if (result == TrashResult::done) {
    ChangeRecord change;
    change.kind = ChangeKind::trash;
    change.path = path;
    change.mark = mark;
    // `trash_file` fills in where the file went. Without these two fields a later undo of this
    // change could not find the entry.
    change.trash = entry.trash;
    change.trash_name = entry.name;
    note(journal, change);
    return UndoReason::none;
  }
  // Deleting for good is allowed only when there is no trash at all and the caller agreed to it;
  // when the trash exists but fails, the step fails.
  if (result == TrashResult::no_trash && delete_without_trash) {
    return remove_file(path) == 0 ? UndoReason::none : UndoReason::failed;
  }
  return UndoReason::failed;
}

}  // namespace

const char* undo_reason_text(UndoReason reason) {
  switch (reason) {
    case UndoReason::none:
      return "Success";
    case UndoReason::missing:
      return "the file is no longer where the run left it";
    case UndoReason::changed:
      return "the file has changed since the run";
    case UndoReason::name_taken:
      return "the name is taken again";
    case UndoReason::not_in_trash:
      return "the file is no longer in the trash";
    case UndoReason::not_kept:
      return "the file the copy replaced was not kept";
    case UndoReason::not_empty:
      return "the folder is not empty";
    case UndoReason::deleted:
      return "the file was deleted without the trash";
    case UndoReason::other_file_system:
      return "the old name is on another file system";
    case UndoReason::failed:
      break;
  }
  // For `failed` the text comes from the last error as it stands now, so ask for it before another
  // system call can replace that error.
  return last_error_text();
}

std::vector<UndoStep> plan_undo(const JournalRun& run) {
  std::vector<UndoStep> steps;
  // Backwards, because later changes build on earlier ones: a run that made a folder and copied a
  // file into it must lose the copy first, or the folder would not be empty.
  for (auto change = run.changes.rbegin(); change != run.changes.rend(); ++change) {
    UndoStep step;
    step.mark = change->mark;
    switch (change->kind) {
      case ChangeKind::move:
        step.action = UndoAction::move_back;
        step.from = change->to;
        step.to = change->path;
        break;
      case ChangeKind::copy:
        step.action = UndoAction::remove_copy;
        step.from = change->path;
        // The step is still planned, but `check_step` refuses it with `not_kept`: removing the
        // copy would leave nothing under that name.
        step.replaced_lost = change->replaced == Replaced::lost;
        if (change->replaced == Replaced::trashed) {
          // The copy goes first; then what it replaced comes back from the trash. The mark of
          // the replaced file is not known: its trash entry alone names it.
          steps.push_back(step);
          // Starts a second step for the same change, pushed after the switch. It needs the name
          // the copy holds, so checking it before the copy is removed gives `name_taken`.
          step = UndoStep();
          step.action = UndoAction::restore;
          step.to = change->path;
          step.trash = change->trash;
          step.trash_name = change->trash_name;
          step.mark = FileMark();
          step.marked = false;
        }
        break;
      case ChangeKind::trash:
        step.action = UndoAction::restore;
        step.to = change->path;
        step.trash = change->trash;
        step.trash_name = change->trash_name;
        break;
      case ChangeKind::restore:
        step.action = UndoAction::trash_again;
        step.from = change->path;
        break;
      case ChangeKind::make_folder:
        step.action = UndoAction::remove_folder;
        step.from = change->path;
        break;
      case ChangeKind::remove_folder:
        step.action = UndoAction::make_folder;
        step.to = change->path;
        break;
      case ChangeKind::remove:
        // A file removed for good cannot come back. The step stays in the plan so that the path is
        // reported, with the reason `deleted`.
        step.action = UndoAction::none;
        step.to = change->path;
        break;
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

UndoReason check_step(const UndoStep& step) {
  UndoReason reason = UndoReason::none;
  switch (step.action) {
    case UndoAction::move_back:
      reason = check_file(step.from, step.mark);
      return reason != UndoReason::none ? reason : check_free(step.to);
    case UndoAction::remove_copy:
      // The state of the file comes before the question of what it replaced, so a changed copy is
      // reported as changed even if the replaced file was lost.
      reason = check_file(step.from, step.mark);
      return reason != UndoReason::none ? reason
             : step.replaced_lost       ? UndoReason::not_kept
                                        : UndoReason::none;
    case UndoAction::restore:
      reason = check_trashed(step);
      return reason != UndoReason::none ? reason : check_free(step.to);
    case UndoAction::trash_again:
      return check_file(step.from, step.mark);
    // Only the type is checked, not the mark, since a folder's modification time changes whenever
    // an entry in it comes or goes. Whether it is empty shows only when `take_step` tries to
    // remove it.
    case UndoAction::remove_folder: {
      SystemStatus status;
      if (entry_status(step.from, &status) != 0) {
        return last_error_kind() == ErrorKind::missing ? UndoReason::missing
                                                       : UndoReason::failed;
      }
      return (status.mode & mode_type_mask) == mode_directory ? UndoReason::none
                                                              : UndoReason::changed;
    }
    case UndoAction::none:
      return UndoReason::deleted;
    case UndoAction::make_folder: {
      SystemStatus status;
      if (entry_status(step.to, &status) != 0) {
        return last_error_kind() == ErrorKind::missing ? UndoReason::none : UndoReason::failed;
      }
      // A folder there already is what the step would make.
      return (status.mode & mode_type_mask) == mode_directory ? UndoReason::none
                                                              : UndoReason::name_taken;
    }
  }
  return UndoReason::failed;
}

UndoReason take_step(const UndoStep& step, JournalWriter* journal) {
  // Checked again here even if the caller has just done so, because earlier steps and other
  // programs may have changed the files since.
  const UndoReason reason = check_step(step);
  if (reason != UndoReason::none) return reason;
  ChangeRecord change;
  change.mark = step.mark;
  switch (step.action) {
    case UndoAction::move_back:
      // The name was free a moment ago but may have been taken since; the rename itself refuses to
      // replace a file, and that case is told apart here.
      if (rename_no_replace(step.from, step.to) != 0) {
        switch (last_error_kind()) {
          case ErrorKind::exists:
            return UndoReason::name_taken;
          case ErrorKind::cross_device:
            return UndoReason::other_file_system;
          default:
            return UndoReason::failed;
        }
      }
      // Recorded as a move in the other direction, so that undoing this undo brings the file to
      // `step.from` again.
      change.kind = ChangeKind::move;
      change.path = step.from;
      change.to = step.to;
      note(journal, change);
      return UndoReason::none;
    case UndoAction::remove_copy:
      // Without a trash the copy may be deleted outright: its mark has just been matched.
      return trash_and_note(step.from, step.mark, journal, true);
    case UndoAction::restore: {
      const SystemStatus expected = status_of(step.mark);
      const TrashEntry entry{step.trash, step.trash_name, {}, {}, false};
      // The expected status goes along only when the step has a mark; an unmarked step would
      // otherwise demand a file that matches an empty one.
      switch (restore_trashed(entry, step.to, step.marked ? &expected : nullptr)) {
        case TrashResult::done:
          break;
        case TrashResult::name_taken:
          return UndoReason::name_taken;
        case TrashResult::changed:
        case TrashResult::not_in_trash:
          return UndoReason::not_in_trash;
        default:
          return last_error_kind() == ErrorKind::cross_device ? UndoReason::other_file_system
                                                              : UndoReason::failed;
      }
      change.kind = ChangeKind::restore;
      change.path = step.to;
      // The mark is read afresh because an unmarked step has none to hand on, and a later undo
      // compares the file with it. If the read fails, the step's own mark stays.
      if (SystemStatus restored; entry_status(step.to, &restored) == 0) {
        change.mark = mark_of(restored);
      }
      change.trash = step.trash;
      change.trash_name = step.trash_name;
      note(journal, change);
      return UndoReason::none;
    }
    case UndoAction::trash_again:
      // A file brought back from the trash may be the only one left, so with no trash to take it
      // the step fails rather than deleting it.
      return trash_and_note(step.from, step.mark, journal, false);
    case UndoAction::remove_folder: {
      SystemStatus folder;
      // Read before the removal, as there is nothing to read afterwards; undoing this step takes
      // the folder's permissions from the mark.
      if (entry_status(step.from, &folder) == 0) change.mark = mark_of(folder);
      if (remove_directory(step.from) != 0) {
        // POSIX lets a system report a folder that is not empty with either code.
        return last_error().code == ENOTEMPTY || last_error().code == EEXIST
                   ? UndoReason::not_empty
                   : UndoReason::failed;
      }
      change.kind = ChangeKind::remove_folder;
      change.path = step.from;
      note(journal, change);
      return UndoReason::none;
    }
    case UndoAction::make_folder: {
      SystemStatus status;
      // `check_step` has already made sure that an entry here is a folder. Nothing is made, so
      // nothing is journaled, and a later undo will not remove a folder that this step did not
      // create.
      if (entry_status(step.to, &status) == 0) return UndoReason::none;
      if (make_directory(step.to) != 0 ||
          set_permissions(step.to, step.mark.mode & mode_permissions) != 0) {
        return UndoReason::failed;
      }
      change.kind = ChangeKind::make_folder;
      change.path = step.to;
      note(journal, change);
      return UndoReason::none;
    }
    case UndoAction::none:
      // Not reached in practice: `check_step` has already answered `deleted` for this action.
      break;
  }
  return UndoReason::failed;
}

}  // namespace fcore
