#ifndef PELLORIN_PLATFORM_DATE_TIME_H_
#define PELLORIN_PLATFORM_DATE_TIME_H_

#include <string>
#include <string_view>

namespace pellorin {

// A date and time as a day number: whole days since 1899-12-30, the time of day as the fraction.
// For days before that date the integer part is negative and the fraction still counts forward
// from midnight (-1.25 is 1899-12-29 06:00).
using TDateTime = double;

struct TDateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Proleptic Gregorian calendar; no range checks beyond what the arithmetic needs.
TDateTime EncodeDateTime(const TDateTimeParts& parts);
TDateTimeParts DecodeDateTime(TDateTime value);
bool IsValidDate(int year, int month, int day);

// The current local date and time.
TDateTime Now();

// Renders a date-time picture: "yyyy" year, "yy" two-digit year, "mm"/"m" month, or minutes when
// they follow an hour token, "dd"/"d" day, "hh"/"h" hour (24-hour clock unless "am/pm" appears),
// "nn"/"n" minutes, "ss"/"s" seconds, "zzz"/"z" milliseconds, "am/pm"; text in single or double
// quotes is copied; every other character is copied as it stands.
std::string FormatDateTime(std::string_view picture, TDateTime value);

}  // namespace pellorin

#endif  // PELLORIN_PLATFORM_DATE_TIME_H_
