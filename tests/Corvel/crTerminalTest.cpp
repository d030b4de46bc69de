// Terminal events, targets, the window procedure and key names.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "Corvel/core/crTerminal.h"
#include "Corvel/os/osInput.h"
#include "Corvel/os/osThread.h"
#include "Corvel/os/osWindow.h"

namespace {

using namespace Corvel::Terminal;
using Corvel::OS::Window::Event;

// A target that logs every event by its script name and consumes the kinds
// it is told to.
struct LogTarget : Target
{
  std::string tag;
  bool bConsumeKeys = false, bConsumeMouse = false;
  // Shared by the targets of a test, so the log also shows the order in which they were called.
  std::vector<std::string>* pLog;
  std::vector<KeyboardEvent> keys;

  LogTarget(const char* pTag, std::vector<std::string>* pSharedLog) : tag(pTag), pLog(pSharedLog) {}
  int OnKeyboard(const KeyboardEvent& ev) override
  {
    keys.push_back(ev);
    pLog->push_back(tag + ":" + GetKeyboardKindName(ev.kind));
    // 0 consumes the event, 1 passes it on to the next target.
    return bConsumeKeys ? 0 : 1;
  }
  int OnMouse(const MouseEvent& ev) override
  {
    // The name depends on the delta too: both wheel directions are one kind and differ by sign.
    pLog->push_back(tag + ":" + GetMouseKindName(ev.kind, ev.delta) + ":" + std::to_string(ev.delta));
    return bConsumeMouse ? 0 : 1;
  }
  int OnSystem(const SystemEvent& ev) override
  {
    pLog->push_back(tag + ":" + GetSystemKindName(ev.kind) + ":" + std::to_string(ev.width) + "x" +
                    std::to_string(ev.height));
    return 1;
  }
};

Event MakeEvent(Event::Type type)
{
  Event ev;
  ev.type = type;
  return ev;
}

Event KeyEvent(Event::Type type, int32_t nKey, bool bRepeat)
{
  Event ev = MakeEvent(type);
  ev.key = nKey;
  // The character follows from the key code, as with 0x41 and 'A'; keys without a character get 0.
  ev.ch = Corvel::OS::Input::VirtualKeyChar(nKey);
  ev.repeat = bRepeat;
  return ev;
}

class TerminalTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The off-screen window gives the window procedure a fresh window state.
    if (!Corvel::RenderWindow::Init("TerminalTest", 800, 600, 0, 0))
      GTEST_SKIP() << "no window system";
    // Opening the window may queue events; they are drained here, before a target is added, so
    // that m_Log starts empty.
    DispatchQueuedEvents();
    m_ScriptThreadId = Corvel::OS::GetCurrentThreadId();
    // The terminal is given the address of this member, not its value, so TearDown has to withdraw
    // it before the fixture is destroyed.
    SetScriptThreadIdSource(&m_ScriptThreadId);
  }
  void TearDown() override
  {
    SetScriptThreadIdSource(nullptr);
    // Targets go before the last drain, so leftover events reach nobody.
    ClearTargets();
    DispatchQueuedEvents();
    Done();
  }

  std::atomic<uint32_t> m_ScriptThreadId{0xFFFFFFFF};
  std::vector<std::string> m_Log;
};

TEST_F(TerminalTest, FirstSizeIsSilentThenRestoredSizeRequestsAndSizes)
{
  LogTarget target("t", &m_Log);
  AddTarget(&target);
  Event size = MakeEvent(Event::Size);
  size.width = 1024;
  size.height = 768;
  // The first size is taken as the starting state and queues nothing.
  HandleWindowEvent(size);
  EXPECT_EQ(GetQueuedBytes(), 0u);

  size.width = 800;
  size.height = 600;
  HandleWindowEvent(size);
  DispatchQueuedEvents();
  // The request carries the new size; the SystemSize after it is sent with zeros.
  EXPECT_EQ(m_Log, (std::vector<std::string>{"t:SystemSizeRequest:800x600", "t:SystemSize:0x0"}));

  m_Log.clear();
  // Size type 1 reports the window as minimized, and 0 below restores it.
  size.sizeType = 1;
  HandleWindowEvent(size);
  SetVideoMode(800, 600, true);
  size.sizeType = 0;
  HandleWindowEvent(size);
  DispatchQueuedEvents();
  // Restored at the unchanged 800x600 after the full-screen switch, the window sends SystemSize
  // without a request.
  EXPECT_EQ(m_Log, (std::vector<std::string>{"t:SystemMinimize:0x0", "t:SystemSize:0x0"}));
  EXPECT_TRUE(IsFullScreen());
}

