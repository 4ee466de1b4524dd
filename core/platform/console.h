// Console services of the platform: raw single-key reading on a terminal (restored on every
// way out), key bytes from a pipe, and what kind of stream an output stream is.
//
// Keys are read one byte per system call, so nothing beyond the key is taken from standard
// input: the programs the tools start share that input. Escape sequences of the terminal
// become the key codes of core/options/keys.h.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace fcore {

// What a stream is, for the showing of names on it.
enum class StreamKind {
  file_or_pipe,    // names pass as their exact bytes
  utf8_terminal,   // a terminal whose locale is UTF-8
  other_terminal   // a terminal whose locale is not UTF-8 (LANG=C, say)
};

// The kind of `stream`; standard output and standard error are asked once.
StreamKind stream_kind(std::FILE* stream);

// True when `stream` is a terminal whose locale is UTF-8.
bool stream_is_utf8_terminal(std::FILE* stream);

// Whether writing to `stream` has failed so far (at a write, or at an automatic flush of its
// buffer); then `cause` receives the system's text for the failure, as well as it is still
// known (the error number the failed write left, or that of an input/output error).
bool output_failed(std::FILE* stream, std::string& cause);

// Writes out every output stream, as the C library's flush of all streams does, keeping the
// cause of a failed write to standard output or standard error for `output_failed`. Code that
// writes out all streams calls this.
void flush_all_output();

// Writes out what `stream` holds; false, with the system's text in `cause`, when that or an
// earlier write to it failed.
bool flush_output(std::FILE* stream, std::string& cause);

// Gives `stream`, when it is no terminal, a buffer large enough that the tool itself writes it
// out (`drain_output`) before the C library has to: a failed write is then seen where its
// cause is known. Called before anything is written to the stream.
void enlarge_output_buffer(std::FILE* stream);

// Writes out what `stream` holds once it fills half of the buffer `enlarge_output_buffer`
// gave it. False, with the system's text in `cause`, when a write to it failed.
bool drain_output(std::FILE* stream, std::string& cause);

// True when `stream` is a terminal, whatever its locale; standard input, output and error
// are asked once.
bool stream_is_terminal(std::FILE* stream);

// Where a question meant for `stream` is written so that the person who answers it sees it:
// `stream` itself when it is a terminal; otherwise standard error when that is a terminal,
// else the controlling terminal when one opens; `stream` itself when no terminal is there at
// all (a pipeline without one, cron, a test's pipes).
std::FILE* question_stream(std::FILE* stream);

// True when a question meant for `stream` is written elsewhere (`question_stream`): `stream`
// then receives what the run writes there when it asks nothing.
bool questions_elsewhere(std::FILE* stream);

// Reads keys from descriptor `fd` from now on (standard input, 0, at start). A key that was
// half read from the previous descriptor is dropped.
void set_key_input(int fd);

// Reads one key. With `wait` false, returns 0 at once when no key is waiting. On a terminal
// the key is read in raw mode (no echo, no line buffering, signals kept), which is set only
// for the read and restored before this returns, or before the process ends by a signal.
// Ctrl-Z restores the terminal before the process stops; raw mode comes back when it
// continues.
// Returns the key code, or `key_end_of_input` when input has ended.
int read_console_key(bool wait);

// Writes the terminal's clear sequence to standard error when standard error is a terminal.
void clear_terminal();

// Erases the line on standard error: on a terminal with "\r" and the erase-to-end-of-line
// sequence; into a pipe or a file `bytes` go as they are.
void erase_line(std::string_view bytes);

}  // namespace fcore
