// What the walk loop and the jobs of its pool share, for them only: the one helper through
// which every file is settled in its turn.
#pragma once

#include "core/frame/driver.h"
#include "core/frame/work_pool.h"

namespace fcore {

// In a preview, the walk's current entry as the real run would meet it by now: a name the run
// has taken away holds nothing (false), one it has built holds what it put there.
bool preview_meets(SourceWalker& walker);

// Settles one file in its turn, on the main thread: the one place where a file's result is
// shown, asked about, retried and counted. `attempt` runs the file's step (or shows what its
// work found) and returns a frame result; after a failure the error prompt follows, and its
// Retry calls `again` and then `attempt` once more. `counted` is the entry a file done is
// counted with. Returns a `PoolVerdict`: `pool_stop` after Abort, or once output is lost.
template <class Attempt, class Again>
int settle_file(const ArgumentWalk& walk, RunStats& stats, const FileEntry& counted,
                Attempt&& attempt, Again&& again) {
  for (;;) {
    const int outcome = file_outcome(walk, attempt(), counted, stats);
    if (outcome == outcome_settled) return pool_go_on;
    if (outcome == outcome_aborted) return pool_stop;
    again();
  }
}

}  // namespace fcore