TEST_F(TerminalTest, ConsumingTargetHidesEventsAndCaptureTakesAllMouseEvents)
{
  LogTarget first("a", &m_Log), second("b", &m_Log), capture("c", &m_Log);
  // The first target consumes keys but not mouse events, so "b" misses the key and still sees the
  // move.
  first.bConsumeKeys = true;
  AddTarget(&first);
  AddTarget(&second);
  HandleWindowEvent(MakeEvent(Event::SetFocus));
  HandleWindowEvent(KeyEvent(Event::KeyDown, 0x41, false));
  Event move = MakeEvent(Event::MouseMove);
  move.x = 10;
  move.y = 20;
  HandleWindowEvent(move);
  DispatchQueuedEvents();
  EXPECT_EQ(m_Log, (std::vector<std::string>{"a:KbdKeyDown", "a:MouseMove:0", "b:MouseMove:0"}));
  EXPECT_EQ(GetMouseX(), 10);
  EXPECT_EQ(GetMouseY(), 20);

  m_Log.clear();
  // Capture concerns the mouse alone: the key still goes to "a", while the wheel events reach just
  // "c", which was never added as a target.
  SetMouseCapture(&capture);
  HandleWindowEvent(KeyEvent(Event::KeyUp, 0x41, false));
  Event wheel = MakeEvent(Event::Wheel);
  wheel.delta = 120;
  HandleWindowEvent(wheel);
  wheel.delta = -120;
  HandleWindowEvent(wheel);
  DispatchQueuedEvents();
  EXPECT_EQ(m_Log, (std::vector<std::string>{"a:KbdKeyUp", "c:MouseWheelForward:120", "c:MouseWheelBack:-120"}));
  // The captured target is a local, so the capture is given up before it is destroyed.
  SetMouseCapture(nullptr);
}

TEST_F(TerminalTest, DestroyedTargetLeavesTheList)
{
  LogTarget survivor("s", &m_Log);
  {
    LogTarget gone("g", &m_Log);
    // Added twice, around the survivor. Its destruction has to remove both entries, or the
    // dispatch below would call a destroyed object.
    AddTarget(&gone);
    AddTarget(&survivor);
    AddTarget(&gone);
  }
  HandleWindowEvent(KeyEvent(Event::KeyDown, 0x20, false));
  DispatchQueuedEvents();
  EXPECT_EQ(m_Log, (std::vector<std::string>{"s:KbdKeyDown"}));
}

// The game adds its targets before the scripts open the window, and a
// window opened again (a new video mode) must not lose them either.
TEST_F(TerminalTest, AWindowOpenedAgainKeepsTheTargets)
{
  LogTarget target("t", &m_Log);
  AddTarget(&target);
  Done();
  ASSERT_TRUE(Corvel::RenderWindow::Init("TerminalTest", 640, 480, 0, 0));
  HandleWindowEvent(KeyEvent(Event::KeyDown, 0x20, false));
  DispatchQueuedEvents();
  // Looks for the key line alone, since opening the window again may log events of its own.
  EXPECT_NE(std::find(m_Log.begin(), m_Log.end(), "t:KbdKeyDown"), m_Log.end());
}

