// The script side of terminal input: keyboard, mouse and system events are
// handed to the handlers of the scripts' table "terminal". A handler's text
// result "break" tells the terminal that the event was consumed. Called with
// the global game lock held; the script stack is left as it was.
#pragma once

#include <cstdint>
#include <string>

#include "Corvel/core/crPoint.h"

namespace Pelgin {

class CLuaTerminalTarget
{
public:
  // terminal.KbEvent(event, character, key code, flag); true with the result
  // (as text) in out, which stays as it was when the result is no string or
  // number; false when the handler raised.
  static bool CallKbEvent(const char* pEvent, const char* pChar, int32_t nKey, bool bFlag, std::string& out);
  // pTable.pFunction(event, point) the same way ("MouseEvent", "SysEvent").
  static bool CallMouseEvent(const char* pTable, const char* pFunction, const char* pEvent,
                             const Corvel::Point& point, std::string& out);
};

} // namespace Pelgin
