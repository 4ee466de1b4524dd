// Character case, characters and display forms. File names are UTF-8 on this system: a
// character is one well-formed UTF-8 sequence, and a byte that belongs to none is a character
// of its own. Letters compare without regard to case: ASCII as written, other well-formed
// characters by Unicode simple case mapping, and stray single bytes by the umlauts of two
// 8-bit code pages: the "OEM" page of the old PC console, code page 437 (0x81/0x84/0x94 <->
// 0x9A/0x8E/0x99), and the "ANSI" page, ISO 8859-1 (0xE4/0xF6/0xFC <-> 0xC4/0xD6/0xDC).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/platform/console.h"

namespace fcore {

// Code page sets: 1 = OEM letters, 2 = ANSI letters; 0 means the default set 1. Every caller
// in the suite passes `all_code_pages`.
constexpr unsigned all_code_pages = 7;

unsigned char upper_char(unsigned char ch, unsigned page_set);
unsigned char lower_char(unsigned char ch, unsigned page_set);
bool is_lower_letter(unsigned char ch, unsigned page_set);
bool is_upper_letter(unsigned char ch, unsigned page_set);

// The code page 437 byte of an ISO 8859-1 byte (nine characters change; all others stay).
unsigned char oem_char(unsigned char ch);

// Rewrites a path in place into its display form for the help banner: each run of letters
// starts with a capital and continues in lower case, letters after a dot are upper case until
// the next separator, and backslashes become slashes ("c:\tools\fmove.exe" -> "C:/Tools/Fmove.EXE").
void display_path(std::string& path);

// Names typed by the user may use "\" between directory levels; the suite writes "/".
// Replaces every backslash by a slash, in place.
void to_backslashes(std::string& text);

// Length in bytes of the character that starts at byte `pos` of `text`: the length of a
// well-formed UTF-8 sequence there, else 1; 0 when `pos` is at or past the end.
size_t char_length(std::string_view text, size_t pos);

// Number of characters in `text`.
size_t char_count(std::string_view text);

// Folded key of the character at `pos` (its length goes to *length when given): two characters
// are equal ignoring case exactly when their keys are equal. Stray bytes fold by the code page
// tables and never equal a well-formed character.
uint32_t fold_char(std::string_view text, size_t pos, size_t* length = nullptr);

// A name converted for showing on a stream of `kind`, so that a name can neither break a
// terminal's text nor drive it. On a terminal whose locale is UTF-8, well-formed UTF-8
// passes, a stray byte shows as its ISO 8859-1 character in UTF-8, and control characters
// (below 0x20, 0x7F, and the C1 controls U+0080 to U+009F, stray bytes 0x80 to 0x9F
// included) show as "?". On any other terminal every byte outside printable ASCII (0x20 to
// 0x7E) shows as "?". Into a file or a pipe the exact bytes pass.
std::string display_name(std::string_view name, StreamKind kind);
// The same for the stream the name is written to.
std::string display_name(std::string_view name, std::FILE* stream);

// printf-like formatting of texts that counts characters, not bytes, for field widths.
// Understands "%s", "%-Ns", "%Ns" and "%%"; each %s takes the next text (an empty text when
// the texts have run out). Everything else is copied unchanged.
std::string format_texts(std::string_view format, std::initializer_list<std::string_view> texts);

}  // namespace fcore
