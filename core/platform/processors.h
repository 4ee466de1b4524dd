// Which processor a thread runs on, and where a new worker thread starts.
#pragma once

#include <cstddef>

namespace fcore {

// The processor the calling thread runs on now, or -1 where the system does not say.
int current_processor();

// Moves the calling thread onto one of the processors it may run on other than `avoid` (the
// `index`-th of them, counted round), and lets it run anywhere again from there: the thread
// starts on a processor of its own instead of waiting beside the one that started it. Does
// nothing where the thread may run on one processor only, or where the system refuses.
void start_beside(int avoid, size_t index);

}  // namespace fcore
