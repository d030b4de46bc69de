// The registries a device reset walks: objects that own resources a reset
// destroys (restorers), and plain callbacks run before and after the hardware
// reset. Process-wide, in insertion order, render thread only (no lock).
#pragma once

#include <cstdint>
#include <list>

namespace Vistra {

class DeviceLostRestorer
{
public:
  // Restore-pass bits: 0x1 pass 1 (render targets), 0x2 pass 2 (effects).
  explicit DeviceLostRestorer(uint32_t uFlags);
  virtual ~DeviceLostRestorer();
  DeviceLostRestorer(const DeviceLostRestorer&) = delete;
  DeviceLostRestorer& operator=(const DeviceLostRestorer&) = delete;

  // Releases every device object a reset destroys.
  virtual void OnDeviceLost() = 0;
  // Re-creates them for pass 1 or 2; false reports a failure.
  virtual bool OnDeviceRestore(uint32_t uPass) = 0;

  uint32_t GetRestoreFlags() const { return m_uFlags; }
  // Removes every entry that points to the restorer.
  static void Unregister(DeviceLostRestorer* pRestorer);

private:
  uint32_t m_uFlags;
};

using LostCallback = void (*)();
using ResetCallback = bool (*)();

// The three lists. A restorer may be listed more than once.
std::list<DeviceLostRestorer*>& Restorers();
std::list<LostCallback>& LostCallbacks();
std::list<ResetCallback>& ResetCallbacks();

// Calls fn for each entry in list order; fn must not change the list.
template <class T, class Fn> void ForEachInList(const std::list<T>& list, Fn fn)
{
  for (const T& entry : list)
    fn(entry);
}
inline void CallOnDeviceLost(DeviceLostRestorer* pRestorer) { pRestorer->OnDeviceLost(); }

} // namespace Vistra
