#include "core/platform/clock.h"

#include <time.h>

#include <limits>

namespace fcore {

int64_t current_time() { return static_cast<int64_t>(::time(nullptr)); }

bool local_time(int64_t value, std::tm& out) {
  // localtime_r does not promise to look at the zone settings itself; read them once here.
  static const bool zone_read = (::tzset(), true);
  (void)zone_read;
  if constexpr (sizeof(time_t) < sizeof(int64_t)) {
    if (value < std::numeric_limits<time_t>::min() || value > std::numeric_limits<time_t>::max()) {
      return false;
    }
  }
  const time_t seconds = static_cast<time_t>(value);
  return ::localtime_r(&seconds, &out) != nullptr;
}

}  // namespace fcore
