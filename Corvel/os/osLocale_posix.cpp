// The locale over the C library's locale objects: the user's locale from the
// environment, and the C.UTF-8 locale for character classes.
#include "Corvel/os/osLocale.h"

#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

namespace Corvel::OS {

namespace {

// Made once and kept for the process; null when the system has none.
locale_t ClassLocale()
{
  static locale_t s_Locale = [] {
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return loc ? loc : newlocale(LC_CTYPE_MASK, "", locale_t(0));
  }();
  return s_Locale;
}

} // namespace

std::string GetMonetaryThousandsSeparator()
{
  locale_t loc = newlocale(LC_MONETARY_MASK, "", locale_t(0));
  if (!loc)
    return std::string();
  const char* pSeparator = nl_langinfo_l(MON_THOUSANDS_SEP, loc);
  std::string separator = pSeparator ? pSeparator : "";
  freelocale(loc);
  return separator;
}

bool IsLetter(uint32_t uCharacter)
{
  locale_t loc = ClassLocale();
  return loc ? iswalpha_l(wint_t(uCharacter), loc) != 0 : iswalpha(wint_t(uCharacter)) != 0;
}

} // namespace Corvel::OS
