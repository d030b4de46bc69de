// The fatal-error box that ends the process.
#include "Pelgin/app/appApp.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/core/crText.h"
#include "Corvel/loc/locTranslate.h"
#include "Corvel/mem/memAlloc.h"

namespace Pelgin {

namespace {

constexpr size_t kMaxPath = 1024;
constexpr size_t kMaxBoxText = 2048;

// "[[EMPTY][XXXXXXXX:LLLL][]]": the hash of the lower-cased file name (from
// its last separator on) and the line, both in hex.
std::string ErrorCode(const char* pFile, uint32_t uLine)
{
  std::string path = Corvel::ToLower(std::string(pFile ? pFile : "").substr(0, kMaxPath).c_str());
  size_t uCut = path.find_last_of("\\/");
  std::string name = uCut == std::string::npos ? path : path.substr(uCut);
  // Codes match those of builds whose paths use backslashes.
  if (!name.empty() && name[0] == '/')
    name[0] = '\\';
  uint32_t uHash = Corvel::SuperFastHash(name.data(), uint32_t(name.size()));
  return Corvel::Format("[[EMPTY][%08X:%04X][]]", uHash, uLine);
}

} // namespace

void BuildFatalErrorTexts(const char* pMessage, const char* pFile, uint32_t uLine, std::string& body,
                          std::string& caption)
{
  if (pMessage && Corvel::Loc::IsBracketed(pMessage))
    body = Corvel::Loc::Translate(pMessage);
  else
    body = Corvel::Loc::Format(
        "[[PELGIN_UNSPEC_ERROR][Unspecified error occurred (code %s1). The game will now close.][Error Message]]",
        ErrorCode(pFile, uLine).c_str());
  caption = Corvel::Loc::Translate("[[PELGIN_CRITICAL_ERROR][Critical Error][Error Message]]");
  body.resize(std::min(body.size(), kMaxBoxText));
  caption.resize(std::min(caption.size(), kMaxBoxText));
}

void ReportStartFailure(const char* pFormat, ...)
{
  char text[2048];
  va_list args;
  va_start(args, pFormat);
  vsnprintf(text, sizeof(text), pFormat, args);
  va_end(args);
  std::string title = Corvel::GetAppKeyName();
  std::fprintf(stderr, "%s: %s\n", title.empty() ? "Verdano" : title.c_str(), text);
  std::fflush(stderr);
  // The log only: the standard error stream has the line already.
  CR_PRINT_ERROR(Corvel::g_chCore, "Start-up failed: %s", text);
}

void ShowFatalError(const char* pMessage, const char* pFile, uint32_t uLine)
{
  std::string body, caption;
  BuildFatalErrorTexts(pMessage, pFile, uLine, body, caption);
  Corvel::MessageBoxF(caption.c_str(), "%s", body.c_str());
  Corvel::Debug::Done();
  if (Corvel::GlobalAllocator) {
    Corvel::GlobalAllocator->EndLeakCheck();
    Corvel::GlobalAllocator->DisableReports();
  }
  // Other threads may still run: no exit handlers, no static destructors.
  std::_Exit(-1);
}

} // namespace Pelgin
