// Points the user's home (HOME, and no XDG_DATA_HOME or XDG_STATE_HOME, so their defaults
// below it hold) into a scratch folder while a test runs, and puts the environment back after.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

#include "core/platform/trash.h"
#include "tests/support/scratch_dir.h"

namespace fcore {

class ScratchHome {
 public:
  explicit ScratchHome(const test_support::ScratchDir& dir) : home_(dir / "home") {
    dir.mkdir("home");
    for (Kept& kept : kept_) {
      if (const char* value = getenv(kept.name)) kept.value = value;
      unsetenv(kept.name);
    }
    setenv("HOME", home_.c_str(), 1);
    trash_forget();
  }
  ~ScratchHome() {
    for (const Kept& kept : kept_) {
      if (kept.value) {
        setenv(kept.name, kept.value->c_str(), 1);
      } else {
        unsetenv(kept.name);
      }
    }
    trash_forget();
  }
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

  const std::string& path() const { return home_; }

 private:
  struct Kept {
    const char* name;
    std::optional<std::string> value;
  };
  std::string home_;
  Kept kept_[4] = {{"HOME", {}}, {"XDG_DATA_HOME", {}}, {"XDG_STATE_HOME", {}},
                   {"FSUITE_JOURNAL", {}}};
};

}  // namespace fcore
