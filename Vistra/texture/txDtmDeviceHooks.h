// Streaming's place in the device reset and the statistics list. The
// streaming manager itself is made lazily (the first switch-on, possibly from
// the script thread), so the texture manager keeps this small object instead:
// made with the device on the render thread, it forwards a device loss and
// the second restore pass to streaming while streaming is on, under the
// texture-manager lock.
#pragma once

#include "Corvel/core/crStats.h"
#include "Vistra/render/reRestorer.h"

namespace Vistra {

class TextureManager;

class DtmDeviceHooks final : public DeviceLostRestorer, public Corvel::StatsSender
{
public:
  static constexpr uint32_t kRestorePass = 0x2;
  static constexpr int32_t kStatsOrder = 1100;

  explicit DtmDeviceHooks(TextureManager& manager)
      : DeviceLostRestorer(kRestorePass), Corvel::StatsSender(kStatsOrder), m_Manager(manager)
  {
  }

  void OnDeviceLost() override;
  bool OnDeviceRestore(uint32_t uPass) override;
  // Streaming has no statistics text of its own.
  uint32_t PrintStats(float, uint32_t, int32_t, char*, uint32_t) override { return 0; }
  const char* GetName() override { return "DTM"; }

private:
  TextureManager& m_Manager;
};

} // namespace Vistra
