// Terminal event queue, targets, input state and key names.
#include "Corvel/core/crTerminal.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

#include "Corvel/core/crTerminalInternal.h"
#include "Corvel/os/osInput.h"
#include "Corvel/os/osThread.h"

namespace Corvel::Terminal {

namespace {

// Carries input events from the thread that queues them to the targets and keeps the key and mouse
// state. Each event is packed into a byte vector as a type byte and a record of fixed size;
// DispatchQueuedEvents swaps that vector out and offers its records to the targets in order. The
// queue's lock is held only for short queue operations, while the recursive lock covers the target
// list, the capture and the running handlers. Key state follows the dispatched events, but mouse
// buttons and position are atomics set directly, so they can be ahead of events still queued.
enum : uint8_t { RecKeyboard = 0, RecMouse = 1, RecSystem = 2 };
// Sizes without the type byte, so a keyboard record takes 1 + 12 = 13 bytes in the queue. Mouse
// and system events are copied as whole structs and these sizes must match them: four and three
// 4-byte fields.
constexpr size_t kKeyboardSize = 12, kMouseSize = 16, kSystemSize = 12;

// Code holding lock may take queueLock, as a handler that queues an event does. Taking them the
// other way round could deadlock, so nothing may ask for lock while it holds queueLock.
struct TerminalState
{
  // Recursive because handlers run with it held and may themselves add or remove targets, set the
  // capture or dispatch an event.
  std::recursive_mutex lock;
  // The queue has a lock of its own: the main thread queues input while a
  // dispatch holds `lock` inside a handler (a script waiting for the render
  // side), and must never wait for it.
  std::mutex queueLock;
  std::vector<uint8_t> queue;   // packed records
  std::vector<Target*> targets; // insertion order; a target may appear twice
  Target* pCapture = nullptr;
  // Written only by the dispatching (script) thread.
  std::unordered_map<int32_t, bool> keyState;
};

TerminalState& State()
{
  static TerminalState* s_pState = ::new TerminalState();  // lives for the process
  return *s_pState;
}

std::atomic<uint32_t> s_uMouseButtons{0};
std::atomic<int32_t> s_nMouseX{0};
std::atomic<int32_t> s_nMouseY{0};
// Points to the id and doesn't copy it, so a later change of the id is seen. While it is null, no
// thread counts as the script thread.
std::atomic<const std::atomic<uint32_t>*> s_pScriptThreadId{nullptr};

void Append(uint8_t uType, const void* pRecord, size_t uSize)
{
  TerminalState& st = State();
  std::lock_guard<std::mutex> guard(st.queueLock);
  size_t uAt = st.queue.size();
  st.queue.resize(uAt + 1 + uSize);
  st.queue[uAt] = uType;
  // Records follow each other without padding, so their fields may be unaligned and are copied
  // with memcpy, not read through a cast pointer.
  memcpy(&st.queue[uAt + 1], pRecord, uSize);
}

// Walks the target list, reading its current end after each target: a
// handler may add or remove targets.
template <typename Event, typename Handler>
int WalkTargets(const Event& event, Handler handler)
{
  TerminalState& st = State();
  std::lock_guard<std::recursive_mutex> guard(st.lock);
  // An index stays usable when a handler makes the vector grow, where an iterator would dangle.
  for (size_t i = 0; i < st.targets.size(); ++i) {
    if ((st.targets[i]->*handler)(event) == 0)
      return 0;
  }
  return 1;
}

void DispatchRecord(TerminalState& st, const uint8_t* pRec)
{
  switch (pRec[0]) {
  case RecKeyboard: {
    KeyboardEvent ev;
    // The offsets are those of QueueKeyboardEvent plus one for the type byte: kind at 1, key at 5,
    // character at 9, repeat at 11. Both places must change together.
    memcpy(&ev.kind, pRec + 1, 4);
    memcpy(&ev.key, pRec + 5, 4);
    memcpy(&ev.ch, pRec + 9, 2);
    ev.repeat = pRec[11];
    DispatchKeyboard(ev);
    // The table changes after the handlers have run, so a handler that asks IsKeyDown about the
    // key of its own event still gets the earlier state.
    if (ev.kind == KbdKeyDown)
      st.keyState[ev.key] = true;
    else if (ev.kind == KbdKeyUp)
      st.keyState[ev.key] = false;
    break;
  }
  case RecMouse: {
    MouseEvent ev;
    memcpy(&ev, pRec + 1, kMouseSize);
    DispatchMouse(ev);
    break;
  }
  default: {
    SystemEvent ev;
    memcpy(&ev, pRec + 1, kSystemSize);
    // Emptied before the handlers see the event. With no entries left, IsKeyDown uses the live
    // keyboard state until new key events arrive, so a key released while the window was inactive
    // doesn't stay down.
    if (ev.kind == SystemInactivate)
      st.keyState.clear();
    DispatchSystem(ev);
    break;
  }
  }
}

size_t RecordSize(uint8_t uType)
{
  // Any type other than keyboard or mouse is measured as a system record, in step with the default
  // case of DispatchRecord.
  return 1 + (uType == RecKeyboard ? kKeyboardSize : uType == RecMouse ? kMouseSize : kSystemSize);
}

bool OnScriptThread()
{
  const std::atomic<uint32_t>* pId = s_pScriptThreadId.load(std::memory_order_acquire);
  return pId && pId->load(std::memory_order_relaxed) == OS::GetCurrentThreadId();
}

} // namespace

const char* GetKeyboardKindName(uint32_t uKind)
{
  static const char* const s_Names[] = {"KbdChar", "KbdKeyUp", "KbdKeyDown"};
  return uKind < 3 ? s_Names[uKind] : "";
}

const char* GetMouseKindName(uint32_t uKind, int32_t nDelta)
{
  // The empty third entry holds the place of the wheel, so that the index equals the event kind.
  static const char* const s_Names[] = {
      "MouseMove", "MousePos", "", "LButtonDown", "LButtonUp", "LButtonDoubleClick",
      "RButtonDown", "RButtonUp", "RButtonDoubleClick", "MButtonDown", "MButtonUp",
      "MButtonDoubleClick"};
  if (uKind == MouseWheel)
    return nDelta >= 1 ? "MouseWheelForward" : "MouseWheelBack";
  return uKind < 12 ? s_Names[uKind] : "";
}

const char* GetSystemKindName(uint32_t uKind)
{
  static const char* const s_Names[] = {"SystemSize", "SystemSizeRequest", "SystemActivate",
                                        "SystemInactivate", "SystemMinimize"};
  return uKind < 5 ? s_Names[uKind] : "";
}

Target::~Target()
{
  TerminalState& st = State();
  std::lock_guard<std::recursive_mutex> guard(st.lock);
  // Every occurrence goes: a dangling pointer must never stay in the list.
  std::erase(st.targets, this);
  if (st.pCapture == this)
    st.pCapture = nullptr;
}

int Target::OnKeyboard(const KeyboardEvent&) { return 1; }
int Target::OnMouse(const MouseEvent&) { return 1; }
int Target::OnSystem(const SystemEvent&) { return 1; }

void AddTarget(Target* pTarget)
{
  TerminalState& st = State();
  std::lock_guard<std::recursive_mutex> guard(st.lock);
  // The list stores the bare pointer and doesn't own the target. A target added twice is offered
  // each event twice and needs two RemoveTarget calls.
  st.targets.push_back(pTarget);
}

void RemoveTarget(Target* pTarget)
{
  TerminalState& st = State();
  std::lock_guard<std::recursive_mutex> guard(st.lock);
  for (auto it = st.targets.begin(); it != st.targets.end(); ++it) {
    if (*it == pTarget) {
      st.targets.erase(it);
      return;
    }
  }
}

void ClearTargets()
{
  TerminalState& st = State();
  std::lock_guard<std::recursive_mutex> guard(st.lock);
  st.targets.clear();
  st.pCapture = nullptr;
}

void SetMouseCapture(Target* pTarget)
{
  TerminalState& st = State();
  std::lock_guard<std::recursive_mutex> guard(st.lock);
  st.pCapture = pTarget;
}

void QueueKeyboardEvent(uint32_t uKind, int32_t nKey, uint16_t uChar, uint8_t uRepeat)
{
  // The fields fill bytes 0 to 10; clearing the record first gives the twelfth byte a defined
  // value.
  uint8_t rec[kKeyboardSize] = {};
  memcpy(rec, &uKind, 4);
  memcpy(rec + 4, &nKey, 4);
  memcpy(rec + 8, &uChar, 2);
  rec[10] = uRepeat;
  Append(RecKeyboard, rec, sizeof(rec));
}

void QueueMouseEvent(uint32_t uKind, int32_t nX, int32_t nY, int32_t nDelta)
{
  MouseEvent ev{uKind, nX, nY, nDelta};
  Append(RecMouse, &ev, kMouseSize);
}

void QueueSystemEvent(uint32_t uKind, int32_t nWidth, int32_t nHeight)
{
  SystemEvent ev{uKind, nWidth, nHeight};
  Append(RecSystem, &ev, kSystemSize);
}

size_t GetQueuedBytes()
{
  TerminalState& st = State();
  std::lock_guard<std::mutex> guard(st.queueLock);
  return st.queue.size();
}

// The records queued so far are taken out and dispatched; what is queued
// meanwhile, by the main thread or by a handler, waits for the next call.
void DispatchQueuedEvents()
{
  TerminalState& st = State();
  std::vector<uint8_t> records;
  {
    std::lock_guard<std::mutex> queued(st.queueLock);
    records.swap(st.queue);
  }
  std::lock_guard<std::recursive_mutex> guard(st.lock);
  // The type byte alone gives the distance to the next record: after a keyboard record at 0 the
  // next starts at 13. If RecordSize and the sizes given to Append differed, the walk would take
  // data for a type byte.
  for (size_t uAt = 0; uAt < records.size(); uAt += RecordSize(records[uAt]))
    DispatchRecord(st, &records[uAt]);
}

void DispatchQueuedEventsLocked()
{
  // The pump lock is taken before the terminal lock; code that needs both must keep this order.
  std::lock_guard<std::recursive_mutex> pump(Internal::PumpLock());
  DispatchQueuedEvents();
}

int DispatchKeyboard(const KeyboardEvent& event)
{
  return WalkTargets(event, &Target::OnKeyboard);
}

int DispatchMouse(const MouseEvent& event)
{
  TerminalState& st = State();
  std::lock_guard<std::recursive_mutex> guard(st.lock);
  // A capturing target's own result is returned and the list isn't asked, even when that target
  // lets the event pass.
  if (st.pCapture)
    return st.pCapture->OnMouse(event);
  return WalkTargets(event, &Target::OnMouse);
}

int DispatchSystem(const SystemEvent& event)
{
  return WalkTargets(event, &Target::OnSystem);
}

bool IsKeyDown(int32_t nKey)
{
  // The table is read here without the lock, which works because only the script thread changes
  // it. Other threads, and keys with no entry, get the live state.
  if (OnScriptThread()) {
    TerminalState& st = State();
    auto it = st.keyState.find(nKey);
    if (it != st.keyState.end())
      return it->second;
  }
  return OS::Input::IsVirtualKeyDown(nKey);
}

// The keys stay in the table as released: an absent key would be read from
// the live keyboard state instead.
void ClearKeysPressed()
{
  TerminalState& st = State();
  std::lock_guard<std::recursive_mutex> guard(st.lock);
  for (auto& [nKey, bDown] : st.keyState)
    bDown = false;
}

bool IsKeyToggled(int32_t nKey)
{
  return OS::Input::IsVirtualKeyToggled(nKey);
}

bool IsLeftButtonDown() { return (s_uMouseButtons.load() & 1) != 0; }
bool IsRightButtonDown() { return (s_uMouseButtons.load() & 2) != 0; }
bool IsMiddleButtonDown() { return (s_uMouseButtons.load() & 4) != 0; }
Point GetMousePos() { return Point(GetMouseX(), GetMouseY()); }
int32_t GetMouseX() { return s_nMouseX.load(std::memory_order_relaxed); }
int32_t GetMouseY() { return s_nMouseY.load(std::memory_order_relaxed); }
uint32_t GetMouseButtons() { return s_uMouseButtons.load(); }

void SetScriptThreadIdSource(const std::atomic<uint32_t>* pId)
{
  // Only the address is kept, so the id must outlive every later IsKeyDown call. The release store
  // pairs with the acquire load in OnScriptThread.
  s_pScriptThreadId.store(pId, std::memory_order_release);
}

namespace Internal {

std::recursive_mutex& PumpLock()
{
  static std::recursive_mutex* s_pLock = ::new std::recursive_mutex();
  return *s_pLock;
}

void SetMouseButtonBit(uint32_t uBit, bool bDown)
{
  // Atomic bit operations change one button and keep the others: with 1 set, pressing 2 gives 3,
  // and releasing 1 then leaves 2.
  if (bDown)
    s_uMouseButtons.fetch_or(uBit);
  else
    s_uMouseButtons.fetch_and(~uBit);
}

void ClearMouseButtons()
{
  s_uMouseButtons.store(0);
}

void SetMousePosition(int32_t nX, int32_t nY)
{
  s_nMouseX.store(nX, std::memory_order_relaxed);
  s_nMouseY.store(nY, std::memory_order_relaxed);
}

} // namespace Internal

} // namespace Corvel::Terminal
