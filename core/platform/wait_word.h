// Sleeping on a 32-bit word shared between the threads of the process, and waking its
// sleepers: what the worker pool hands its jobs over with, without a lock. A thread sleeps
// only while the word still holds the value it last saw, so a change made just before the
// sleep is never missed.
#pragma once

#include <atomic>
#include <cstdint>

namespace fcore {

// Sleeps while `word` holds `seen`, until `wake_word` is called on it, a signal's handler ran
// or `timeout_ms` milliseconds passed (a negative timeout: no limit). Returns at once when the
// word no longer holds `seen`. The caller looks again at what it waits for: a return says
// nothing about why.
void wait_word(const std::atomic<uint32_t>& word, uint32_t seen, int timeout_ms = -1);

// Wakes up to `count` threads sleeping on `word`.
void wake_word(std::atomic<uint32_t>& word, int count);

}  // namespace fcore
