// Holds keys down for the script thread's view of the keyboard, as the
// dispatched key events leave it; every key is released at the end.
#pragma once

#include <atomic>
#include <initializer_list>

#include "Corvel/core/crTerminal.h"
#include "Corvel/os/osThread.h"

class HeldKey
{
public:
  explicit HeldKey(int32_t nKey) : HeldKey({nKey}) {}
  HeldKey(std::initializer_list<int32_t> keys) : m_Id(Corvel::OS::GetCurrentThreadId())
  {
    namespace T = Corvel::Terminal;
    T::SetScriptThreadIdSource(&m_Id);
    for (int32_t nKey : keys)
      T::QueueKeyboardEvent(T::KbdKeyDown, nKey, 0, 0);
    T::DispatchQueuedEvents();
  }
  ~HeldKey()
  {
    Corvel::Terminal::ClearKeysPressed();
    Corvel::Terminal::SetScriptThreadIdSource(nullptr);
  }
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;

private:
  std::atomic<uint32_t> m_Id;
};
