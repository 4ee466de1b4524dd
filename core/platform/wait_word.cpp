#include "core/platform/wait_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace fcore {

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the kernel reads the word itself");

// The address the kernel knows the word by.
uint32_t* word_address(const std::atomic<uint32_t>& word) {
  return const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(&word));
}

}  // namespace

void wait_word(const std::atomic<uint32_t>& word, uint32_t seen, int timeout_ms) {
  timespec limit{};
  timespec* until = nullptr;
  if (timeout_ms >= 0) {
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
    until = &limit;
  }
  // EAGAIN (the word changed), EINTR and ETIMEDOUT all send the caller back to look.
  syscall(SYS_futex, word_address(word), FUTEX_WAIT_PRIVATE, seen, until, nullptr, 0);
}

void wake_word(std::atomic<uint32_t>& word, int count) {
  syscall(SYS_futex, word_address(word), FUTEX_WAKE_PRIVATE, count > 0 ? count : INT_MAX,
          nullptr, nullptr, 0);
}

}  // namespace fcore
