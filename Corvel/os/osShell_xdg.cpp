// Addresses opened through xdg-open, started from an argument vector.
#include "Corvel/os/osShell.h"

#include <cstring>
#include <string>

#include "Corvel/os/osChildProcess.h"
#include "Corvel/os/osMessageBox.h"

namespace Corvel::OS {

namespace {

// Checks an address against a fixed list of schemes and, if it passes and a message box could be
// shown, hands it to xdg-open as a single element of an argument vector.
bool StartsWithNoCase(const char* pText, const char* pPrefix)
{
  for (; *pPrefix; ++pText, ++pPrefix) {
    char c = *pText >= 'A' && *pText <= 'Z' ? char(*pText - 'A' + 'a') : *pText;
    // A text shorter than the prefix stops here too, since its terminator matches no prefix
    // character.
    if (c != *pPrefix)
      return false;
  }
  return true;
}

} // namespace

bool IsOpenableAddress(const char* pAddress)
{
  if (!pAddress)
    return false;
  size_t uPrefix = 0;
  for (const char* pScheme : {"http://", "https://", "mailto:"}) {
    if (StartsWithNoCase(pAddress, pScheme))
      uPrefix = strlen(pScheme);
  }
  if (uPrefix == 0 || pAddress[uPrefix] == '\0')
    return false;
  for (const char* p = pAddress; *p; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f)
      return false;
  }
  return true;
}

bool OpenAddress(const char* pAddress)
{
  if (!IsOpenableAddress(pAddress) || !CanShowMessageBox())
    return false;
  ChildProcess opener;  // reaped in the background once it ends
  std::string errorText;
  return opener.Start({"xdg-open", pAddress}, nullptr, false, errorText);
}

} // namespace Corvel::OS
