// The model part of the renderer at start-up and shutdown: buffer pools,
// caches, the packed files of the asset folders, precaching and the
// statistics lines in the log. Render thread, once the device exists.
#pragma once

#include "Vistra/device/vdDevice.h"

namespace Vistra {

// The engine's renderer start-up calls this. pMainFolder is the main asset
// folder ("" = root).
void StartGrannyAssets(vd3d::IDirect3DDevice9* pDevice, const char* pMainFolder);
// Releases what StartGrannyAssets made; before the device goes.
void StopGrannyAssets();
// Prints the statistics sender's lines on "Debug".
void LogGrannyStats();

} // namespace Vistra
