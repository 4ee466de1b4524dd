#include "core/services/datetime.h"

#include <cstdio>
#include <ctime>

#include "core/platform/clock.h"

namespace fcore {

namespace {

constexpr int64_t seconds_per_day = 86400;

// A number of the date syntax is cut to this magnitude, so that every sum and product of the
// fields below stays far inside 64 bits.
constexpr int64_t largest_number = 2147483647;

constexpr const char* weekday_names[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};

constexpr const char* unconvertible_time = "<<,  1.01.1980,  0:00:00";

// The fields of a date and time text; a field is not given while it is negative.
struct TimeFields {
  int64_t second = -1;
  int64_t minute = -1;
  int64_t hour = -1;
  int64_t day = -1;    // day of month
  int64_t month = -1;  // 0 = January
  int64_t year = -1;   // counted from 1900; see `year_given`
  // A year written yyyy-mm-dd is the year itself, which may lie before 1900: this flag, not
  // the sign, tells whether the text gave one.
  bool year_given = false;
};

// The most digits a year may have: a longer one (year 20011 for 2001) is a slip, not a date.
constexpr int longest_year = 4;
// Two-digit years below this are years of the 2000s, the others of the 1900s.
constexpr int64_t first_year_of_1900s = 70;

// A cursor over the text of a date and time.
class DateText {
 public:
  explicit DateText(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }

  void skip_blanks() {
    while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }

  // Takes `ch` when it is the next character.
  bool take(char ch) {
    if (at_end() || text_[pos_] != ch) return false;
    ++pos_;
    return true;
  }

  // Takes the separator between date and time: "," or "_" (where a shell would swallow the
  // comma).
  bool take_time_separator() { return take(',') || take('_'); }

  // Whether a minus sign with a digit after it comes next.
  bool negative_number_follows() const {
    return pos_ + 1 < text_.size() && text_[pos_] == '-' && is_digit(text_[pos_ + 1]);
  }

  // Takes the separator between an ISO date and its time: "," "_" or "T".
  bool take_iso_time_separator() { return take_time_separator() || take('T'); }

  // Whether a digit comes next.
  bool digit_follows() const { return !at_end() && is_digit(text_[pos_]); }

  // Reads an optional minus sign and at least one decimal digit; takes nothing and returns
  // false when no digit follows. `digits` receives the number of digits written.
  bool number(int64_t& value) {
    int digits = 0;
    return number(value, digits);
  }
  bool number(int64_t& value, int& digits) {
    size_t at = pos_;
    const bool negative = at < text_.size() && text_[at] == '-';
    if (negative) ++at;
    if (at >= text_.size() || !is_digit(text_[at])) return false;
    int64_t magnitude = 0;
    const size_t first_digit = at;
    for (; at < text_.size() && is_digit(text_[at]); ++at) {
      magnitude = magnitude * 10 + (text_[at] - '0');
      if (magnitude > largest_number) magnitude = largest_number;
    }
    const size_t count = at - first_digit;
    digits = count > 99 ? 99 : static_cast<int>(count);
    pos_ = at;
    value = negative ? -magnitude : magnitude;
    return true;
  }

 private:
  static bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

