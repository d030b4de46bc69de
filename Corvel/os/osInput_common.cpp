// Virtual-key state and the physical-key table, shared by every window back end.
#include "Corvel/os/osInput.h"

#include <atomic>

namespace Corvel::OS::Input {

namespace {

// Keeps the keyboard state in two tables of 256 atomic flags, indexed by virtual-key code: one for
// keys held down, one for toggled keys. The setters and queries work on single flags without a
// lock; a code outside 0..255 reads as false and is dropped on writing. Two stateless functions
// translate a USB HID usage into a virtual key and a virtual key into a character, and both answer
// 0 when there is no match.
std::atomic<uint8_t> s_KeyDown[256];
std::atomic<uint8_t> s_KeyToggled[256];

bool InRange(int32_t nKey)
{
  return nKey >= 0 && nKey < 256;
}

// USB HID keyboard usages 0x28..0x65 (after the letters and digits).
const uint8_t s_UsageKeys[] = {
    0x0D, 0x1B, 0x08, 0x09, 0x20, 0xBD, 0xBB, 0xDB, 0xDD, 0xDC,  // 0x28 return .. backslash
    0xDC, 0xBA, 0xDE, 0xC0, 0xBC, 0xBE, 0xBF, 0x14,              // 0x32 non-US # .. caps lock
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B,  // 0x3A F1..F12
    0x2C, 0x91, 0x13, 0x2D, 0x24, 0x21, 0x2E, 0x23, 0x22,        // 0x46 print .. page down
    0x27, 0x25, 0x28, 0x26, 0x90,                                // 0x4F arrows, num lock
    0x6F, 0x6A, 0x6D, 0x6B, 0x0D,                                // 0x54 keypad / * - + enter
    0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x60,  // 0x59 keypad 1..9, 0
    0x6E, 0xE2, 0x5D,                                            // 0x63 keypad ., non-US \, menu
};

} // namespace

bool IsVirtualKeyDown(int32_t nKey)
{
  // The range check comes first because the code is used as an array index. Relaxed order suffices
  // for single flags, but says nothing about the order of changes to different keys.
  return InRange(nKey) && s_KeyDown[nKey].load(std::memory_order_relaxed) != 0;
}

bool IsVirtualKeyToggled(int32_t nKey)
{
  return InRange(nKey) && s_KeyToggled[nKey].load(std::memory_order_relaxed) != 0;
}

void SetVirtualKeyDown(int32_t nKey, bool bDown)
{
  if (InRange(nKey))
    s_KeyDown[nKey].store(bDown ? 1 : 0, std::memory_order_relaxed);
}

void SetVirtualKeyToggled(int32_t nKey, bool bToggled)
{
  if (InRange(nKey))
    s_KeyToggled[nKey].store(bToggled ? 1 : 0, std::memory_order_relaxed);
}

void ReleaseAllVirtualKeys()
{
  // Toggled flags stay as they are. The keys are cleared one by one, so a concurrent reader can
  // still see some of them down.
  for (auto& key : s_KeyDown)
    key.store(0, std::memory_order_relaxed);
}

int32_t VirtualKeyFromUsage(uint32_t uUsage)
{
  if (uUsage >= 0x04 && uUsage <= 0x1D)
    return int32_t(0x41 + uUsage - 0x04);
  if (uUsage >= 0x1E && uUsage <= 0x26)
    return int32_t(0x31 + uUsage - 0x1E);
  // HID puts the digit 0 after 9, while virtual keys put it before 1, so it can't share the range
  // above.
  if (uUsage == 0x27)
    return 0x30;
  // The limit follows the table: 62 one-byte entries cover 0x28..0x65. Usage 0x4F reads entry 39,
  // which is 0x27.
  if (uUsage >= 0x28 && uUsage < 0x28 + sizeof(s_UsageKeys))
    return s_UsageKeys[uUsage - 0x28];
  if (uUsage >= 0x68 && uUsage <= 0x73)
    return int32_t(0x7C + uUsage - 0x68);  // F13..F24
  switch (uUsage) {
  case 0x74: return 0x2B;  // execute
  case 0x75: return 0x2F;  // help
  case 0x77: return 0x29;  // select
  // Left and right fold into one code here, unlike 0xE3 and 0xE7 below.
  case 0xE0: case 0xE4: return 0x11;  // control
  case 0xE1: case 0xE5: return 0x10;  // shift
  case 0xE2: case 0xE6: return 0x12;  // alt
  case 0xE3: return 0x5B;
  case 0xE7: return 0x5C;
  default: return 0;
  }
}

uint16_t VirtualKeyChar(int32_t nKey)
{
  // Letters come out in upper case, as shift isn't consulted: 0x41 gives 'A'.
  if ((nKey >= 0x30 && nKey <= 0x39) || (nKey >= 0x41 && nKey <= 0x5A))
    return uint16_t(nKey);
  if (nKey >= 0x60 && nKey <= 0x69)
    return uint16_t('0' + nKey - 0x60);
  switch (nKey) {
  case 0x08: case 0x09: case 0x0D: case 0x1B: case 0x20: return uint16_t(nKey);
  case 0x6A: return '*';
  case 0x6B: return '+';
  case 0x6D: return '-';
  case 0x6E: return '.';
  case 0x6F: return '/';
  case 0xBA: return ';';
  case 0xBB: return '=';
  case 0xBC: return ',';
  case 0xBD: return '-';
  case 0xBE: return '.';
  case 0xBF: return '/';
  case 0xC0: return '`';
  case 0xDB: return '[';
  case 0xDC: return '\\';
  case 0xDD: return ']';
  case 0xDE: return '\'';
  default: return 0;
  }
}

} // namespace Corvel::OS::Input