TEST_F(TerminalTest, KeysCarryCodeCharacterAndRepeatAndDeactivationClearsThem)
{
  LogTarget target("t", &m_Log);
  AddTarget(&target);
  Event active = MakeEvent(Event::Activate);
  active.active = true;
  HandleWindowEvent(active);
  HandleWindowEvent(KeyEvent(Event::KeyDown, 0x51, false));
  HandleWindowEvent(KeyEvent(Event::KeyDown, 0x51, true));
  Event ch = MakeEvent(Event::Char);
  ch.ch = 0xE9;
  HandleWindowEvent(ch);
  DispatchQueuedEvents();
  // Two key presses and one character; the activation goes to OnSystem and isn't counted here.
  ASSERT_EQ(target.keys.size(), 3u);
  EXPECT_EQ(target.keys[0].key, 0x51);
  EXPECT_EQ(target.keys[0].ch, 'Q');
  EXPECT_EQ(target.keys[0].repeat, 0);
  EXPECT_EQ(target.keys[1].repeat, 1);
  EXPECT_EQ(target.keys[2].kind, uint32_t(KbdChar));
  // A character event belongs to no key, so its key code is -1.
  EXPECT_EQ(target.keys[2].key, -1);
  EXPECT_EQ(target.keys[2].ch, 0xE9);
  EXPECT_TRUE(IsKeyDown(0x51));
  ClearKeysPressed();
  EXPECT_FALSE(IsKeyDown(0x51));
  // A repeat of a key still held marks it as down again after the clearing.
  HandleWindowEvent(KeyEvent(Event::KeyDown, 0x51, true));
  DispatchQueuedEvents();
  EXPECT_TRUE(IsKeyDown(0x51));

  // The active flag is left at its default, which stands for losing activation.
  Event inactive = MakeEvent(Event::Activate);
  HandleWindowEvent(inactive);
  HandleWindowEvent(inactive);  // an unchanged state queues nothing
  DispatchQueuedEvents();
  EXPECT_FALSE(IsKeyDown(0x51));
  EXPECT_FALSE(IsActive());
  EXPECT_EQ(m_Log.back(), "t:SystemInactivate:0x0");
  EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "t:SystemInactivate:0x0"), 1);
}

TEST_F(TerminalTest, ButtonsSetBitsAndDeactivationClearsThem)
{
  LogTarget target("t", &m_Log);
  AddTarget(&target);
  SetActive(true);
  Event down = MakeEvent(Event::ButtonDown);
  down.button = 1;
  HandleWindowEvent(down);
  // The button bits change as the event is handled, before the queue is dispatched.
  EXPECT_TRUE(IsRightButtonDown());
  down.button = 0;
  // A double click sets the button bit like a plain press, but is logged under a name of its own.
  down.doubleClick = true;
  HandleWindowEvent(down);
  EXPECT_TRUE(IsLeftButtonDown());
  SetActive(false);
  // Deactivation clears both bits without button-up events, as the log below shows.
  EXPECT_EQ(GetMouseButtons(), 0u);
  DispatchQueuedEvents();
  EXPECT_EQ(m_Log, (std::vector<std::string>{"t:SystemActivate:0x0", "t:RButtonDown:0", "t:LButtonDoubleClick:0",
                                             "t:SystemInactivate:0x0"}));
}

TEST_F(TerminalTest, RecordsArePackedAndDrainedOnce)
{
  QueueKeyboardEvent(KbdKeyDown, 0x41, 'A', 0);
  QueueMouseEvent(MousePos, 1, 2, 0);
  QueueSystemEvent(SystemSize, 0, 0);
  // A keyboard or system record takes 13 bytes and a mouse record 17, with no padding between
  // them: 43 in total.
  EXPECT_EQ(GetQueuedBytes(), 13u + 17u + 13u);
  DispatchQueuedEventsLocked();
  EXPECT_EQ(GetQueuedBytes(), 0u);
}

TEST_F(TerminalTest, QuitRequestEndsThePump)
{
  EXPECT_TRUE(ProcessMessages());
  RequestQuit();
  // The request is used up by the one call that returns false, so the next call pumps as usual.
  EXPECT_FALSE(ProcessMessages());
  EXPECT_TRUE(ProcessMessages());
  EXPECT_EQ(GetClientWidth(), 800);
  EXPECT_EQ(GetClientHeight(), 600);
}

