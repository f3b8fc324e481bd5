/*
 * Turns calendar fields into a day number held as a double and back, reads the local clock into
 * that form and renders it as text. Both directions pass through a count of days from 1970-01-01,
 * shifted by kDelphiEpochFromUnix, with the time of day worked out in milliseconds. FormatDateTime
 * decodes its value once, then walks the picture. EncodeDateTime does not call IsValidDate, so
 * callers with unchecked fields must do so themselves.
 */
#include "platform/date_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace pellorin {
namespace {

// Days from 1970-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years run from March, which puts the leap day at the year's end, where it shifts no later
  // month. 1970-01-01 counts as year 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
  // 135080 - 719468 = 0.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years and keeps yoe within 0 to
  // 399: y = -1 gives era -1, yoe 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing by 365. The last term matters on an era's final day:
  // 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Reads month, so it must come after it: January and February belong to the next calendar year.
  year = static_cast<int>(y + (month <= 2));
}

constexpr long long kDelphiEpochFromUnix = 25569;  // 1970-01-01 as a day number
constexpr double kMsPerDay = 86400000.0;

std::string Pad(int value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

}  // namespace

bool IsValidDate(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

TDateTime EncodeDateTime(const TDateTimeParts& p) {
  const double days = static_cast<double>(DaysFromCivil(p.year, p.month, p.day) + kDelphiEpochFromUnix);
  const double time =
      ((p.hour * 60.0 + p.minute) * 60.0 + p.second) * 1000.0 + p.millisecond;
  const double fraction = time / kMsPerDay;
  // Below zero the fraction is subtracted, because its size holds the time: days -1 and fraction
  // 0.25 give -1.25, not -0.75.
  return days >= 0 ? days + fraction : days - fraction;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  TDateTimeParts p;
  double whole = std::trunc(value);
  // The stored fraction is inexact, so 7 ms may come back as 6.9999; truncating would lose a
  // millisecond.
  double ms = std::round(std::fabs(value - whole) * kMsPerDay);
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    whole += value >= 0 ? 1 : -1;
  }
  CivilFromDays(static_cast<long long>(whole) - kDelphiEpochFromUnix, p.year, p.month, p.day);
  auto total = static_cast<long long>(ms);
  p.millisecond = static_cast<int>(total % 1000);
  total /= 1000;
  p.second = static_cast<int>(total % 60);
  total /= 60;
  p.minute = static_cast<int>(total % 60);
  p.hour = static_cast<int>(total / 60);
  return p;
}

TDateTime Now() {
  const auto now = std::chrono::system_clock::now();
  // Seconds and milliseconds come from one clock reading, so they cannot disagree across a second
  // boundary.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  TDateTimeParts p;
  p.year = local.tm_year + 1900;
  p.month = local.tm_mon + 1;
  p.day = local.tm_mday;
  p.hour = local.tm_hour;
  p.minute = local.tm_min;
  p.second = local.tm_sec;
  p.millisecond = static_cast<int>(ms % 1000);
  return EncodeDateTime(p);
}

std::string FormatDateTime(std::string_view picture, TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  const bool twelveHour = picture.find("am/pm") != std::string_view::npos;
  std::string out;
  bool afterHour = false;
  for (size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    size_t run = 1;
    while (i + run < picture.size() && (picture[i + run] | 0x20) == lower && lower >= 'a' && lower <= 'z') ++run;
    if (c == '\'' || c == '"') {
      const size_t end = picture.find(c, i + 1);
      // A quote without its partner copies the rest of the picture.
      out += picture.substr(i + 1, (end == std::string_view::npos ? picture.size() : end) - i - 1);
      i = end == std::string_view::npos ? picture.size() : end + 1;
      continue;
    }
    // Tested before the switch, which would otherwise take the "m" for a month or minute.
    if (picture.substr(i, 5) == "am/pm") {
      out += p.hour < 12 ? "am" : "pm";
      i += 5;
      continue;
    }
    switch (lower) {
      case 'y':
        out += run >= 3 ? Pad(p.year, 4) : Pad(p.year % 100, 2);
        break;
      case 'm':
        if (afterHour) {
          out += run >= 2 ? Pad(p.minute, 2) : std::to_string(p.minute);
        } else {
          out += run >= 2 ? Pad(p.month, 2) : std::to_string(p.month);
        }
        break;
      case 'd':
        out += run >= 2 ? Pad(p.day, 2) : std::to_string(p.day);
        break;
      case 'h': {
        int hour = p.hour;
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
        out += run >= 2 ? Pad(hour, 2) : std::to_string(hour);
        break;
      }
      case 'n':
        out += run >= 2 ? Pad(p.minute, 2) : std::to_string(p.minute);
        break;
      case 's':
        out += run >= 2 ? Pad(p.second, 2) : std::to_string(p.second);
        break;
      case 'z':
        out += run >= 3 ? Pad(p.millisecond, 3) : std::to_string(p.millisecond);
        break;
      default:
        out.append(picture.substr(i, run));
        break;
    }
    // Separators leave the flag alone, so "mm" in "hh:mm" is minutes; another letter token clears
    // it, so "mm" in "hh:nn mm" is the month.
    if (lower >= 'a' && lower <= 'z') afterHour = lower == 'h';
    i += run;
  }
  return out;
}

}  // namespace pellorin