  std::string_view text_;
  size_t pos_ = 0;
};

enum class ReadState { start, after_first_number, month, year, hour, minute, second };

// The year of a dd.mm.yy[yy] date: two digits or fewer are 20yy below 70 and 19yy from 70 on
// (no file time lies before 1970), more are the year itself from 1900 on and years after 1900
// below it. A negative year counts as not given.
void set_dotted_year(TimeFields& fields, int64_t value, int digits) {
  if (value < 0) return;
  if (digits <= 2) {
    fields.year = value < first_year_of_1900s ? value + 100 : value;
  } else {
    fields.year = value >= 1900 ? value - 1900 : value;
  }
  fields.year_given = true;
}

// Reads "mm-dd" of an ISO date whose year `year` and dash are read: one or two digits each, no
// sign, no blanks.
bool read_iso_date(DateText& in, int64_t year, TimeFields& fields) {
  int64_t month = 0;
  int64_t day = 0;
  int digits = 0;
  if (!in.digit_follows() || !in.number(month, digits) || digits > 2) return false;
  if (!in.take('-')) return false;
  if (!in.digit_follows() || !in.number(day, digits) || digits > 2) return false;
  fields.year = year - 1900;
  fields.year_given = true;
  fields.month = month - 1;
  fields.day = day;
  return true;
}

// Reads `text` into `fields`; false on a syntax error. Blanks may stand before every number
// and separator, except directly after the year.
bool read_fields(std::string_view text, TimeFields& fields) {
  DateText in(text);
  ReadState state = ReadState::start;
  int64_t first = 0;
  int64_t value = 0;
  for (;;) {
    in.skip_blanks();
    switch (state) {
      case ReadState::start: {
        int digits = 0;
        if (in.number(first, digits)) {
          // Four digits and a dash directly after them: yyyy-mm-dd.
          if (digits == longest_year && first >= 0 && in.take('-')) {
            if (!read_iso_date(in, first, fields)) return false;
            if (in.at_end()) return true;
            if (!in.take_iso_time_separator()) return false;
            state = ReadState::hour;
            break;
          }
          state = ReadState::after_first_number;
        } else if (in.at_end()) {
          return true;
        } else if (in.take_time_separator()) {
          state = ReadState::hour;
        } else {
          return false;
        }
        break;
      }

      case ReadState::after_first_number:
        if (in.take('.')) {
          fields.day = first;
          state = ReadState::month;
        } else if (in.take(':')) {
          fields.hour = first;
          state = ReadState::minute;
        } else {
          return false;
        }
        break;

      case ReadState::month:
        if (!in.number(value)) return false;
        in.skip_blanks();
        if (!in.take('.')) return false;
        fields.month = value - 1;
        state = ReadState::year;
        break;

      case ReadState::year: {
        if (in.at_end()) return true;
        if (in.take_time_separator()) {
          state = ReadState::hour;
          break;
        }
        int digits = 0;
        if (!in.number(value, digits) || digits > longest_year) return false;
        set_dotted_year(fields, value, digits);
        // No blanks here: the year is followed directly by the end, the separator, or a
        // negative number that is read as the hour.
        if (in.at_end()) return true;
        if (in.take_time_separator()) {
          state = ReadState::hour;
        } else if (in.negative_number_follows()) {
          in.number(fields.hour);
          in.skip_blanks();
          if (!in.take(':')) return false;
          state = ReadState::minute;
        } else {
          return false;
        }
        break;
      }

      case ReadState::hour:
        if (in.at_end()) return true;
        if (!in.number(value)) return false;
        in.skip_blanks();
        if (!in.take(':')) return false;
        fields.hour = value;
        state = ReadState::minute;
        break;

      case ReadState::minute:
        if (!in.number(fields.minute)) return false;
        in.skip_blanks();
        if (in.at_end()) return true;
        if (!in.take(':')) return false;
        state = ReadState::second;
        break;

      case ReadState::second:
        if (!in.number(fields.second)) return false;
        in.skip_blanks();
        // A further time may follow; any other text after the seconds is ignored.
        if (!in.take_time_separator()) return true;
        state = ReadState::hour;
        break;
    }
  }
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1970-01-01 to the first of `month` (1..12) of `year` in the Gregorian calendar.
int64_t days_to_month_start(int64_t year, int64_t month) {
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = floor_div(y, 400);
  const int64_t year_of_era = y - era * 400;
  const int64_t shifted_month = month > 2 ? month - 3 : month + 9;
  const int64_t day_of_year = (153 * shifted_month + 2) / 5;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The local date and time of `now`; the start of 1970 when the system cannot convert it.
std::tm local_fields(TimeValue now) {
  std::tm local{};
  if (!local_time(now, local)) {
    local = std::tm{};
    local.tm_mday = 1;
    local.tm_year = 70;
  }
  return local;
}

}  // namespace

TimeValue parse_date_time(std::string_view text, bool is_difference) {
  return parse_date_time(text, is_difference, current_time());
}

TimeValue parse_date_time(std::string_view text, bool is_difference, TimeValue now) {
  TimeFields fields;
  if (!read_fields(text, fields)) return 0;

  const std::tm local = local_fields(now);
  if (fields.second < 0) fields.second = local.tm_sec;
  if (fields.minute < 0) fields.minute = local.tm_min;
  if (fields.hour < 0) fields.hour = local.tm_hour;

  fields.minute += fields.second / 60;
  fields.second %= 60;
  fields.hour += fields.minute / 60;
  fields.minute %= 60;
  const int64_t carried_days = fields.hour / 24;
  fields.hour %= 24;
  const int64_t time_of_day = fields.hour * 3600 + fields.minute * 60 + fields.second;
  if (is_difference) return time_of_day;

  if (!fields.year_given) fields.year = local.tm_year;
  if (fields.month < 0) fields.month = local.tm_mon;
  // Days carried by the hours count from the day the text means, the current one when the
  // text names none (25:00 is one o'clock tomorrow).
  if (fields.day < 0) fields.day = local.tm_mday;
  fields.day += carried_days;

  fields.year += fields.month / 12;
  fields.month %= 12;
  // A day past the end of its month runs on into the following months, and day 0 is the last
  // day of the month before: both are plain day arithmetic from the first of the month.
  const int64_t days = days_to_month_start(1900 + fields.year, fields.month + 1) + fields.day - 1;
  // The fields are local time; they are counted as they stand, without a zone correction.
  return days * seconds_per_day + time_of_day;
}

std::string format_file_time(TimeValue value) {
  std::tm local{};
  if (!local_time(value, local) || local.tm_wday < 0 || local.tm_wday > 6) {
    return unconvertible_time;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s, %2d.%02d.%4lld, %2d:%02d:%02d",
                weekday_names[local.tm_wday], local.tm_mday, local.tm_mon + 1,
                static_cast<long long>(local.tm_year) + 1900, local.tm_hour, local.tm_min,
                local.tm_sec);
  return text;
}

}  // namespace fcore