TEST(TerminalKeys, ParseKeyAndNames)
{
  struct Case { const char* pName; int32_t nCode; };
  // Names match in any case, and "\" and "|" are one key. "+" and "numpad+" are different keys. An
  // empty, unknown or null name gives 0.
  const Case cases[] = {
      {"esc", 0x1B}, {"q", 0x51}, {"Q", 0x51}, {"NUMPAD+", 0x6B}, {"numpad+", 0x6B}, {"+", 0xBB},
      {"f24", 0x87}, {"F1", 0x70}, {"numpad7", 0x67}, {" ", 0x20}, {"\\", 0xDC}, {"|", 0xDC},
      {"\"", 0xDE}, {"lctrl", 0xA2}, {"7", 0x37}, {"", 0}, {"nosuchkey", 0}, {nullptr, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseKey(c.pName), c.nCode) << (c.pName ? c.pName : "(null)");
  EXPECT_EQ(GetKeyNameCount(), 183u);
  EXPECT_EQ(GetKeyNameTable().size(), 183u);
  // A code with several names lists them in one string, separated by commas.
  EXPECT_EQ(GetKeyName(0x0D), "RETURN,ENTER");
  EXPECT_EQ(GetKeyName(0x41), "a,A");
  EXPECT_EQ(GetKeyName(0x07), "");
}

TEST(TerminalWindow, PlacementFollowsTheEdgeFlags)
{
  const WindowRect work{0, 0, 1920, 1040};
  struct Case { uint32_t uFlags; int32_t nX, nY; };
  // Without flags the window is centred: (1920 - 800) / 2 = 560 and (1040 - 600) / 2 = 220. Bottom
  // gives 1040 - 600 = 440, right gives 1920 - 800 = 1120. Where opposite edges are both set, left
  // and top win.
  const Case cases[] = {
      {0, 560, 220}, {WindowLeft | WindowBottom, 0, 440}, {WindowTop | WindowRight, 1120, 0},
      {WindowTop | WindowBottom | WindowLeft | WindowRight, 0, 0},
  };
  for (const Case& c : cases) {
    WindowRect rect{0, 0, 800, 600};
    PlaceWindowRectIn(rect, work, c.uFlags);
    EXPECT_EQ(rect.left, c.nX) << c.uFlags;
    EXPECT_EQ(rect.top, c.nY) << c.uFlags;
    EXPECT_EQ(rect.right - rect.left, 800);
  }
  // Centring would put this window at -40, -80; it is held at 0 so that its top left corner stays
  // visible.
  WindowRect big{0, 0, 2000, 1200};
  PlaceWindowRectIn(big, work, 0);
  EXPECT_EQ(big.left, 0);
  EXPECT_EQ(big.top, 0);
}

TEST(TerminalInput, PhysicalKeysMapToVirtualKeys)
{
  using namespace Corvel::OS::Input;
  EXPECT_EQ(VirtualKeyFromUsage(0x04), 0x41);  // A
  EXPECT_EQ(VirtualKeyFromUsage(0x27), 0x30);  // 0
  EXPECT_EQ(VirtualKeyFromUsage(0x29), 0x1B);  // escape
  EXPECT_EQ(VirtualKeyFromUsage(0x33), 0xBA);  // semicolon
  EXPECT_EQ(VirtualKeyFromUsage(0x45), 0x7B);  // F12
  EXPECT_EQ(VirtualKeyFromUsage(0x57), 0x6B);  // keypad +
  EXPECT_EQ(VirtualKeyFromUsage(0x62), 0x60);  // keypad 0
  EXPECT_EQ(VirtualKeyFromUsage(0x73), 0x87);  // F24
  // Right shift maps to the general shift code, not to one for its side.
  EXPECT_EQ(VirtualKeyFromUsage(0xE5), 0x10);  // right shift
  EXPECT_EQ(VirtualKeyChar(0x41), 'A');
  EXPECT_EQ(VirtualKeyChar(0xDE), '\'');
  // 0x70 is F1, which types no character.
  EXPECT_EQ(VirtualKeyChar(0x70), 0);
}

} // namespace

