// The user's own places: who runs the suite, the home and the folders the desktop's base
// directory rules give for data (the trash lives there) and for state (the journal of runs),
// and the current directory. Each is read from the environment when asked, so a test that
// points HOME or an XDG variable elsewhere is followed at once.
#pragma once

#include <cstdint>
#include <string>

namespace fcore {

// The numeric id of the user running the tool.
uint32_t user_id();

// The home directory: HOME when it is an absolute path, else the password database's entry;
// empty when neither gives one.
std::string home_directory();

// XDG_DATA_HOME when it is an absolute path, else "<home>/.local/share"; empty without a home.
std::string data_home();

// XDG_STATE_HOME when it is an absolute path, else "<home>/.local/state"; empty without a home.
std::string state_home();

// The current directory as an absolute path; empty when it cannot be read (removed, say).
std::string current_directory();

}  // namespace fcore
