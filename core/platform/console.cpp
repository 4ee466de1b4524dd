#include "core/platform/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <stdio_ext.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/options/keys.h"

namespace fcore {

namespace {

// The locale is taken from the environment once per process; every later question about the
// character set reads the same answer.
bool locale_is_utf8() {
  static const bool utf8 = [] {
    std::setlocale(LC_ALL, "");
    // Numbers are formatted by the suite itself with its own separators; the C library's
    // number formatting keeps the "C" conventions whatever the user's locale says.
    std::setlocale(LC_NUMERIC, "C");
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }();
  return utf8;
}

// ---- Raw mode ------------------------------------------------------------------------------

// The terminal's own settings while raw mode is on, and the descriptor it is on (-1: raw mode
// is off). Signal handlers read both, so they are plain globals.
termios saved_settings;
volatile sig_atomic_t raw_fd = -1;

// Signals that end the process while a key is awaited; the terminal is restored first.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int ending_signal_count = sizeof ending_signals / sizeof ending_signals[0];
struct sigaction previous_actions[ending_signal_count];
bool handler_installed[ending_signal_count];

// Async-signal-safe: tcsetattr and plain stores only.
void restore_terminal() {
  const int fd = raw_fd;
  if (fd < 0) return;
  tcsetattr(fd, TCSANOW, &saved_settings);
  raw_fd = -1;
}

extern "C" void leave_raw_mode_on_signal(int signal_number) {
  const int saved_errno = errno;
  restore_terminal();
  for (int i = 0; i < ending_signal_count; ++i) {
    if (ending_signals[i] != signal_number || !handler_installed[i]) continue;
    // The signal stays blocked until this handler returns; it is then delivered again under
    // the action the process had before, which normally ends it with the usual status.
    sigaction(signal_number, &previous_actions[i], nullptr);
    handler_installed[i] = false;
    raise(signal_number);
  }
  errno = saved_errno;
}

extern "C" void restore_terminal_at_exit() { restore_terminal(); }

// Ctrl-Z while a key is awaited. The terminal is the user's own again before the process
// stops; when it continues, the interrupted key wait puts raw mode back (`RawMode::resume`).
struct sigaction previous_stop_action;
bool stop_handler_installed = false;

extern "C" void stop_with_terminal_restored(int signal_number) {
  const int saved_errno = errno;
  restore_terminal();
  // The stop itself is the default action; this handler takes the next one again.
  struct sigaction stop_action;
  std::memset(&stop_action, 0, sizeof stop_action);
  stop_action.sa_handler = SIG_DFL;
  sigemptyset(&stop_action.sa_mask);
  struct sigaction this_handler;
  sigaction(signal_number, &stop_action, &this_handler);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);  // stops here until SIGCONT
  sigprocmask(SIG_BLOCK, &just_this, nullptr);
  sigaction(signal_number, &this_handler, nullptr);
  errno = saved_errno;
}

// Raw mode on a terminal for the time one key is awaited. A signal handler may leave raw mode
// early (when the process survives the signal); `resume` enters it again.
class RawMode {
 public:
  explicit RawMode(int fd) : fd_(isatty(fd) != 0 ? fd : -1) { resume(); }
  ~RawMode() { leave(); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  bool on_terminal() const { return fd_ >= 0; }

  void resume() {
    if (fd_ < 0 || raw_fd >= 0) return;
    static const bool registered = std::atexit(restore_terminal_at_exit) == 0;
    (void)registered;
    termios settings;
    if (tcgetattr(fd_, &settings) != 0) return;
    saved_settings = settings;
    install_handlers();
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    raw_fd = fd_;
    if (tcsetattr(fd_, TCSANOW, &settings) != 0) raw_fd = -1;
  }

 private:
  void leave() {
    restore_terminal();
    for (int i = 0; i < ending_signal_count; ++i) {
      if (!handler_installed[i]) continue;
      sigaction(ending_signals[i], &previous_actions[i], nullptr);
      handler_installed[i] = false;
    }
    if (stop_handler_installed) {
      sigaction(SIGTSTP, &previous_stop_action, nullptr);
      stop_handler_installed = false;
    }
  }

  static void install_handlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = leave_raw_mode_on_signal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < ending_signal_count; ++i) {
      if (handler_installed[i]) continue;
      struct sigaction previous;
      if (sigaction(ending_signals[i], nullptr, &previous) != 0) continue;
      // A signal the process ignores stays ignored.
      if (previous.sa_handler == SIG_IGN) continue;
      previous_actions[i] = previous;
      handler_installed[i] = sigaction(ending_signals[i], &action, nullptr) == 0;
    }
    // Without SA_RESTART: the key wait sees the interruption and enters raw mode again.
    struct sigaction stop;
    std::memset(&stop, 0, sizeof stop);
    stop.sa_handler = stop_with_terminal_restored;
    sigemptyset(&stop.sa_mask);
    struct sigaction previous;
    // A shell without job control has the process ignore Ctrl-Z: it stays ignored.
    if (!stop_handler_installed && sigaction(SIGTSTP, nullptr, &previous) == 0 &&
        previous.sa_handler != SIG_IGN) {
      previous_stop_action = previous;
      stop_handler_installed = sigaction(SIGTSTP, &stop, nullptr) == 0;
    }
  }

