/*
 * Defines the shared table that ties each option letter to its kind, flag bit and help texts, and
 * looks letters up in it. `option_lookup` hands out just kind and bit, while the help code reads
 * the texts straight from the rows. Both index by letter - 'A', so the position of a row, not its
 * `letter` field, decides which letter it serves.
 */
#include "core/options/option_table.h"

namespace fcore {

namespace {

// The parameter syntax of the four date options.
constexpr const char* date_syntax = "[dd.mm.[[yy]yy][,hh:mm[:ss]]";

// Further help lines of the date options. The two backspaces pull "yyyy" two columns to the
// left, so that the colons line up on the screen.
constexpr const char* date_help =
    "\tdd : day of month     (1..28,29,30,31)\n"
    "\tmm : month of year    (1..12)\n"
    "\tyy : year            (31..99)\n"
    "\t\b\byyyy : year          (1980..2037)\n"
    "\thh : hour of day      (0..23)\n"
    "\tmm : minute of hour   (0..59)\n"
    "\tss : second of minute (0..59)\n";

// The " -- " inside this text matters: `write_option_lines` searches for it and then leaves out
// the row's description.
constexpr const char* attribute_syntax = "[A|D|H|M|N|R|T|V|W|Y]* -- special file attributes";

// Printed verbatim on the option's own page, below the description; the tabs and trailing spaces
// form the two columns.
constexpr const char* attribute_help =
    "\tA : DOS ACCESSED \t\tR :     READABLE    \n"
    "\tD : DOS DIRECTORY\t\tT :     TRUNCATED   \n"
    "\tH : DOS HIDDEN   \t\tV : DOS VOLUME LABEL\n"
    "\tM :     MARKED   \t\tW :     WRITABLE    \n"
    "\tN : DOS NORMAL   \t\tY : DOS SYSTEM FILE \n"
    "\tI :     INVERSE : find files with attribute(s) not set.\n";

// A letter that is no option: kind 0, bit 0, empty texts.
constexpr OptionDef no_option(char letter) { return {letter, kind_none, 0, "", "", "", ""}; }

}  // namespace

// Rows must stay in alphabetical order without gaps: D is read at index 3, and unused letters hold
// their place through `no_option`. The size is fixed at 26, so a missing row would still compile,
// shift the letters after it and leave null texts at the end. Texts must be "" rather than null,
// because the help code reads their first character unchecked.
const OptionDef option_table[26] = {
    {'A', kind_switch, AGE, "", "AGE",
     "check, if destin/dependency younger than source/target. INVERSE: if not", ""},
    {'B', kind_switch, BREAK, "", "BREAK", "break, if an error occures", ""},
    {'C', kind_switch, CONFIRM, "", "CONFIRM", "confirm execution", ""},
    {'D', kind_date, DAY, date_syntax, "DAY",
     "execute, if source/target from given date, time is ignored. INVERSE: if not", date_help},
    {'E', kind_switch, EXIST, "", "EXIST",
     "execute, if destin/dependency existing. INVERSE: if not existing", ""},
    no_option('F'),
    no_option('G'),
    {'H', kind_switch, HELP, "", "HELP", "help with program and options", ""},
    {'I', kind_switch, OPTION_I, "", "", "", ""},
    {'J', kind_switch, JABBER, "", "JABBER", "show file time, file date and trailing statistics",
     ""},
    no_option('K'),
    {'L', kind_level, LEVEL, "<level>", "LEVEL", "set infolevel", ""},
    no_option('M'),
    no_option('N'),
    {'O', kind_date, OLD, date_syntax, "OLD",
     "execute, if source/target older than given date and time. INVERSE: if not", date_help},
    {'P', kind_switch, PRINTS, "", "PRINTS", "print listed files", ""},
    no_option('Q'),
    {'R', kind_switch, RECURSIVE, "", "RECURSIVE", "recursive descending into subdirectories", ""},
    {'S', kind_attribute_set, ATTRIBS, attribute_syntax, "ATTRIBS",
     "execute, if source/target attributes match, show file attributes", attribute_help},
    {'T', kind_switch, TALK, "", "TALK", "show file size and trailing statistics", ""},
    {'U', kind_number, USAGE, "[cluster_size]", "USAGE", "show disk usage of each file", ""},
    no_option('V'),
    no_option('W'),
    no_option('X'),
    {'Y', kind_date, YOUNGER, date_syntax, "YOUNGER",
     "execute, if source/target younger than given date and time. INVERSE: if not", date_help},
    {'Z', kind_date, TIMEDIFF, date_syntax, "TIMEDIFF",
     "time to add to source time when comparing source and destination time: INVERSE: subtract "
     "time",
     date_help},
};

OptionLookup option_lookup(char letter) {
  // Checked before indexing. Lower-case letters fail here too, so callers convert first: 'd' gives
  // kind 0 and bit 0, 'D' gives `kind_date` and 0x2.
  if (letter < 'A' || letter > 'Z') return {kind_none, 0};
  const OptionDef& row = option_table[letter - 'A'];
  // Unused letters need no special case, as their rows already hold kind 0 and bit 0, and a zero
  // bit tests as unset in any flag word.
  return {row.kind, row.bit};
}

}  // namespace fcore
