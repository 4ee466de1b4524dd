#include "core/platform/real_location.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/platform/system_path.h"

namespace fcore {

namespace {

// The system's resolution of an existing path; empty when it fails.
std::string resolved(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> text(realpath(path.c_str(), nullptr),
                                                         &std::free);
  return text ? std::string(text.get()) : std::string();
}

}  // namespace

std::string real_location(std::string_view path) {
  std::string existing = system_path(path);
  // Names that do not exist yet, innermost first.
  std::vector<std::string> missing;
  std::string base;
  for (;;) {
    while (existing.size() > 1 && existing.back() == '/') existing.pop_back();
    base = resolved(existing);
    if (!base.empty()) break;
    if (existing == "/") return {};
    const size_t slash = existing.rfind('/');
    if (slash == std::string::npos) {
      if (existing == ".") return {};
      missing.push_back(existing);
      existing.assign(1, '.');  // not a literal: g++ 12 warns falsely of overlap
    } else {
      missing.push_back(existing.substr(slash + 1));
      existing.resize(slash == 0 ? 1 : slash);
    }
  }

  for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
    if (name->empty() || *name == ".") continue;
    if (*name == "..") {
      const size_t slash = base.rfind('/');
      base.resize(slash == 0 ? 1 : slash);
      continue;
    }
    if (base.back() != '/') base.push_back('/');
    base += *name;
  }
  return base;
}

}  // namespace fcore