  int fd_;
};

// ---- Bytes ---------------------------------------------------------------------------------

int key_fd = 0;
// A byte read after a key's own bytes (ESC followed by an ordinary key); it is the start of
// the next key.
int pending_byte = -1;

constexpr int byte_end = -1;   // input has ended
constexpr int byte_none = -2;  // nothing came within the time allowed

// How long the bytes of one escape sequence may lie apart on a terminal; a lone ESC is a key
// of its own after this.
constexpr int sequence_gap_ms = 100;

// One byte from the key input; `timeout_ms` < 0 waits as long as it takes.
int next_byte(RawMode& raw, int timeout_ms) {
  if (pending_byte >= 0) {
    const int byte = pending_byte;
    pending_byte = -1;
    return byte;
  }
  for (;;) {
    pollfd request{key_fd, POLLIN, 0};
    const int ready = poll(&request, 1, timeout_ms);
    if (ready < 0) {
      if (errno != EINTR) return byte_end;
      raw.resume();
      continue;
    }
    if (ready == 0) return byte_none;
    unsigned char byte = 0;
    const ssize_t n = read(key_fd, &byte, 1);
    if (n == 1) return byte;
    if (n == 0) return byte_end;
    if (errno == EINTR || errno == EAGAIN) {
      raw.resume();
      continue;
    }
    return byte_end;
  }
}

// Codes of the keys beyond F4, made like those of F1..F4: the key's PC keyboard scan code
// times 256.
constexpr int key_f5 = 0x3F00;
constexpr int key_up = 0x4800;
constexpr int key_down = 0x5000;
constexpr int key_right = 0x4D00;
constexpr int key_left = 0x4B00;
constexpr int key_home = 0x4700;
constexpr int key_end = 0x4F00;
constexpr int key_page_up = 0x4900;
constexpr int key_page_down = 0x5100;
constexpr int key_insert = 0x5200;
constexpr int key_delete = 0x5300;
// A NUL byte (Ctrl-@); 0 itself means "no key".
constexpr int key_nul = 0x0300;
// Any other escape sequence.
constexpr int key_other_sequence = 0x0100;

int key_of_final_letter(int final_byte) {
  switch (final_byte) {
    case 'A': return key_up;
    case 'B': return key_down;
    case 'C': return key_right;
    case 'D': return key_left;
    case 'H': return key_home;
    case 'F': return key_end;
    default: return key_other_sequence;
  }
}

