// The leading fields of a listing line, apart from the counting so that the counting does
// not carry the time and attribute texts along.
#include <cstdio>

#include "core/frame/number_text.h"
#include "core/frame/stats.h"
#include "core/options/charcase.h"
#include "core/platform/console.h"
#include "core/select/selection.h"
#include "core/services/datetime.h"

namespace fcore {

std::string listing_fields(const FileEntry& entry, uint32_t flags, const OptionSet& options) {
  std::string fields;
  if ((flags & (TALK | JABBER | USAGE)) == 0) return fields;
  if (flags & JABBER) {
    fields += format_file_time(entry.write_time);
    fields += ' ';
  }
  if (flags & TALK) {
    fields += (entry.attributes & attr_directory) ? "directory      " : format_count(entry.size, 15);
  }
  if ((flags & ATTRIBS) && (flags & TALK) && (flags & JABBER)) {
    fields += attribute_letters(attribute_word(&entry));
    fields += ' ';
  }
  if ((flags & USAGE) && options.cluster_size != 0) {
    // The cluster size is taken as the unsigned word the option stored.
    const uint64_t unit = static_cast<uint32_t>(options.cluster_size);
    uint64_t percent = 0;
    if (entry.size != 0) percent = 100 * entry.size / (((entry.size - 1) / unit + 1) * unit);
    char text[32];
    std::snprintf(text, sizeof text, "%3lu%% ", static_cast<unsigned long>(percent));
    fields += text;
  }
  return fields;
}

std::string shown_where_changed(std::string_view path, std::FILE* stream) {
  if (stream_kind(stream) == StreamKind::file_or_pipe) return {};
  return display_name(path, stream);
}

}  // namespace fcore
