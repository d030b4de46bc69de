// The "DTM." variables behind streaming: read into the settings every frame,
// and the DtmSetting hook that asks the streaming manager for a rebuild.
#pragma once

namespace Vistra {

class CDynamicTextureManager;
struct DtmSettings;

// Copies the variables' values into the settings.
void LoadDtmSettings(DtmSettings& settings);
// Writes the count of active loads back into "DTM.NumActiveLoads" when it changed.
void StoreDtmActiveLoads(const DtmSettings& settings);
// The manager whose pool a change of a sizing variable rebuilds (null: none);
// installs the DtmSetting hook on first use.
void SetDtmHookTarget(CDynamicTextureManager* pDtm);

} // namespace Vistra
