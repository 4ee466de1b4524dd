/*
 * Writes the record of one run's file changes to a line-based text file and reads such files back
 * for listing, lookup and undo. On the writing side, record() turns each change into an escaped,
 * checksummed line in a memory buffer, and write_pending() moves that buffer to disk when a batch
 * is full, when the background thread finds it old enough, or on flush() and end(). The file is
 * created by the first of these writes, with the header line in front. Writer state is shared
 * between the callers and the background thread under one mutex. On the reading side, read_lines()
 * checks and splits each line, read_journal() interprets the fields, and the public functions
 * choose files by name, relying on names that sort by start time.
 */
#include "core/services/journal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "core/platform/clock.h"
#include "core/platform/private_files.h"
#include "core/platform/user_dirs.h"

namespace fcore {

namespace {

constexpr std::string_view journal_suffix = ".journal";
// The second field of each header. parse_header() refuses any other text, so changing this makes
// the existing journals unreadable to this code.
constexpr std::string_view format_version = "1";
// The fields of a change line, checksum aside: 0 kind, 1 path, 2 target, 3 to 8 the mark (device,
// inode, size, seconds, nanoseconds, mode), 9 replaced, 10 trash folder, 11 name in the trash.
// record() and parse_change() must agree on this number and order.
constexpr size_t change_fields = 12;

// The record names of the changes, in the order of ChangeKind, and of Replaced.
constexpr std::string_view change_names[] = {"move",  "copy",  "trash", "restore",
                                             "mkdir", "rmdir", "delete"};
// The position in this table is the enum value, in both directions: "trash" at index 1 is
// Replaced::trashed. Reordering the enum or the table alone would change the meaning of journals
// already written.
constexpr std::string_view replaced_names[] = {"new", "trash", "lost"};

// The checksum of a line (FNV-1a, 32 bits).
uint32_t line_sum(std::string_view text) {
  // An empty text gives this starting value. The arithmetic is unsigned, so the multiplication
  // wraps modulo 2^32 by definition.
  uint32_t sum = 2166136261u;
  for (const char c : text) {
    // The cast keeps bytes of 0x80 and up from being sign-extended where char is signed, which
    // would give another sum for the same bytes.
    sum ^= static_cast<unsigned char>(c);
    sum *= 16777619u;
  }
  return sum;
}

// Bytes 0x21 to 0x7E except "%" stand for themselves. Tab and newline fall outside, so a field's
// content cannot be taken for a field or line end. Writer and reader share this test:
// field_bytes() rejects a bare byte that add_bytes() would have escaped.
bool plain_byte(unsigned char byte) { return byte > 0x20 && byte < 0x7F && byte != '%'; }

// Appends `bytes` escaped, a run of plain bytes at a time.
void add_bytes(std::string& line, std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  // `plain` is the start of the run not yet copied. For "a b", the space at index 1 first flushes
  // "a", then adds "%20" and sets `plain` to 2; the append after the loop adds "b".
  size_t plain = 0;
  for (size_t at = 0; at < bytes.size(); ++at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (plain_byte(byte)) continue;
    line.append(bytes.data() + plain, at - plain);
    const char escaped[3] = {'%', digits[byte >> 4], digits[byte & 0x0F]};
    line.append(escaped, 3);
    plain = at + 1;
  }
  line.append(bytes.data() + plain, bytes.size() - plain);
}

// Appends a field to the line that begins at `start`.
void add_field(std::string& line, std::string_view bytes, size_t start = 0) {
  // The tab goes before every field but the first of its line. `start` is needed because the
  // buffer may already hold earlier lines, so a non-empty buffer does not mean a field came
  // before.
  if (line.size() > start) line += '\t';
  add_bytes(line, bytes);
}

template <typename Number>
void add_number(std::string& line, Number value, size_t start = 0) {
  // Enough for any 64-bit value: at most 20 characters, either 20 digits or a minus sign and 19
  // digits.
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  add_field(line, std::string_view(text, static_cast<size_t>(end - text)), start);
}

// Closes the line that begins at `start`: its checksum and the newline.
void close_line(std::string& line, size_t start) {
  static const char digits[] = "0123456789abcdef";
  // The sum covers the escaped text from `start` on, without the tab that precedes the sum itself;
  // split_line() cuts at the same place.
  const uint32_t sum = line_sum(std::string_view(line).substr(start));
  char text[10] = {'\t'};
  // Takes the sum four bits at a time from the top: shift 28 for the first digit, 0 for the
  // eighth. The fixed width, leading zeros included, lets split_line() demand exactly nine
  // characters from the last tab on.
  for (int at = 0; at < 8; ++at) text[1 + at] = digits[(sum >> (28 - 4 * at)) & 0x0F];
  text[9] = '\n';
  line.append(text, sizeof text);
}

template <typename Number>
bool number_field(const std::string& text, Number& value) {
  // The whole text has to be the number: "12x" fails because parsing stops before the end, and a
  // value too large for `Number` fails with a range error.
  const char* end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, value);
  return parsed.ec == std::errc() && parsed.ptr == end && !text.empty();
}

// One field's bytes; false for a byte the journal never writes bare, or a broken "%XX".
bool field_bytes(std::string_view field, std::string& bytes);

// The fields of one line (without its newline); false when its checksum does not hold or a
// field is broken.
bool split_line(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  const size_t tab = line.rfind('\t');
  // A tab and eight digits make nine characters. A line cut off inside its checksum fails here
  // already.
  if (tab == std::string_view::npos || line.size() - tab != 9) return false;
  uint32_t sum = 0;
  const std::string_view sum_text = line.substr(tab + 1);
  const auto parsed = std::from_chars(sum_text.data(), sum_text.data() + 8, sum, 16);
  if (parsed.ec != std::errc() || parsed.ptr != sum_text.data() + 8) return false;
  const std::string_view body = line.substr(0, tab);
  // The sum is checked on the raw text before any field is decoded, so damaged bytes are not
  // interpreted.
  if (line_sum(body) != sum) return false;
  size_t start = 0;
  for (;;) {
    const size_t end = body.find('\t', start);
    std::string bytes;
    // Splitting comes before unescaping, so an escaped tab ("%09") inside a name does not divide
    // its field. Two tabs in a row give an empty field, which is how a change without a target is
    // kept at its full number of fields.
    if (!field_bytes(body.substr(start, end == std::string_view::npos
                                                    ? std::string_view::npos
                                                    : end - start),
                             bytes)) {
      return false;
    }
    fields.push_back(std::move(bytes));
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool parse_header(const std::vector<std::string>& fields, RunHeader& header) {
  // Six fields are the least: the record name, version, id, tool, start time and directory. The
  // arguments follow, as many as there are, so there is no upper limit. On false the header may be
  // partly filled.
  if (fields.size() < 6 || fields[0] != "run" || fields[1] != format_version) return false;
  header.id = fields[2];
  header.tool = fields[3];
  if (!number_field(fields[4], header.started)) return false;
  header.directory = fields[5];
  header.arguments.assign(fields.begin() + 6, fields.end());
  return true;
}

bool parse_change(const std::vector<std::string>& fields, ChangeRecord& change) {
  if (fields.size() != change_fields) return false;
  // The table position becomes the enum value: "trash" is found at index 2, which is
  // ChangeKind::trash. An unknown name ends the search at the end of the table and is refused
  // before the cast.
  const auto kind = std::find(std::begin(change_names), std::end(change_names), fields[0]);
  const auto replaced =
      std::find(std::begin(replaced_names), std::end(replaced_names), fields[9]);
  if (kind == std::end(change_names) || replaced == std::end(replaced_names)) return false;
  change.kind = static_cast<ChangeKind>(kind - std::begin(change_names));
  change.replaced = static_cast<Replaced>(replaced - std::begin(replaced_names));
  change.path = fields[1];
  change.to = fields[2];
  change.trash = fields[10];
  change.trash_name = fields[11];
  // `change` may be half overwritten when a number is bad, so a caller must use it only after
  // true. On success every member has been set, which lets read_journal() reuse one record for all
  // lines.
  return !change.path.empty() && number_field(fields[3], change.mark.device) &&
         number_field(fields[4], change.mark.inode) &&
         number_field(fields[5], change.mark.size) &&
         number_field(fields[6], change.mark.modify_time.seconds) &&
         number_field(fields[7], change.mark.modify_time.nanoseconds) &&
         number_field(fields[8], change.mark.mode);
}

// Reads the journal file `name` line by line, handing each sound line's fields to `take`
// (which returns false to stop). Lines cut short or damaged are counted in `torn`.
int read_lines(const FileHandle& folder, const std::string& name, uint64_t& torn,
               const std::function<bool(const std::vector<std::string>&)>& take) {
  FileHandle file = open_private_file(folder, name);
  if (!file) return -1;
  std::string buffer;
  std::vector<std::string> fields;
  std::vector<std::byte> chunk(65536);
  for (;;) {
    const int64_t got = read_some(file, chunk.data(), chunk.size());
    if (got < 0) return -1;
    if (got == 0) break;
    // A chunk can end in the middle of a line, so `buffer` holds the unfinished rest of the
    // previous chunk with the new bytes after it.
    buffer.append(reinterpret_cast<const char*>(chunk.data()), static_cast<size_t>(got));
    size_t start = 0;
    for (size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
      if (!split_line(std::string_view(buffer).substr(start, end - start), fields)) {
        ++torn;
      } else if (!take(fields)) {
        // An early stop counts as success. `torn` then covers only the lines seen so far.
        return 0;
      }
    }
    // Drops the lines that were handled and keeps the beginning of the next one.
    buffer.erase(0, start);
  }
  if (!buffer.empty()) ++torn;  // the last line has no end: the run was cut off there
  return 0;
}

// The UTC calendar text of a time, "YYYYMMDD-HHMMSS", and back.
std::string stamp_text(int64_t seconds) {
  using namespace std::chrono;
  // The time is split into a calendar day and the rest of that day: 90061 is one day plus 3661
  // seconds and gives "19700102-010101".
  const sys_seconds moment{std::chrono::seconds(seconds)};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> time{moment - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// Whether `name` is a journal file's name ("YYYYMMDD-HHMMSS-FFFF.journal"), and the second
// that run began.
bool journal_name(std::string_view name, int64_t& started) {
  // Twenty characters before the suffix: eight date digits, a dash at 8, six time digits, a dash
  // at 15, four fraction digits. Since nothing but digits and dashes passes, a name accepted here
  // holds no slash and stays inside the journal folder; read_run() relies on that for the id it is
  // given.
  if (name.size() != 20 + journal_suffix.size() || !name.ends_with(journal_suffix)) return false;
  for (size_t at = 0; at < 20; ++at) {
    const char c = name[at];
    const bool dash = at == 8 || at == 15;
    if (dash ? c != '-' : !(c >= '0' && c <= '9')) {
      return false;
    }
  }
  const auto number = [&](size_t at, size_t length) {
    int value = 0;
    std::from_chars(name.data() + at, name.data() + at + length, value);
    return value;
  };
  using namespace std::chrono;
  const year_month_day date{year(number(0, 4)), month(static_cast<unsigned>(number(4, 2))),
                            day(static_cast<unsigned>(number(6, 2)))};
  // Refuses days the calendar does not have, such as 20230231.
  if (!date.ok()) return false;
  // Days since 1970 times 86400 plus the time of day, the reverse of stamp_text():
  // "19700102-000001-0000.journal" gives 86401. The last four digits do not enter the result.
  started = sys_days(date).time_since_epoch().count() * 86400 + number(9, 2) * 3600 +
            number(11, 2) * 60 + number(13, 2);
  return true;
}

// The id of a run that began at `seconds` and `fraction` ten-thousandths.
std::string run_id(int64_t seconds, int64_t fraction) {
  char text[8];
  // Padded to four digits so that ids of the same second sort as text in the order of their
  // fractions. The remainder keeps the width when a retry in write_pending() goes past 9999.
  std::snprintf(text, sizeof text, "%04d", static_cast<int>(fraction % 10000));
  return stamp_text(seconds) + "-" + text;
}

// Appends `path` as a field, completed with `directory` when it is relative.
void add_path(std::string& line, const std::string& directory, std::string_view path,
              size_t start) {
  // An absolute path is stored as it is. An empty one becomes an empty field and is not turned
  // into the directory.
  if (path.empty() || path[0] == '/' || directory.empty()) {
    add_field(line, path, start);
    return;
  }
  while (path.starts_with("./")) path.remove_prefix(2);
  add_field(line, directory, start);
  // The slash can be added bare because it needs no escape. The directory and the rest then form
  // one field: "/home/u" and "./a" give "/home/u/a".
  if (directory.back() != '/') line += '/';
  add_bytes(line, path);
}

// The names of the journal files in the folder, newest first.
std::vector<std::string> journal_names(const FileHandle& folder) {
  std::vector<std::string> names;
  std::vector<std::string> all;
  folder_names(folder, all);
  int64_t started = 0;
  for (std::string& name : all) {
    // Other entries of the folder are passed over here, which also keeps prune_runs() away from
    // them.
    if (journal_name(name, started)) names.push_back(std::move(name));
  }
  // Descending text order is newest first, because the names have a fixed width and run from year
  // to fraction.
  std::sort(names.begin(), names.end(), std::greater<>());
  return names;
}

}  // namespace

FileMark mark_of(const SystemStatus& status) {
  FileMark mark;
  mark.device = status.device;
  mark.inode = status.inode;
  mark.size = status.size;
  mark.modify_time = status.modify_time;
  // Only the permission bits are kept; the file type bits of the status are masked out.
  mark.mode = status.mode & mode_permissions;
  return mark;
}

namespace {

// The reverse of add_bytes(). It is declared further up because split_line() needs it.
bool field_bytes(std::string_view field, std::string& bytes) {
  bytes.clear();
  for (size_t at = 0; at < field.size(); ++at) {
    const auto byte = static_cast<unsigned char>(field[at]);
    if (byte != '%') {
      if (!plain_byte(byte)) return false;
      bytes += field[at];
      continue;
    }
    unsigned value = 0;
    // Both digits must lie inside the field: "%41" has size 3 and passes with `at` 0, "%4" has
    // size 2 and fails.
    if (at + 2 >= field.size()) return false;
    const auto parsed = std::from_chars(field.data() + at + 1, field.data() + at + 3, value, 16);
    // Both characters must be hex digits; "%4G" stops after one and is refused.
    if (parsed.ec != std::errc() || parsed.ptr != field.data() + at + 3) return false;
    bytes += static_cast<char>(value);
    at += 2;
  }
  return true;
}

}  // namespace

bool journal_enabled() {
  const char* setting = std::getenv("FSUITE_JOURNAL");
  // Unset, empty and any other text leave the journal on; only exactly "off" turns it off.
  return setting == nullptr || std::string_view(setting) != "off";
}

std::string journal_folder() {
  const std::string state = state_home();
  if (state.empty()) return {};
  return state.back() == '/' ? state + "fsuite" : state + "/fsuite";
}

// --- writing -----------------------------------------------------------------------------

JournalWriter::~JournalWriter() { end(); }

std::string JournalWriter::id() const {
  // The id can still change until the first write: write_pending() moves on to another one when a
  // file of that name exists. Ask after a successful flush() for the id that is on disk.
  const std::lock_guard<std::mutex> guard(lock_);
  return header_.id;
}

bool JournalWriter::active() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return active_;
}

uint64_t JournalWriter::changes() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return changes_;
}

std::string JournalWriter::failure() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return failure_;
}

JournalResult JournalWriter::begin(std::string_view tool,
                                   const std::vector<std::string>& arguments,
                                   std::string_view directory) {
  const std::lock_guard<std::mutex> guard(lock_);
  if (!journal_enabled()) return JournalResult::off;
  header_ = RunHeader();
  header_.tool = std::string(tool);
  header_.arguments = arguments;
  header_.directory = directory.empty() ? current_directory() : std::string(directory);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  header_.started = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // The microseconds within the second, divided by 100: 123456 becomes 1234, so the range is 0 to
  // 9999.
  fraction_ = std::chrono::duration_cast<std::chrono::microseconds>(now).count() % 1000000 / 100;
  header_.id = run_id(header_.started, fraction_);
  if (journal_folder().empty()) {
    // No home at all: the run goes on without a journal, and says so once.
    failure_ = "no home folder for the journal";
    active_ = false;
    // The text left in failure_ is what makes later calls of flush() and end() answer `failed` and
    // not `off`.
    return JournalResult::failed;
  }
  pending_.clear();
  pending_records_ = 0;
  changes_ = 0;
  // Marks that no file exists yet. The first write_pending() with records creates it, so a run
  // without changes touches no file.
  made_ = false;
  // An earlier end() left this set; without the reset a new background thread would leave its loop
  // at once.
  stopping_ = false;
  failure_.clear();
  active_ = true;
  return JournalResult::done;
}

void JournalWriter::record(const ChangeRecord& change) {
  const std::lock_guard<std::mutex> guard(lock_);
  // Also the way out after a failed write: later changes are dropped and not counted.
  if (!active_) return;
  // The line is built in place at the end of the batch.
  const size_t start = pending_.size();
  std::string& line = pending_;
  add_field(line, change_names[static_cast<size_t>(change.kind)], start);
  add_path(line, header_.directory, change.path, start);
  // The tab is written by hand so that an empty target still takes up its field. add_path() then
  // gets the current length as `start`, so that it adds no second tab.
  line += '\t';
  if (!change.to.empty()) add_path(line, header_.directory, change.to, line.size());
  add_number(line, change.mark.device, start);
  add_number(line, change.mark.inode, start);
  add_number(line, change.mark.size, start);
  add_number(line, change.mark.modify_time.seconds, start);
  add_number(line, change.mark.modify_time.nanoseconds, start);
  add_number(line, change.mark.mode, start);
  add_field(line, replaced_names[static_cast<size_t>(change.replaced)], start);
  add_field(line, change.trash, start);
  add_field(line, change.trash_name, start);
  close_line(line, start);
  // Counted when recorded, not when written. end() puts this number into the closing record.
  ++changes_;
  // Only the first record of a batch sets the time, so it is the age of the oldest waiting change
  // that write_late() measures.
  if (pending_records_++ == 0) pending_since_ = current_time();
  if (pending_records_ >= batch_) {
    // Written in the caller's thread with the lock held. The result is not returned; a failure
    // shows up in failure() and in the results of flush() and end().
    write_pending();
  } else if (!flusher_.joinable()) {
    // The thread starts with the first change that has to wait, so with a batch of 1 there is
    // none. It blocks on lock_ until this call returns.
    flusher_ = std::thread([this] { write_late(); });
  }
}

void JournalWriter::write_late() {
  std::unique_lock<std::mutex> guard(lock_);
  // `stopping_` is changed under the same lock, so the thread sees it here or is already waiting
  // when end() wakes it. Whatever is pending at that point is left for end() to write.
  while (!stopping_) {
    // Waiting releases the lock, so record() can go on meanwhile. The conditions are tested afresh
    // after every wake-up, which makes a spurious one harmless.
    wake_.wait_for(guard, std::chrono::milliseconds(250));
    // A change waits at most about a second: a slow run (large files) loses no more than that
    // to a kill, a fast one still writes a batch at a time.
    if (active_ && pending_records_ > 0 && current_time() - pending_since_ >= 1) {
      write_pending();
    }
  }
}

JournalResult JournalWriter::flush() {
  const std::lock_guard<std::mutex> guard(lock_);
  // An inactive writer has either failed, and then failure_ holds text, or it was turned off, not
  // begun or already ended.
  if (!active_) return failure_.empty() ? JournalResult::off : JournalResult::failed;
  return write_pending();
}

JournalResult JournalWriter::write_pending() {
  // The caller must hold lock_. With nothing pending no file is made, which is how a run without
  // changes leaves no journal.
  if (pending_records_ == 0) return JournalResult::done;
  std::string data;
  if (!made_) {
    folder_ = open_private_folder(journal_folder(), true);
    for (int attempt = 0; folder_ && attempt < 16 && !file_; ++attempt) {
      // Another run that began in the same ten-thousandth of a second took the id: the next.
      if (attempt > 0) header_.id = run_id(header_.started, fraction_ + attempt);
      file_ = create_private_file(folder_, header_.id + std::string(journal_suffix));
      // Only a name already taken is worth another try: if "-1234" exists, the next is "-1235", up
      // to 16 attempts. Any other error would meet the next name too.
      if (!file_ && last_error_kind() != ErrorKind::exists) break;
    }
    // Reached as well when the folder could not be opened, since the loop then does not run.
    if (!file_) {
      failure_ = last_error_text();
      active_ = false;
      return JournalResult::failed;
    }
    made_ = true;
    // The fields must come in the order parse_header() reads them. The header goes out in the same
    // write as the first batch, ahead of it, because a reader takes the first sound line for the
    // header.
    add_field(data, "run");
    add_field(data, format_version);
    add_field(data, header_.id);
    add_field(data, header_.tool);
    add_number(data, header_.started);
    add_field(data, header_.directory);
    for (const std::string& argument : header_.arguments) add_field(data, argument);
    close_line(data, 0);
    // The new file already exists at this point and counts among the newest that are kept.
    prune_runs(current_time());
  }
  data += pending_;
  pending_.clear();
  pending_records_ = 0;
  // A failed write may have left part of a line in the file. Turning the writer off keeps later
  // records from being appended to that fragment; the batch itself is not tried again.
  if (write_whole(file_, data) != 0) {
    failure_ = last_error_text();
    active_ = false;
    return JournalResult::failed;
  }
  return JournalResult::done;
}

JournalResult JournalWriter::end() {
  {
    // This lock is given up before the join: the background thread needs it to wake from its wait
    // and leave the loop, so holding it here would block both for good.
    const std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (flusher_.joinable()) flusher_.join();
  const std::lock_guard<std::mutex> guard(lock_);
  if (!active_) {
    file_.close();
    return failure_.empty() ? JournalResult::off : JournalResult::failed;
  }
  JournalResult result = write_pending();
  // The closing record is written only after all batches have reached the file, so its presence
  // means the list of changes is whole. After a failure the journal reads as not ended.
  if (result == JournalResult::done && made_) {
    std::string line;
    add_field(line, "end");
    add_number(line, current_time());
    add_number(line, changes_);
    close_line(line, 0);
    if (write_whole(file_, line) != 0) {
      failure_ = last_error_text();
      result = JournalResult::failed;
    }
  }
  file_.close();
  folder_.close();
  active_ = false;
  return result;
}

// --- reading -----------------------------------------------------------------------------

namespace {

// Reads a journal; `changes` receives its changes when given, else only their number counts.
int read_journal(const FileHandle& folder, const std::string& name, RunHeader& header,
                 std::vector<ChangeRecord>* changes, uint64_t& count, bool& ended,
                 uint64_t& torn, bool header_only) {
  bool have_header = false;
  ChangeRecord change;
  const int result = read_lines(folder, name, torn, [&](const std::vector<std::string>& fields) {
    // The first sound line must be the header. If the header was damaged, the next line is a
    // change, fails here and stops the reading, so changes are not returned without the run they
    // belong to.
    if (!have_header) {
      have_header = parse_header(fields, header);
      if (!have_header) ++torn;
      return have_header && !header_only;
    }
    // Three fields cannot be mistaken for a change, which has twelve. `ended` is only ever set to
    // true here and `count` only added to, so callers pass them in as false and 0.
    if (fields.size() == 3 && fields[0] == "end") {
      ended = true;
    } else if (parse_change(fields, change)) {
      ++count;
      if (changes != nullptr) changes->push_back(change);
    } else {
      // The checksum held but the record is of no known form. It is counted with the damaged lines
      // and reading goes on.
      ++torn;
    }
    return true;
  });
  if (result != 0) return -1;
  if (!have_header) {
    restore_last_error(LastError{EBADMSG});  // no journal a run could have written
    return -1;
  }
  return 0;
}

// The number of changes a closed journal's last record gives, read from the end of the file
// alone; false when its last line is no closing record (a run killed, or still running).
bool read_closing(const FileHandle& folder, const std::string& name, uint64_t& count) {
  FileHandle file = open_private_file(folder, name);
  SystemStatus status;
  if (!file || handle_status(file, &status) != 0) return false;
  // A closing record takes up well under 100 bytes, so the last 4096 are plenty. For a file of
  // 10000 bytes the read starts at 5904.
  const uint64_t length = std::min<uint64_t>(status.size, 4096);
  std::string tail(static_cast<size_t>(length), '\0');
  if (length < 2 || read_at(file, reinterpret_cast<std::byte*>(tail.data()), tail.size(),
                            status.size - length) != static_cast<int64_t>(length) ||
      tail.back() != '\n') {
    return false;
  }
  // Without its final newline, the next newline from the back is the one before the last line. If
  // there is none, the file is a single line or the last line is longer than the block, and
  // neither is a closing record.
  tail.pop_back();
  const size_t start = tail.rfind('\n');
  std::vector<std::string> fields;
  return start != std::string::npos &&
         split_line(std::string_view(tail).substr(start + 1), fields) && fields.size() == 3 &&
         fields[0] == "end" && number_field(fields[2], count);
}

}  // namespace

int list_runs(std::vector<RunSummary>& runs) {
  runs.clear();
  const std::string path = journal_folder();
  if (path.empty()) return 0;
  FileHandle folder = open_private_folder(path, false);
  // A folder that does not exist yet means no run has been journaled: an empty list, not an error.
  if (!folder) return last_error_kind() == ErrorKind::missing ? 0 : -1;
  for (const std::string& name : journal_names(folder)) {
    RunSummary summary;
    uint64_t torn = 0;
    uint64_t count = 0;
    // Stops after the header, so `count` and `torn` mean little here and are thrown away. A
    // journal that cannot be read is skipped and does not fail the listing.
    if (read_journal(folder, name, summary.header, nullptr, count, summary.ended, torn, true) !=
        0) {
      continue;
    }
    // A closed journal tells its number of changes at its end; another is counted.
    summary.ended = read_closing(folder, name, summary.changes);
    // read_closing() leaves the number at 0 when it fails, so counting starts clean. A run that
    // closes its journal between the two reads is still recognised, because this pass sets `ended`
    // when it meets the closing record.
    if (!summary.ended && read_journal(folder, name, summary.header, nullptr, summary.changes,
                                       summary.ended, torn, false) != 0) {
      continue;
    }
    runs.push_back(std::move(summary));
  }
  return 0;
}

bool find_newest_run(std::string_view tool, std::string_view directory, std::string& id) {
  const std::string path = journal_folder();
  if (path.empty()) return false;
  FileHandle folder = open_private_folder(path, false);
  if (!folder) return false;
  for (const std::string& name : journal_names(folder)) {
    RunHeader header;
    uint64_t count = 0;
    uint64_t torn = 0;
    bool ended = false;
    // The names come newest first, so the first match is the answer and older files are not
    // opened. Tool and directory are compared byte for byte; `id` is left alone when nothing
    // matches.
    if (read_journal(folder, name, header, nullptr, count, ended, torn, true) == 0 &&
        header.tool == tool && header.directory == directory) {
      id = header.id;
      return true;
    }
  }
  return false;
}

int read_run(std::string_view id, JournalRun& run) {
  run = JournalRun();
  int64_t started = 0;
  const std::string name = std::string(id) + std::string(journal_suffix);
  // Checked before anything is opened, so an id of another shape cannot name a different file.
  if (!journal_name(name, started)) {
    restore_last_error(LastError{ENOENT});  // no journal has such a name
    return -1;
  }
  FileHandle folder = open_private_folder(journal_folder(), false);
  if (!folder) return -1;
  uint64_t count = 0;
  // Damaged lines do not make this fail; they are reported in `run.torn`. When the result is -1,
  // `run` may already hold some of the changes.
  return read_journal(folder, name, run.header, &run.changes, count, run.ended, run.torn, false);
}

void prune_runs(int64_t now, size_t keep, int64_t max_age) {
  FileHandle folder = open_private_folder(journal_folder(), false);
  if (!folder) return;
  const std::vector<std::string> names = journal_names(folder);
  for (size_t at = 0; at < names.size(); ++at) {
    int64_t started = 0;
    // The age comes from the name, not from the file's modification time. The names have passed
    // this test in journal_names(), so `started` is set.
    journal_name(names[at], started);
    SystemStatus status;
    // `at` counts from 0, newest first: with `keep` at 100, index 100 is the 101st journal and
    // goes. Either limit is enough to remove a file, and one exactly `max_age` old stays. Anything
    // but a regular file is left, even under a fitting name.
    if ((at >= keep || started < now - max_age) &&
        folder_entry_status(folder, names[at], status) == 0 &&
        (status.mode & mode_type_mask) == mode_regular) {
      remove_folder_entry(folder, names[at]);
    }
  }
}

}  // namespace fcore
