#include "core/frame/progress.h"

#include <chrono>
#include <optional>

#include "core/frame/number_text.h"
#include "core/platform/console.h"

namespace fcore {
namespace {

// The indicator is drawn behind the cursor and the cursor put back: save the cursor, stop the
// terminal's wrapping at the right margin (so a long indicator is cut, never scrolls the
// screen), write the text, erase what an earlier, longer text left, wrap again, restore.
constexpr std::string_view draw_head = "\0337\033[?7l";
constexpr std::string_view draw_tail = "\033[K\033[?7h\0338";
// The cursor stands where the line goes on: erasing from there takes the indicator away.
constexpr std::string_view erase = "\033[K";

constexpr uint64_t bytes_per_mb = 1000000;

uint64_t clock_ms() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// The progress of the file being worked on, while one is open.
std::optional<ProgressLine> current;

}  // namespace

std::string progress_text(uint64_t done, uint64_t total, uint64_t elapsed_ms) {
  if (done > total) done = total;
  const uint64_t percent =
      total == 0 ? 100 : static_cast<uint64_t>(static_cast<long double>(done) * 100 / total);
  if (elapsed_ms == 0) elapsed_ms = 1;
  // Tenths of MB per second: done / 10^6 / (elapsed_ms / 1000) * 10.
  const uint64_t tenths = static_cast<uint64_t>(static_cast<long double>(done) * 10000 /
                                                (static_cast<long double>(bytes_per_mb) * elapsed_ms));
  std::string text = "  ";
  if (percent < 100) text += ' ';
  if (percent < 10) text += ' ';
  text += std::to_string(percent) + "% " + format_count(tenths / 10, -15) + "," +
          std::to_string(tenths % 10) + " MB/s";
  return text;
}

void ProgressLine::advance(uint64_t now_ms, uint64_t done, uint64_t total) {
  if (now_ms < start_ms_ + progress_delay_ms) return;
  if (shown_ && now_ms < drawn_ms_ + progress_interval_ms) return;
  std::string bytes(draw_head);
  bytes += progress_text(done, total, now_ms - start_ms_);
  bytes += draw_tail;
  write_(bytes);
  shown_ = true;
  drawn_ms_ = now_ms;
}

void ProgressLine::finish() {
  if (shown_) write_(erase);
  shown_ = false;
}

bool progress_can_show(std::FILE* listing) { return stream_is_terminal(listing); }

ProgressScope::ProgressScope(std::FILE* listing) {
  if (!progress_can_show(listing)) return;
  current.emplace(
      [listing](std::string_view bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), listing);
        std::fflush(listing);
      },
      clock_ms());
  open_ = true;
}

void ProgressScope::close() {
  if (!open_) return;
  current->finish();
  current.reset();
  open_ = false;
}

void progress_advance(uint64_t done, uint64_t total) {
  if (current.has_value()) current->advance(clock_ms(), done, total);
}

void progress_pause() {
  if (current.has_value()) current->finish();
}

}  // namespace fcore
