// Translation of bracketed texts ("[[ID][default][context]]") through the
// game's scripts, positional placeholders in translated texts ("%s1", "%d2",
// "%r3", "%%") and the bracketed date-time texts. Any thread may translate:
// the script translator installed by the script host takes the global game
// lock around its call.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace Corvel {

struct DateTime;

// One argument of a formatted text: an integer or a zero-terminated text; the
// placeholder that refers to it decides which of the two is used.
struct LocArg
{
  LocArg(int32_t n) : nValue(n) {}
  LocArg(const char* p) : pText(p) {}
  LocArg(const std::string& s) : pText(s.c_str()) {}
  int32_t nValue = 0;
  const char* pText = nullptr;
};

class ITranslationTable
{
public:
  virtual ~ITranslationTable() = default;
  // The translation of a bracketed text.
  virtual std::string Translate(const std::string& key) = 0;
  // An empty text stays empty without consulting the table.
  std::string Translate(const char* pText);
  // BuildArgs, then FormatText with this table.
  std::string FormatList(const char* pText, std::initializer_list<LocArg> args);
  template <class... A> std::string Format(const char* pText, const A&... args) { return FormatList(pText, {LocArg(args)...}); }
};

// The one implementation: asks the scripts' "TranslateText"; when the call
// fails the key comes back unchanged.
class CTranslationTable final : public ITranslationTable
{
public:
  using ITranslationTable::Translate;
  std::string Translate(const std::string& key) override;
};

namespace Loc {

// The call into the scripts: true with the script's text in out.
using ScriptTranslator = bool (*)(const char* pText, std::string& out);
// Installed by the script host once its state exists; null removes it.
void SetScriptTranslator(ScriptTranslator pfnTranslator);
// False when no translator is installed or the script call failed.
bool TranslateText(const char* pText, std::string& out);

// Replaces the process-wide table with a new CTranslationTable.
void CreateTranslationTable();
void DestroyTranslationTable();
// The process-wide table, or null.
ITranslationTable* GetTranslationTable();

// Empty, or "[[" before the first "][", that before the last "][" (at least
// two), that before the last "]]".
bool IsBracketed(const std::string& text);
// The process-wide table's translation without a bracket test (the text
// itself when there is no table).
std::string Translate(const char* pText);

// Characters consumed by a placeholder's index at pPos; nIndex gets the index
// and nDigits the number of digits read.
uint32_t ParseArgIndex(const char* pPos, uint32_t& uIndex, uint32_t& uDigits);
// Argument texts for the placeholders of the untranslated text: integers in
// "%d" form, texts copied; no arguments at all for a malformed placeholder.
// A placeholder beyond the arguments given (or of the other kind) gets "".
std::vector<std::string> BuildArgs(const char* pText, std::initializer_list<LocArg> args);
// Translates the text with the table and fills its placeholders.
std::string FormatText(ITranslationTable* pTable, const char* pText, const std::vector<std::string>& args);
std::string FormatTextArgs(const char* pText, const std::vector<std::string>& args);
// BuildArgs and FormatText with the process-wide table.
std::string FormatList(const char* pText, std::initializer_list<LocArg> args);
template <class... A> std::string Format(const char* pText, const A&... args) { return FormatList(pText, {LocArg(args)...}); }

struct DateTimeTexts
{
  std::string am, pm;
  std::string days[32];    // [0] empty
  std::string months[13];  // [0] empty
  std::string years[41];   // year - 2000
  std::string hours[24];
};
// The bracketed date-time texts, built before the main function runs.
const DateTimeTexts& InitDateTimeTable();
// The translated "day-month-year hour:minute:second am/pm" text; the year
// must lie in 2000-2040 (other years give an empty year text).
std::string FormatDateTime(const DateTime& time);

} // namespace Loc

} // namespace Corvel