// The desktop bus library that SDL loads on a real display keeps a buffer
// for the process's life.
extern "C" const char* __lsan_default_suppressions()
{
  // LeakSanitizer finds this hook by its C name, so it has to stand outside the unnamed
  // namespaces. The line hides leaks whose call stack passes through that library.
  return "leak:libdbus-1.so\n";
}

namespace {

// Input posted to the window system reaches the targets through the pump.
TEST_F(TerminalTest, PumpTranslatesWindowSystemInput)
{
  LogTarget target("t", &m_Log);
  // Pumps and drains until nothing more arrives; the target is added afterwards, so it logs none
  // of the events from opening the window.
  while (ProcessMessages() && GetQueuedBytes()) {
    DispatchQueuedEvents();
  }
  DispatchQueuedEvents();
  HandleWindowEvent(MakeEvent(Event::SetFocus));
  AddTarget(&target);
  namespace W = Corvel::OS::Window;
  // PostKey takes the physical key code (0x14 is Q), then whether it is down and whether it is a
  // repeat.
  ASSERT_TRUE(W::PostKey(0x14, true, false));   // Q
  ASSERT_TRUE(W::PostKey(0x14, true, true));
  // Two UTF-8 bytes have to arrive as the one character 0xE9.
  ASSERT_TRUE(W::PostText("\xC3\xA9"));          // é
  ASSERT_TRUE(W::PostKey(0x2A, true, false));   // backspace types a character too
  ASSERT_TRUE(W::PostKey(0x14, false, false));
  ASSERT_TRUE(W::PostMouseMove(5, 6));
  ASSERT_TRUE(W::PostMouseMove(7, 8));
  ASSERT_TRUE(ProcessMessages());
  DispatchQueuedEvents();
  std::vector<std::string> keys, mouse;
  // Sorted by kind, so the checks do not depend on how key and mouse lines mix; system lines are
  // left out.
  for (const std::string& line : m_Log) {
    if (line.find("Kbd") != std::string::npos)
      keys.push_back(line);
    else if (line.find("Mouse") != std::string::npos)
      mouse.push_back(line);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"t:KbdKeyDown", "t:KbdKeyDown", "t:KbdChar", "t:KbdKeyDown",
                                            "t:KbdChar", "t:KbdKeyUp"}));
  // Both moves are delivered, and a single MousePos closes them.
  EXPECT_EQ(mouse, (std::vector<std::string>{"t:MouseMove:0", "t:MouseMove:0", "t:MousePos:0"}));
  ASSERT_EQ(target.keys.size(), 6u);
  EXPECT_EQ(target.keys[0].key, 0x51);
  EXPECT_EQ(target.keys[0].ch, 'Q');
  EXPECT_EQ(target.keys[1].repeat, 1);
  EXPECT_EQ(target.keys[2].ch, 0xE9);
  // Backspace arrives twice: as key 0x08 and then as a character event with the same value.
  EXPECT_EQ(target.keys[3].key, 0x08);
  EXPECT_EQ(target.keys[4].ch, 0x08);
  EXPECT_EQ(GetMousePos().x, 7);
  EXPECT_EQ(GetMousePos().y, 8);
  // The key-up was pumped as well, so the polled key state is up again.
  EXPECT_FALSE(Corvel::OS::Input::IsVirtualKeyDown(0x51));
}

} // namespace

namespace {

// The pickers read the terminal's mouse record: moving the cursor from a
// script must reach it at once, display or not, in client pixels.
TEST_F(TerminalTest, SetCursorClientPosMovesTheMouseRecord)
{
  SetCursorClientPos(123, 45);
  // Read before the pump runs, so the record has to be set by the call itself and not by a later
  // motion event.
  EXPECT_EQ(GetMousePos().x, 123);
  EXPECT_EQ(GetMousePos().y, 45);
  ASSERT_TRUE(ProcessMessages());
  DispatchQueuedEvents();
  EXPECT_EQ(GetMousePos().x, 123) << "a warp's own motion event, if any, lands on the same point";
  EXPECT_EQ(GetMousePos().y, 45);
}

} // namespace
