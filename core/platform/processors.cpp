#include "core/platform/processors.h"

#include <sched.h>

namespace fcore {

int current_processor() { return sched_getcpu(); }

void start_beside(int avoid, size_t index) {
  if (avoid < 0) return;
  const auto skipped = static_cast<size_t>(avoid);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  if (skipped >= CPU_SETSIZE || !CPU_ISSET(skipped, &allowed)) return;
  const size_t others = static_cast<size_t>(CPU_COUNT(&allowed)) - 1;
  if (others == 0) return;
  size_t left = index % others;
  size_t chosen = skipped;
  for (size_t cpu = 0; cpu < CPU_SETSIZE && chosen == skipped; ++cpu) {
    if (cpu == skipped || !CPU_ISSET(cpu, &allowed)) continue;
    if (left == 0) {
      chosen = cpu;
    } else {
      --left;
    }
  }
  if (chosen == skipped) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(chosen, &one);
  // Setting the mask moves the thread at once; the full mask set back keeps it where it is
  // until the scheduler has a reason to move it.
  if (sched_setaffinity(0, sizeof one, &one) == 0) sched_setaffinity(0, sizeof allowed, &allowed);
}

}  // namespace fcore
