// Output that cannot be written (a full disk, /dev/full, an input/output error) is a failure,
// not a success: the run reports it once with "ERROR: cannot write output" and the system's
// cause, stops at the next file and ends with `exit_failed_file`. A closed pipe is no such
// failure: SIGPIPE ends the process as it always did.
#pragma once

#include <cstdio>

namespace fcore {

// Watches standard output and `listing` (the stream of the listing lines, which may be
// standard output too) for the rest of the run.
void watch_output(std::FILE* listing);

// Whether output was lost; the first time it is found, the report is written.
bool output_lost();

// Writes out what the watched streams still hold, after the last output of the run. Returns
// whether output was lost, now or before (reported as `output_lost` does).
bool finish_output();

}  // namespace fcore
