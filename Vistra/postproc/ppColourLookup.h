// The 16x16x16 colour lookup volume: each channel raised to its own exponent.
// Post-processing samples it as "#lut"; frame start refreshes it from the
// frame's grading exponents. Render thread only.
#pragma once

#include "Vistra/device/vdDirect3D.h"

namespace Vistra {

// The owner releases the volume before the device goes (Release).
class ColourLookup
{
public:
  static constexpr int kSide = 16;

  // False (and no volume) when the device refuses it.
  bool Create(vd3d::IDirect3DDevice9& device);
  void Release();
  vd3d::IDirect3DVolumeTexture9* Get() const { return m_pVolume; }
  // Rewrites the volume when the exponents differ from the last ones; true
  // when it was written. The fourth exponent only takes part in the test.
  bool Update(const float exponents[4]);

private:
  bool Fill(const float exponents[4]);

  vd3d::IDirect3DVolumeTexture9* m_pVolume = nullptr;
  float m_Last[4] = {0, 0, 0, 0};
};

// The engine's one lookup volume.
bool CreateColourLookup(vd3d::IDirect3DDevice9& device);
void UpdateColourLookup(const float exponents[4]);
vd3d::IDirect3DVolumeTexture9* GetColourLookup();
void ReleaseColourLookup();

} // namespace Vistra
