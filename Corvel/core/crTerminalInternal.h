// State shared by the terminal's event queue and its main window; not for
// use outside the terminal.
#pragma once

#include <cstdint>
#include <mutex>

namespace Corvel::Terminal::Internal {

// Held by every pump pass and by DispatchQueuedEventsLocked.
std::recursive_mutex& PumpLock();
void SetMouseButtonBit(uint32_t uBit, bool bDown);
void ClearMouseButtons();
void SetMousePosition(int32_t nX, int32_t nY);

} // namespace Corvel::Terminal::Internal
