// The built-in mode list.
#include "Vistra/device/vdConfig.h"

namespace Vistra::vd3d {

// Gives a copy of the configured modes, or four 60 Hz X8R8G8B8 modes when none are configured.
std::vector<D3DDISPLAYMODE> ModesOf(const DeviceConfig& config)
{
  if (!config.modes.empty())
    return config.modes;
  return {{1280, 720, 60, D3DFMT_X8R8G8B8},
          {1280, 800, 60, D3DFMT_X8R8G8B8},
          {1024, 768, 60, D3DFMT_X8R8G8B8},
          {800, 600, 60, D3DFMT_X8R8G8B8}};
}

} // namespace Vistra::vd3d
