// The fixed texts of the interactive help, as the tests of the help and of the tools expect
// them on standard error.
#pragma once

#include <string>

namespace test_support {

// Under the option list, when the help starts and whenever it redraws the list.
inline const std::string help_first_prompt =
    "\nFor more information about a specific option type in the option letter, or\n"
    "press [ESC] to quit, [F1] = program information, [F2] = option information,\n"
    "[F3] = source/target file name syntax, [F4] = destin/depend file name syntax: ";

// After an option page or a run of general texts.
inline const std::string help_short_prompt =
    "\nType an option letter or press         [ESC] = quit,\n"
    "[F1] = program information,            [F2]  = option information,\n"
    "[F3] = source/target file name syntax, [F4]  = destin/depend file name syntax: ";

// Before each page of the general texts, and what wipes it once a key has answered it.
inline const std::string help_pager_prompt =
    "\n[ENTER] and [SPACE] continue, any other key returns to main menu: ";
inline const std::string help_pager_eraser = "\r\t\t\t\t\t\t\t\t\t       \r";

}  // namespace test_support
