// The bracketed date-time texts and the translated date-time format.
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crText.h"
#include "Corvel/loc/locTranslate.h"

namespace Corvel::Loc {

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The texts built here are not translated yet; that happens when FormatDateTime inserts them
// through a %s placeholder.
std::string Bracket(int nId, const std::string& text, const char* pContext)
{
  return Corvel::Format("[[CORVEL_%d][%s][%s]]", nId, text.c_str(), pContext);
}

// The ids run without a gap from 1537 to 1646: days from 1539, months from 1570, years from 1582,
// hours from 1623. Resizing one range would shift the ids of those after it.
DateTimeTexts BuildTable()
{
  DateTimeTexts t;
  t.am = Bracket(1537, "am", "datetime_am");
  t.pm = Bracket(1538, "pm", "datetime_pm");
  for (int d = 1; d <= 31; ++d)
    t.days[d] = Bracket(1539 + d - 1, Corvel::Format("%02d", d), "datetime_day");
  for (int m = 1; m <= 12; ++m)
    t.months[m] = Bracket(1570 + m - 1, kMonths[m - 1], "datetime_month");
  for (int y = 0; y <= 40; ++y)
    t.years[y] = Bracket(1582 + y, Corvel::Format("%d", 2000 + y), "datetime_year");
  for (int h = 0; h < 24; ++h)
    t.hours[h] = Bracket(1623 + h, Corvel::Format("%02d", h), "datetime_hour");
  return t;
}

// Built by a static initialiser, before the main function runs.
[[maybe_unused]] const DateTimeTexts& s_Table = InitDateTimeTable();

const std::string& Pick(const std::string* pTexts, uint32_t uCount, uint32_t uIndex)
{
  static const std::string s_Empty;
  return uIndex < uCount ? pTexts[uIndex] : s_Empty;
}

} // namespace

const DateTimeTexts& InitDateTimeTable()
{
  // Being a function-local static, the table is built by whichever call comes first, so a static
  // initialiser elsewhere also gets it complete.
  static const DateTimeTexts s_Texts = BuildTable();
  return s_Texts;
}

std::string FormatDateTime(const DateTime& time)
{
  const DateTimeTexts& t = InitDateTimeTable();
  // Values outside the tables give empty texts rather than reading past them.
  const std::string& day = Pick(t.days, 32, time.day);
  const std::string& month = Pick(t.months, 13, time.month);
  // The unsigned subtraction wraps for years before 2000: 1999 becomes 4294967295, which fails the
  // bound in Pick and gives the empty text.
  const std::string& year = Pick(t.years, 41, uint32_t(time.year) - 2000u);
  const std::string& hour = Pick(t.hours, 24, time.hour);
  // Minutes and seconds carry no brackets, so the format takes them with %r, which inserts them
  // untranslated.
  std::string minute = Corvel::Format("%02d", time.minute);
  std::string second = Corvel::Format("%02d", time.second);
  const std::string& ampm = time.hour < 12 ? t.am : t.pm;
  return Format("[[CORVEL_1647][%s1-%s2-%s3 %s4:%r5:%r6 %s7][datetime_format]]", day, month, year, hour, minute,
                second, ampm);
}

} // namespace Corvel::Loc
