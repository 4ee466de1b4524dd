/*
 * Works out the user's base folders afresh on each call: an absolute environment variable wins,
 * else a default below the home, which itself falls back to the password database. An empty string
 * means no answer.
 */
#include "core/platform/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace fcore {

namespace {

// The value of an environment variable when it is an absolute path; empty otherwise (the
// base directory rules ignore a relative one).
std::string absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

std::string below_home(const char* relative) {
  std::string home = home_directory();
  if (home.empty()) return {};
  // A home of "/" gives "/.local/share", not "//.local/share".
  if (home.back() != '/') home += '/';
  return home + relative;
}

}  // namespace

uint32_t user_id() { return static_cast<uint32_t>(::getuid()); }

std::string home_directory() {
  std::string home = absolute_variable("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // The strings of `found` lie in `buffer`, so the path is copied out on return; an entry too
  // large for the buffer counts as no home.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

std::string data_home() {
  std::string place = absolute_variable("XDG_DATA_HOME");
  return place.empty() ? below_home(".local/share") : place;
}

std::string state_home() {
  std::string place = absolute_variable("XDG_STATE_HOME");
  return place.empty() ? below_home(".local/state") : place;
}

std::string current_directory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    // Only a too small buffer is retried, doubling from 4096 bytes to a last try at 1 MiB.
    if (errno != ERANGE || buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace fcore
