#ifndef PELLORIN_DATA_LOCALE_TEXT_H_
#define PELLORIN_DATA_LOCALE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "uni/bcd.h"

// Values as the user reads and types them: with the locale formats of the platform layer
// (platform/locale_formats.h). Parsers throw EConvertError "'<text>' is not a valid ...".
namespace pellorin {

// Shortest text that reads back as the same number: fixed notation for exponents from -5 to 14,
// otherwise "1.5E20" / "1E-7"; "NAN", "INF", "-INF". The locale's decimal separator.
std::string FloatToText(double value);
std::string ExtendedToText(long double value);
std::string BcdToText(const uni::TBcd& value);
// The short date format; the long time format; both with a blank between, the time left out at
// exactly midnight.
std::string DateToText(TDateTime value);
std::string TimeToText(TDateTime value);
std::string DateTimeToText(TDateTime value);

int32_t TextToInteger(std::string_view text);  // 32-bit, decimal or $/0x hexadecimal
int64_t TextToInt64(std::string_view text);
double TextToFloat(std::string_view text);     // the locale's decimal separator; INF, NAN
long double TextToExtended(std::string_view text);
uni::TBcd TextToBcd(std::string_view text);
bool TextToBool(std::string_view text);        // True/False in any letter case, or a number
// Dates and times in the locale's formats, also ISO 8601 ("2012-01-05 10:11:12").
TDateTime TextToDate(std::string_view text);
TDateTime TextToTime(std::string_view text);
TDateTime TextToDateTime(std::string_view text);

}  // namespace pellorin

#endif  // PELLORIN_DATA_LOCALE_TEXT_H_
