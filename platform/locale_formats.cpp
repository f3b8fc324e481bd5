/*
 * Holds the process-wide date, time and number formats and fills them from the environment's
 * locale. InitLocaleFormats translates the strftime formats of the C library into pictures, then
 * takes the separators from those pictures so that the two agree. The settings are one unlocked
 * static object, so they must not be replaced while another thread reads them.
 */
#include "platform/locale_formats.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace pellorin {
namespace {

TFormatSettings& Current() {
  static TFormatSettings settings;
  return settings;
}

// Returns the first character that is neither a token letter nor a space: "dd.mm.yyyy" with "ymd"
// gives '.'. The time call lists '/' among its letters because "am/pm" contains one.
char FirstSeparator(const std::string& picture, const char* letters, char fallback) {
  for (char c : picture) {
    if (std::strchr(letters, c) == nullptr && c != ' ') return c;
  }
  return fallback;
}

bool IsPlainLocale(const char* name) {
  return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
         std::strncmp(name, "C.", 2) == 0;
}

}  // namespace

const TFormatSettings& FormatSettings() { return Current(); }
void SetFormatSettings(const TFormatSettings& settings) { Current() = settings; }

std::string PictureFromStrftime(const std::string& format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    char c = format[++i];
    // E and O ask for alternative forms and are skipped, so "%Ey" becomes "yy".
    if ((c == 'E' || c == 'O') && i + 1 < format.size()) c = format[++i];
    switch (c) {
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += "mm"; break;
      case 'Y': out += "yyyy"; break;
      case 'y': out += "yy"; break;
      case 'H': case 'I': out += "hh"; break;
      case 'k': case 'l': out += "h"; break;
      case 'M': out += "nn"; break;
      case 'S': out += "ss"; break;
      case 'p': out += "am/pm"; break;
      case 'F': out += "yyyy-mm-dd"; break;
      case 'T': out += "hh:nn:ss"; break;
      case 'D': out += "mm/dd/yy"; break;
      case 'R': out += "hh:nn"; break;
      case 'r': out += "hh:nn:ss am/pm"; break;
      case '%': out += '%'; break;
      // Conversions without a picture token, such as the weekday name, are dropped, while the text
      // around them stays.
      default: break;
    }
  }
  return out;
}

void InitLocaleFormats() {
  std::setlocale(LC_ALL, "");
  TFormatSettings settings;
  // A null second argument queries the locale without changing it.
  if (!IsPlainLocale(std::setlocale(LC_TIME, nullptr))) {
    const std::string date = PictureFromStrftime(nl_langinfo(D_FMT));
    const std::string time = PictureFromStrftime(nl_langinfo(T_FMT));
    if (!date.empty()) settings.ShortDateFormat = date;
    if (!time.empty()) settings.LongTimeFormat = time;
    settings.DateSeparator = FirstSeparator(settings.ShortDateFormat, "ymd", '-');
    settings.TimeSeparator = FirstSeparator(settings.LongTimeFormat, "hnsam/p", ':');
  }
  if (!IsPlainLocale(std::setlocale(LC_NUMERIC, nullptr))) {
    const char* radix = nl_langinfo(RADIXCHAR);
    // DecimalSeparator is a single char, so a multibyte radix leaves '.' in place.
    if (radix != nullptr && std::strlen(radix) == 1) settings.DecimalSeparator = radix[0];
  }
  // Number parsing inside the program stays locale-independent; only these settings vary.
  std::setlocale(LC_NUMERIC, "C");
  Current() = settings;
}

}  // namespace pellorin
