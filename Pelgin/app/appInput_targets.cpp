// The game keyboard and the script terminal target.
#include "Pelgin/app/appInput.h"

#include "Corvel/core/crText.h"
#include "Pelgin/luaVars/luaVarsOther.h"

namespace Pelgin {

namespace {

// Decides for each terminal event whether it is consumed (0) or passed on to the next target (1).
// The game keyboard consumes one key combination itself. The script target filters events by kind,
// turns the kind into a name, calls the script handler and lets ConsumedBy read the answer. Window
// events share the mouse path, with the size in place of the position.
constexpr int32_t kTargetKeyAlt = 0x12;
constexpr int32_t kKeyF4 = 0x73;

// The one character of a UTF-16 unit as UTF-8 text (empty for 0).
std::string CharText(uint16_t uChar)
{
  const uint16_t units[2] = {uChar, 0};
  char text[8] = {};
  // A non-zero result means the conversion failed and gives empty text. One unit needs at most
  // three bytes, so the zeroed buffer keeps its terminator.
  if (Corvel::Utf16ToUtf8Buffer(units, 1, text, text + sizeof(text)))
    return std::string();
  return text;
}

// 0 (consumed) when the handler answered "break", 1 otherwise.
int ConsumedBy(bool bCalled, const std::string& result)
{
  // The comparison is exact: "Break" or a failed call passes the event on.
  return bCalled && result == "break" ? 0 : 1;
}

int CallTerminalHandler(const char* pFunction, const char* pEvent, int32_t nX, int32_t nY)
{
  std::string result;
  bool bCalled = CLuaTerminalTarget::CallMouseEvent("terminal", pFunction, pEvent, Corvel::Point(nX, nY), result);
  return ConsumedBy(bCalled, result);
}

} // namespace

int GameKeyboard::OnKeyboard(const Corvel::Terminal::KeyboardEvent& event)
{
  if (event.kind != Corvel::Terminal::KbdKeyDown || event.key != kKeyF4 || !Corvel::Terminal::IsKeyDown(kTargetKeyAlt))
    return 1;
  Corvel::Terminal::AllowAccessibilityShortcuts(true);
  return 0;
}

int CLuaTerminalTarget::OnKeyboard(const Corvel::Terminal::KeyboardEvent& event)
{
  if (event.kind > Corvel::Terminal::KbdKeyDown)
    return 1;
  std::string result;
  // The temporary from CharText lives until the whole call has ended, so its c_str stays valid for
  // the handler.
  bool bCalled = CallKbEvent(Corvel::Terminal::GetKeyboardKindName(event.kind), CharText(event.ch).c_str(),
                             event.key, event.repeat != 0, result);
  return ConsumedBy(bCalled, result);
}

int CLuaTerminalTarget::OnMouse(const Corvel::Terminal::MouseEvent& event)
{
  if (event.kind > Corvel::Terminal::MButtonDoubleClick)
    return 1;
  // Moves are dropped before any script runs while the variable is 0; the other mouse kinds are
  // unaffected.
  if (event.kind == Corvel::Terminal::MouseMove && Var::terminal::ReceiveMouseMove == 0)
    return 1;
  const char* pName = Corvel::Terminal::GetMouseKindName(event.kind, event.delta);
  return CallTerminalHandler("MouseEvent", pName, event.x, event.y);
}

int CLuaTerminalTarget::OnSystem(const Corvel::Terminal::SystemEvent& event)
{
  if (event.kind > Corvel::Terminal::SystemMinimize)
    return 1;
  const char* pName = Corvel::Terminal::GetSystemKindName(event.kind);
  // A size of 800 by 600 is handed over as the point (800, 600).
  return CallTerminalHandler("SysEvent", pName, event.width, event.height);
}

} // namespace Pelgin
