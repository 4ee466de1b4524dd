// Selection tests: the attribute selection of walks, the date tests on a source entry and the
// pair tests between a source entry and its destination or dependency.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/options/option_table.h"
#include "core/select/file_entry.h"

namespace fcore {

// The 17 attribute letters in display order, and their bits.
constexpr const char* attribute_letter_text = "ACDEHIMNOPRSTVWXY";
enum AttributeLetterBit : uint32_t {
  letter_A = 0x00000020,
  letter_C = 0x00000100,
  letter_D = 0x00000010,
  letter_E = 0x00000200,
  letter_H = 0x00000002,
  letter_I = 0x40000000,
  letter_M = 0x00000400,
  letter_N = 0x80000000,
  letter_O = 0x00000800,
  letter_P = 0x00001000,
  letter_R = 0x00002000,
  letter_S = 0x00004000,
  letter_T = 0x00008000,
  letter_V = 0x00000008,
  letter_W = 0x00000001,
  letter_X = 0x00000040,
  letter_Y = 0x00000004
};

// Selection when ATTRIBS is off: letters N, R and A (every entry that is not a directory).
constexpr uint32_t default_select_mask = 0x80002020;
// A bare S: every attribute bit except the inverse letter I.
constexpr uint32_t all_attributes_mask = 0xBFFFFFFF;

// Attribute word of an entry; null means no entry is current.
uint32_t attribute_word(const FileEntry* entry);

// Bits of the upper-case letters in `text`; everything else is ignored.
uint32_t read_attribute_letters(std::string_view text);

// 17 characters: each table letter whose bit is in `word`, else a blank.
std::string attribute_letters(uint32_t word);

bool attributes_selected(uint32_t mask, uint32_t word);

// Whether the selection `mask` of a plain file (a hidden one with `hidden`) depends on what
// only its status tells: its read-only mark and whether it is empty.
bool plain_selection_reads_status(uint32_t mask, bool hidden);

// 0 when the entry passes OLD, DAY and YOUNGER; otherwise a negative reason.
int date_tests(const OptionSet& options, const FileEntry& entry);

// EXIST and AGE (with TIMEDIFF): 1 and 3 mean selected; 0, 2 and 4 not.
int pair_tests(const OptionSet& options, const FileEntry& source, const FileEntry* second);

}  // namespace fcore
