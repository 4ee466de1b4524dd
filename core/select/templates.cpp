#include "core/select/templates.h"

#include "core/options/charcase.h"

namespace fcore {

namespace {

constexpr std::string_view whole_name_template = "*";

// Position of the first character of `source` at or after `from` that is the character
// `stop`, or the end of the source.
size_t find_stop(std::string_view source, size_t from, std::string_view stop) {
  for (size_t pos = from; pos < source.size();) {
    const size_t length = char_length(source, pos);
    if (source.substr(pos, length) == stop) return pos;
    pos += length;
  }
  return source.size();
}

}  // namespace

bool build_name(std::string_view source, std::string_view tmpl, size_t room, std::string& built) {
  built.clear();
  if (tmpl.empty()) tmpl = whole_name_template;
  if (room == 0) return false;
  const size_t capacity = room - 1;  // the last byte is the terminator's
  // Appends `text` when it fits; a character that must be written and does not fit fails
  // the whole build.
  auto write = [&](std::string_view text) {
    if (built.size() + text.size() > capacity) return false;
    built.append(text);
    return true;
  };

  size_t i = 0;  // position in the source
  size_t t = 0;  // position in the template
  while (t < tmpl.size()) {
    // A full name may only be followed by stars and hashes, and those only while they have
    // nothing left to write.
    if (built.size() >= capacity && tmpl.find_first_not_of("*#", t) != std::string_view::npos) {
      return false;
    }
    const char element = tmpl[t];
    if (element == '?') {
      if (!write(source.substr(i, char_length(source, i)))) return false;
      i += char_length(source, i);
      ++t;
    } else if (element == '~') {
      i += char_length(source, i);
      ++t;
    } else if (element == '*' || element == '#') {
      while (t < tmpl.size() && tmpl[t] == element) ++t;
      const bool keep_stop = t >= tmpl.size() || tmpl[t] != '~';
      if (!keep_stop) ++t;
      const std::string_view stop = tmpl.substr(t, char_length(tmpl, t));
      const size_t found = stop.empty() ? source.size() : find_stop(source, i, stop);
      if (element == '*' && !write(source.substr(i, found - i))) return false;
      i = found;
      // Without a stop in the source, the stop character stays for the next element.
      if (i < source.size() && !stop.empty()) {
        if (keep_stop && !write(stop)) return false;
        i += stop.size();
        t += stop.size();
      }
    } else {
      const size_t length = char_length(tmpl, t);
      if (!write(tmpl.substr(t, length))) return false;
      t += length;
    }
  }
  // The built name is one entry of the destination directory; "." and ".." would name the
  // directory itself or its parent, so they cannot be built.
  return built != "." && built != "..";
}

}  // namespace fcore
