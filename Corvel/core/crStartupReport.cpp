// The start-up report that opens every log.
#include <ctime>
#include <string>

#include "Corvel/core/crDebug.h"

namespace Corvel::Debug {

void PrintSystemInfo(const char* pExePath)
{
  time_t stamp = time_t(GetExeTimeStamp());
  char date[64] = "";
  tm local;
  if (localtime_r(&stamp, &local))
    strftime(date, sizeof(date), "%a %b %d %H:%M:%S %Y", &local);
  CR_PRINT(g_chDebug, "%s", "*** executable info\r\n");
  CR_PRINT(g_chDebug, "Name:          \t%s\r\n", pExePath);
  CR_PRINT(g_chDebug, "Timestamp:     \t%x\r\n", GetExeTimeStamp());
  CR_PRINT(g_chDebug, "Date:          \t%s\r\n", date);
  CR_PRINT(g_chDebug, "%s", "\r\n");
  CR_PRINT(g_chDebug, "%s", "\r\n");
}

} // namespace Corvel::Debug
