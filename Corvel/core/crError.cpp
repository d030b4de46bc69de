// Per-thread error texts: 32 slots claimed on a thread's first error.
#include "Corvel/core/crError.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Corvel/os/osThread.h"

namespace Corvel {

namespace Err {
// Keeps one error message per thread in a fixed table, so that failing code can return a category
// pointer and leave the details behind. SetError looks up the calling thread's slot, claims one on
// that thread's first error and formats into it; GetThreadErrorText looks up without claiming.
// Owner ids and the slot counter are atomic, but the texts have no lock: after start-up a text is
// written by its owning thread alone. ClearErrorSlots ignores that ownership, so it has to run
// before other threads exist.
const char InvalidFormat[] = "Invalid Format";
const char OutOfMemory[] = "Out Of Memory";
const char FileCorrupt[] = "File is corrupt";
const char InvalidParameter[] = "Invalid Parameter";
const char NotImplemented[] = "Not Implemented";
} // namespace Err

namespace {

constexpr unsigned kSlotCount = 32;
constexpr unsigned kTextSize = 2048;

struct ErrorSlot
{
  std::atomic<uint32_t> uThreadId{0};
  char text[kTextSize];
};

ErrorSlot s_Slots[kSlotCount];
// Slots handed out so far; may run past kSlotCount when threads keep asking.
std::atomic<uint32_t> s_uSlotsUsed{0};

ErrorSlot* FindSlot(uint32_t uThread)
{
  uint32_t uUsed = s_uSlotsUsed.load(std::memory_order_acquire);
  if (uUsed > kSlotCount)
    uUsed = kSlotCount;
  for (uint32_t i = 0; i < uUsed; ++i)
    if (s_Slots[i].uThreadId.load(std::memory_order_acquire) == uThread)
      return &s_Slots[i];
  return nullptr;
}

ErrorSlot* ClaimSlot(uint32_t uThread)
{
  if (s_uSlotsUsed.load(std::memory_order_relaxed) >= kSlotCount)
    return nullptr;
  // Reserve an index first, then publish the owner: a claim never hands one
  // slot to two threads.
  uint32_t uIndex = s_uSlotsUsed.fetch_add(1, std::memory_order_acq_rel);
  if (uIndex >= kSlotCount)
    return nullptr;
  s_Slots[uIndex].text[0] = 0;
  // The release store pairs with the acquire load in FindSlot, so a thread that matches this id
  // also sees the emptied text.
  s_Slots[uIndex].uThreadId.store(uThread, std::memory_order_release);
  return &s_Slots[uIndex];
}

} // namespace

ErrorCategory SetError(ErrorCategory pCategory, const char* pFormat, ...)
{
  uint32_t uThread = OS::GetCurrentThreadId();
  ErrorSlot* pSlot = FindSlot(uThread);
  if (!pSlot)
    pSlot = ClaimSlot(uThread);
  if (!pSlot)
    return pCategory;
  // "File is corrupt -> " is 19 characters, so the details start at text + 19 with 2029 bytes
  // left.
  int n = snprintf(pSlot->text, kTextSize, "%s -> ", pCategory ? pCategory : "(null)");
  if (n < 0 || unsigned(n) >= kTextSize)
    return pCategory;
  if (!pFormat) {
    snprintf(pSlot->text + n, kTextSize - unsigned(n), "%s", "no other information available");
  } else {
    va_list args;
    va_start(args, pFormat);
    vsnprintf(pSlot->text + n, kTextSize - unsigned(n), pFormat, args);
    va_end(args);
  }
  return pCategory;
}

const char* GetThreadErrorText()
{
  ErrorSlot* pSlot = FindSlot(OS::GetCurrentThreadId());
  return pSlot ? pSlot->text : nullptr;
}

void ClearErrorSlots()
{
  for (ErrorSlot& slot : s_Slots) {
    slot.uThreadId.store(0, std::memory_order_relaxed);
    slot.text[0] = 0;
  }
  s_uSlotsUsed.store(0, std::memory_order_release);
}

} // namespace Corvel
