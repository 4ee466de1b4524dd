/*
 * Keeps one process-wide list of devices, each with its refusal bits, behind a mutex. Noting a
 * refusal fills the list and then raises the atomic flag; until that happens, the inline check in
 * the header skips both the lock and the list.
 */
#include "core/platform/refusals.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace fcore {

namespace {

struct Refused {
  uint64_t device = 0;
  unsigned what = 0;  // `Refusal` bits
};

struct Refusals {
  std::mutex lock;
  std::vector<Refused> devices;  // one entry for each file system that refused something
};

Refusals& refusals() {
  static Refusals kept;
  return kept;
}

}  // namespace

std::atomic<bool> any_refusal_noted{false};

bool refused_on(TreeDirectory& directory, Refusal what) {
  Refusals& kept = refusals();
  uint64_t device = 0;
  uint64_t inode = 0;
  // The device is read before the lock is taken, so a slow file system does not hold up other
  // threads; a failed read counts as not refused.
  if (!tree_directory_identity(directory, device, inode)) return false;
  const std::lock_guard<std::mutex> guard(kept.lock);
  for (const Refused& refused : kept.devices) {
    if (refused.device == device) return (refused.what & static_cast<unsigned>(what)) != 0;
  }
  return false;
}

void note_refusal(TreeDirectory* directory, Refusal what) {
  uint64_t device = 0;
  uint64_t inode = 0;
  if (directory == nullptr || !tree_directory_identity(*directory, device, inode)) return;
  Refusals& kept = refusals();
  const std::lock_guard<std::mutex> guard(kept.lock);
  for (Refused& refused : kept.devices) {
    if (refused.device == device) {
      // Both kinds share one entry, 1 | 2 giving 3; the flag is already up because the entry
      // exists.
      refused.what |= static_cast<unsigned>(what);
      return;
    }
  }
  kept.devices.push_back({device, static_cast<unsigned>(what)});
  any_refusal_noted.store(true, std::memory_order_release);
}

void forget_refusals() {
  Refusals& kept = refusals();
  const std::lock_guard<std::mutex> guard(kept.lock);
  kept.devices.clear();
  any_refusal_noted.store(false, std::memory_order_release);
}

}  // namespace fcore
