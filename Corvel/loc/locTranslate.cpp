// Bracketed texts, placeholders and the process-wide translation table.
#include "Corvel/loc/locTranslate.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crText.h"

namespace Corvel {

namespace {

// Atomic because a translator may be installed or removed while other threads translate.
std::atomic<Loc::ScriptTranslator> s_pfnTranslator{nullptr};
std::unique_ptr<ITranslationTable> s_pTable;

bool IsDigit(char c)
{
  return c >= '0' && c <= '9';
}

enum class ArgKind { None, Int, Text };

// R and S build the same kind of argument; they differ only in FormatText, which translates S
// arguments before inserting them. The terminating zero gives None, so a lone '%' at the end
// counts as malformed.
ArgKind KindOf(char cLetter)
{
  switch (cLetter) {
  case 'D': case 'd': return ArgKind::Int;
  case 'R': case 'r': case 'S': case 's': return ArgKind::Text;
  default: return ArgKind::None;
  }
}

} // namespace

std::string ITranslationTable::Translate(const char* pText)
{
  if (!pText || !*pText)
    return std::string();
  return Translate(std::string(pText));
}

std::string ITranslationTable::FormatList(const char* pText, std::initializer_list<LocArg> args)
{
  return Loc::FormatText(this, pText, Loc::BuildArgs(pText, args));
}

std::string CTranslationTable::Translate(const std::string& key)
{
  std::string out;
  if (Loc::TranslateText(key.c_str(), out))
    return out;
  return key;
}

namespace Loc {

void SetScriptTranslator(ScriptTranslator pfnTranslator)
{
  s_pfnTranslator.store(pfnTranslator);
}

bool TranslateText(const char* pText, std::string& out)
{
  ScriptTranslator pfn = s_pfnTranslator.load();
  return pfn && pfn(pText ? pText : "", out);
}

void CreateTranslationTable()
{
  // The assignment destroys any previous table, so pointers obtained earlier from
  // GetTranslationTable must not be used afterwards.
  s_pTable = std::make_unique<CTranslationTable>();
}

void DestroyTranslationTable()
{
  s_pTable.reset();
}

ITranslationTable* GetTranslationTable()
{
  return s_pTable.get();
}

// For "[[A][b][c]]" the four positions are 0, 3, 6 and 9, so it passes. "[[A][b]]" has a single
// "][", which makes first and last equal, and fails.
bool IsBracketed(const std::string& text)
{
  if (text.empty())
    return true;
  size_t uOpen = text.find("[[");
  size_t uFirstMid = text.find("][");
  size_t uLastMid = text.rfind("][");
  size_t uClose = text.rfind("]]");
  if (uOpen == std::string::npos || uFirstMid == std::string::npos || uClose == std::string::npos)
    return false;
  return uOpen < uFirstMid && uFirstMid < uLastMid && uLastMid < uClose;
}

std::string Translate(const char* pText)
{
  if (!s_pTable)
    return pText ? pText : "";
  // Passing a std::string picks the virtual overload, so here even an empty text reaches the
  // table.
  return s_pTable->Translate(std::string(pText ? pText : ""));
}

uint32_t ParseArgIndex(const char* pPos, uint32_t& uIndex, uint32_t& uDigits)
{
  const char* p = pPos;
  uIndex = 0;
  uDigits = 0;
  if (*p == '~')
    ++p;
  for (;;) {
    // A '~' between digits is skipped: "~1~2" gives index 12 from two digits, with four characters
    // consumed. A '~' after the last digit is left in the text.
    if (*p == '~' && IsDigit(p[1]))
      ++p;
    if (!IsDigit(*p))
      break;
    uIndex = uIndex * 10 + uint32_t(*p - '0');
    ++uDigits;
    ++p;
  }
  return uint32_t(p - pPos);
}

// Walks the untranslated text to learn which kind each index wants, then converts the arguments by
// index. Since the results are stored by number, a translation may use its placeholders in another
// order.
std::vector<std::string> BuildArgs(const char* pText, std::initializer_list<LocArg> args)
{
  std::vector<ArgKind> kinds;
  for (const char* p = pText ? pText : ""; *p;) {
    if (*p++ != '%')
      continue;
    if (*p == '~')
      ++p;
    char cLetter = *p;
    if (cLetter == '%') {
      ++p;
      continue;
    }
    ArgKind kind = KindOf(cLetter);
    if (kind == ArgKind::None)
      return {};
    uint32_t uIndex = 0, uDigits = 0;
    p += 1 + ParseArgIndex(p + 1, uIndex, uDigits);
    if (uDigits == 0 || uIndex == 0)
      return {};
    // The list grows to the highest index seen. "%s3" alone gives three entries, of which the
    // first two stay None and yield empty texts.
    if (uIndex > kinds.size())
      kinds.resize(uIndex, ArgKind::None);
    // When an index appears twice, the later placeholder decides the kind.
    kinds[uIndex - 1] = kind;
  }
  std::vector<std::string> out(kinds.size());
  // Arguments without a placeholder are dropped.
  for (size_t i = 0; i < kinds.size() && i < args.size(); ++i) {
    const LocArg& arg = args.begin()[i];
    if (kinds[i] == ArgKind::Int)
      out[i] = Corvel::Format("%d", arg.nValue);
    else if (kinds[i] == ArgKind::Text && arg.pText)
      out[i] = arg.pText;
  }
  return out;
}

std::string FormatText(ITranslationTable* pTable, const char* pText, const std::vector<std::string>& args)
{
  std::string text = pText ? pText : "";
  if (!IsBracketed(text)) {
    CR_PRINT_ERROR(g_chLocCat, "Given non-bracketed text for translation\n");
    return "[[NOT_IN_BRACKETS][" + text + "][]]";
  }
  // The bracket test comes before translation because the translated text normally has no brackets
  // left. Without a table the bracketed text itself is filled in.
  const std::string translated = pTable ? pTable->Translate(text) : text;
  const char* pStart = translated.c_str();
  std::string result;
  for (const char* p = pStart; *p;) {
    if (*p != '%') {
      result += *p++;
      continue;
    }
    ++p;
    if (*p == '~')
      ++p;
    char cLetter = *p;
    if (cLetter == '%') {
      result += '%';
      ++p;
      continue;
    }
    ArgKind kind = KindOf(cLetter);
    // The position reported is half the offset just after the type letter.
    uint32_t uPos = uint32_t(p - pStart) + (cLetter ? 1 : 0);
    uint32_t uIndex = 0, uDigits = 0;
    if (kind != ArgKind::None)
      p += 1 + ParseArgIndex(p + 1, uIndex, uDigits);
    // A malformed placeholder discards everything built so far and returns only the message. For
    // "ab%x1" the offset after the letter is 4, so position 2 is reported.
    if (kind == ArgKind::None || uDigits == 0 || uIndex == 0)
      return Corvel::Format("Wrong formatting of text '%s' at pos %u!!!", translated.c_str(), uPos / 2);
    // A '~' directly before a placeholder is removed from the output: "x~%d1" with 5 gives "x5".
    // One that ends a previously inserted argument is removed as well.
    if (!result.empty() && result.back() == '~')
      result.pop_back();
    // S arguments go through the process-wide table, even when pTable is a different one. An index
    // beyond the arguments inserts nothing.
    if (uIndex <= args.size())
      result += (cLetter == 'S' || cLetter == 's') ? Translate(args[uIndex - 1].c_str()) : args[uIndex - 1];
  }
  return result;
}

std::string FormatTextArgs(const char* pText, const std::vector<std::string>& args)
{
  return FormatText(s_pTable.get(), pText, args);
}

std::string FormatList(const char* pText, std::initializer_list<LocArg> args)
{
  return FormatText(s_pTable.get(), pText, BuildArgs(pText, args));
}

} // namespace Loc

} // namespace Corvel
