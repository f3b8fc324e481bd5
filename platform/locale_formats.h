#ifndef PELLORIN_PLATFORM_LOCALE_FORMATS_H_
#define PELLORIN_PLATFORM_LOCALE_FORMATS_H_

#include <string>

namespace pellorin {

// The formats with which dates, times and numbers are shown and parsed as text, in the pictures
// of FormatDateTime (platform/date_time.h).
struct TFormatSettings {
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongTimeFormat = "hh:nn:ss";
  char DateSeparator = '-';
  char TimeSeparator = ':';
  char DecimalSeparator = '.';
};

// The process-wide formats. Until InitLocaleFormats runs they are the ISO forms above.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);

// Takes the formats from the process locale (LC_TIME, LC_NUMERIC as the environment sets them);
// the C and POSIX locales keep the ISO forms. Called once at start-up.
void InitLocaleFormats();

// Turns a strftime date or time format ("%d.%m.%Y", "%H:%M:%S") into a picture ("dd.mm.yyyy",
// "hh:nn:ss"). Exposed for tests.
std::string PictureFromStrftime(const std::string& format);

}  // namespace pellorin

#endif  // PELLORIN_PLATFORM_LOCALE_FORMATS_H_
