// Fuzz target of ffind's string scan. Input: three bytes of sizes (the block read per step,
// the hit text held for a later word, the hit text a scan keeping its lines may hold), then
// fields cut at NUL bytes: the file's content and up to four words (an empty one stands for
// a placeholder). The content is scanned from a file, as a stream and keeping its lines.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/fileops/scan.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/scan_reference.h"

namespace {

using fcore::ScanOpen;
using fcore::ScanSettings;
using fcore::ScanWord;
using fcore::WordOutcome;

constexpr size_t words_max = 4;

// A file of the process's own in the temporary directory, written for each input and
// removed after its scans.
const std::string& scratch_file() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/fsuite-scan-fuzz-" +
           std::to_string(::getpid());
  }();
  return path;
}

bool write_content(std::string_view content) {
  std::FILE* file = std::fopen(scratch_file().c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  return std::fclose(file) == 0 && written;
}

// The scan as a stream: what it wrote, and the words in the order they were reported.
std::string streamed(const std::vector<ScanWord>& words, const ScanSettings& settings,
                     std::vector<size_t>& order) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  FUZZ_CHECK(out != nullptr);
  fcore::scan_file_words(
      scratch_file(), "f", words, out,
      [&order](size_t index, const WordOutcome&) { order.push_back(index); }, settings);
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  ScanSettings settings;
  settings.block_size = 1 + data[0] % 64;
  settings.held_text_max = data[1];
  settings.kept_text_max = static_cast<size_t>(data[2]) * 4;
  const std::vector<std::string_view> fields = fuzz::fields(fuzz::as_text(data + 3, size - 3));
  const std::string_view content = fields[0];
  std::vector<ScanWord> words;
  for (size_t i = 1; i < fields.size() && words.size() < words_max; ++i) {
    words.push_back(ScanWord{std::string(fields[i]), fields[i].empty()});
  }
  if (!write_content(content)) return 0;
  const std::string expected = scan_reference::expected_hits("f", content, words);

  // As a stream, whatever the block and the held text: every hit, each word reported once,
  // in the order of the list.
  std::vector<size_t> order;
  const std::string stream = streamed(words, settings, order);
  FUZZ_CHECK(stream == expected);
  FUZZ_CHECK(order.size() == words.size());
  for (size_t i = 0; i < order.size(); ++i) FUZZ_CHECK(order[i] == i);

  // Keeping its lines: the same text, or, stopped at the limit, no more than the limit and
  // the start of what the stream wrote.
  std::string kept;
  size_t reported = 0;
  const ScanOpen opening = fcore::scan_file_words(
      scratch_file(), "f", words, kept, [&reported](size_t, const WordOutcome&) { ++reported; },
      settings);
  FUZZ_CHECK(opening.opened || words.empty());
  std::remove(scratch_file().c_str());
  if (opening.kept_over) {
    FUZZ_CHECK(kept.size() <= settings.kept_text_max);
    FUZZ_CHECK(expected.compare(0, kept.size(), kept) == 0);
    FUZZ_CHECK(reported < words.size());
  } else {
    FUZZ_CHECK(kept == expected);
    FUZZ_CHECK(reported == words.size());
  }
  return 0;
}