// "ESC [ n ~" keys by their number n.
int key_of_tilde_number(const std::string& parameters) {
  static const struct {
    const char* number;
    int key;
  } table[] = {{"11", key_f1},      {"12", key_f2},     {"13", key_f3},       {"14", key_f4},
               {"15", key_f5},      {"17", 0x4000},     {"18", 0x4100},       {"19", 0x4200},
               {"20", 0x4300},      {"21", 0x4400},     {"23", 0x8500},       {"24", 0x8600},
               {"1", key_home},     {"7", key_home},    {"4", key_end},       {"8", key_end},
               {"2", key_insert},   {"3", key_delete},  {"5", key_page_up},   {"6", key_page_down}};
  for (const auto& row : table)
    if (parameters == row.number) return row.key;
  return key_other_sequence;
}

bool is_parameter_byte(int byte) { return byte >= 0x20 && byte <= 0x3F; }
bool is_final_byte(int byte) { return byte >= 0x40 && byte <= 0x7E; }

// The rest of "ESC O x".
int decode_ss3(RawMode& raw, int gap) {
  const int byte = next_byte(raw, gap);
  if (byte >= 'P' && byte <= 'S') return key_f1 + (byte - 'P') * 0x100;
  if (byte >= 0x20 && byte <= 0x7E) return key_of_final_letter(byte);
  if (byte >= 0) pending_byte = byte;
  return key_other_sequence;
}

// The rest of "ESC [ ...": the Linux console's "ESC [ [ x" keys, or parameters ended by a
// final byte.
int decode_csi(RawMode& raw, int gap) {
  int byte = next_byte(raw, gap);
  if (byte == '[') {
    byte = next_byte(raw, gap);
    if (byte >= 'A' && byte <= 'E') return key_f1 + (byte - 'A') * 0x100;
    if (byte >= 0 && !is_final_byte(byte)) pending_byte = byte;
    return key_other_sequence;
  }
  // Parameters longer than this are no key of any keyboard; the sequence is read to its end
  // all the same so that its bytes do not turn into keys.
  constexpr size_t parameter_limit = 32;
  std::string parameters;
  while (is_parameter_byte(byte)) {
    if (parameters.size() < parameter_limit) parameters.push_back(static_cast<char>(byte));
    byte = next_byte(raw, gap);
  }
  if (!is_final_byte(byte)) {
    if (byte >= 0) pending_byte = byte;
    return key_other_sequence;
  }
  if (byte == '~') return key_of_tilde_number(parameters);
  return key_of_final_letter(byte);
}

int decode_key(RawMode& raw, bool wait) {
  int byte = byte_none;
  if (pending_byte >= 0 || wait) {
    byte = next_byte(raw, -1);
  } else {
    byte = next_byte(raw, 0);
    if (byte == byte_none) return 0;
  }
  if (byte == byte_end || byte == byte_none) return key_end_of_input;
  if (byte == 0) return key_nul;
  if (byte != key_escape) return byte;

  // From a terminal, a lone ESC is told from a sequence by time; from a pipe or a file the
  // bytes themselves decide.
  const int gap = raw.on_terminal() ? sequence_gap_ms : -1;
  const int next = next_byte(raw, gap);
  if (next == '[') return decode_csi(raw, gap);
  if (next == 'O') return decode_ss3(raw, gap);
  if (next >= 0) pending_byte = next;
  return key_escape;
}

}  // namespace

namespace {

// Whether the descriptor `fd` is a terminal. What standard input, output and error are does
// not change while the tool runs, and the listing asks for every name it shows: their answers
// are kept.
bool is_terminal(int fd) {
  if (fd < 0) return false;
  if (fd > 2) return isatty(fd) != 0;
  static std::atomic<int> known[3] = {-1, -1, -1};
  int answer = known[fd].load(std::memory_order_relaxed);
  if (answer < 0) {
    answer = isatty(fd) != 0 ? 1 : 0;
    known[fd].store(answer, std::memory_order_relaxed);
  }
  return answer == 1;
}

}  // namespace

StreamKind stream_kind(std::FILE* stream) {
  if (stream == nullptr || !is_terminal(fileno(stream))) return StreamKind::file_or_pipe;
  return locale_is_utf8() ? StreamKind::utf8_terminal : StreamKind::other_terminal;
}

bool stream_is_utf8_terminal(std::FILE* stream) {
  return stream_kind(stream) == StreamKind::utf8_terminal;
}

namespace {

// The error number of the first failed write to standard output and standard error that a
// flush of the suite saw; 0: none seen.
int output_errors[3] = {0, 0, 0};

// Writes out `stream`; on failure the error number is kept for it.
bool flush_and_keep(std::FILE* stream) {
  errno = 0;
  if (std::fflush(stream) == 0) return true;
  const int fd = fileno(stream);
  if (fd >= 1 && fd <= 2 && output_errors[fd] == 0) output_errors[fd] = errno != 0 ? errno : EIO;
  return false;
}

}  // namespace

void flush_all_output() {
  flush_and_keep(stdout);
  flush_and_keep(stderr);
  std::fflush(nullptr);
}

bool output_failed(std::FILE* stream, std::string& cause) {
  if (stream == nullptr || std::ferror(stream) == 0) return false;
  // A flush of the suite kept the cause; otherwise the failed write set the error number,
  // which a later call that failed may have changed: a zero says nothing.
  const int fd = fileno(stream);
  int error = fd >= 1 && fd <= 2 ? output_errors[fd] : 0;
  if (error == 0) error = errno != 0 ? errno : EIO;
  cause = std::strerror(error);
  return true;
}

bool flush_output(std::FILE* stream, std::string& cause) {
  if (stream == nullptr) return true;
  flush_and_keep(stream);
  return !output_failed(stream, cause);
}

namespace {

// The buffer of an output stream that is no terminal, and the fill at which it is written out.
constexpr size_t output_buffer_bytes = size_t{64} << 10;
constexpr size_t output_drain_bytes = output_buffer_bytes / 2;

}  // namespace

void enlarge_output_buffer(std::FILE* stream) {
  if (stream == nullptr || stream_is_terminal(stream)) return;
  std::setvbuf(stream, nullptr, _IOFBF, output_buffer_bytes);
}

bool drain_output(std::FILE* stream, std::string& cause) {
  if (output_failed(stream, cause)) return false;
  if (stream == nullptr || __fpending(stream) < output_drain_bytes) return true;
  return flush_output(stream, cause);
}

bool stream_is_terminal(std::FILE* stream) {
  return stream != nullptr && is_terminal(fileno(stream));
}

namespace {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The controlling terminal opened for writing, once per process and only when a question
// needs it; null when the process has none.
std::FILE* controlling_terminal() {
  static const std::unique_ptr<std::FILE, CloseFile> terminal([]() -> std::FILE* {
    const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "w");
    if (file == nullptr) {
      close(fd);
      return nullptr;
    }
    // Unbuffered as standard error is: a question is out before its key is awaited.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
  }());
  return terminal.get();
}

}  // namespace

std::FILE* question_stream(std::FILE* stream) {
  if (stream == nullptr || stream_is_terminal(stream)) return stream;
  if (stream_is_terminal(stderr)) return stderr;
  std::FILE* const terminal = controlling_terminal();
  return terminal != nullptr ? terminal : stream;
}

bool questions_elsewhere(std::FILE* stream) { return question_stream(stream) != stream; }

void set_key_input(int fd) {
  key_fd = fd;
  pending_byte = -1;
}

int read_console_key(bool wait) {
  RawMode raw(key_fd);
  return decode_key(raw, wait);
}

void erase_line(std::string_view bytes) {
  if (isatty(fileno(stderr)) != 0) {
    // A terminal's tab moves the cursor without erasing anything.
    std::fputs("\r\033[K", stderr);
  } else {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  }
}

void clear_terminal() {
  if (isatty(fileno(stderr)) == 0) return;
  std::fputs("\033[H\033[2J", stderr);
  std::fflush(stderr);
}

}  // namespace fcore
