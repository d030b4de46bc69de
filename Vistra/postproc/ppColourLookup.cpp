// Filling the colour lookup volume.
#include "Vistra/postproc/ppColourLookup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vistra {

using namespace vd3d;

namespace {

ColourLookup g_Lookup;

// One channel byte: 255 * min(1, f^e), rounded.
uint32_t LookupChannel(float f, float e)
{
  return uint32_t(255.0f * std::min(1.0f, std::pow(f, e)) + 0.5f);
}

} // namespace

bool ColourLookup::Create(IDirect3DDevice9& device)
{
  Release();
  if (device.CreateVolumeTexture(kSide, kSide, kSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pVolume, nullptr) !=
      S_OK)
    m_pVolume = nullptr;
  // Until the first frame's exponents arrive the volume passes colours through.
  // A new volume (after a device reset) forgets the exponents the old one held,
  // so the next frame's fill it again even when they did not change.
  std::fill(m_Last, m_Last + 4, 0.0f);
  const float identity[4] = {1, 1, 1, 1};
  return m_pVolume != nullptr && Fill(identity);
}

void ColourLookup::Release()
{
  if (m_pVolume)
    m_pVolume->Release();
  m_pVolume = nullptr;
}

bool ColourLookup::Update(const float p[4])
{
  if (std::equal(p, p + 4, m_Last))
    return false;
  std::copy(p, p + 4, m_Last);
  return Fill(p);
}

bool ColourLookup::Fill(const float p[4])
{
  D3DLOCKED_BOX box;
  if (!m_pVolume || m_pVolume->LockBox(0, &box, nullptr, 0) != S_OK)
    return false;
  // Coordinates step by a fifteenth from 0, as the sampler's texel centres
  // sit at the ends of the 0..1 range.
  float fz = 0;
  for (int k = 0; k < kSide; ++k, fz += 0.0666667f) {
    float fy = 0;
    for (int j = 0; j < kSide; ++j, fy += 0.0666667f) {
      auto* pRow = static_cast<uint8_t*>(box.pBits) + size_t(k) * box.SlicePitch + size_t(j) * box.RowPitch;
      float fx = 0;
      for (int i = 0; i < kSide; ++i, fx += 0.0666667f) {
        uint32_t v = LookupChannel(fx, p[0]) << 16 | LookupChannel(fy, p[1]) << 8 | LookupChannel(fz, p[2]);
        std::memcpy(pRow + size_t(i) * 4, &v, 4);
      }
    }
  }
  m_pVolume->UnlockBox(0);
  return true;
}

bool CreateColourLookup(IDirect3DDevice9& device) { return g_Lookup.Create(device); }
void UpdateColourLookup(const float exponents[4]) { g_Lookup.Update(exponents); }
IDirect3DVolumeTexture9* GetColourLookup() { return g_Lookup.Get(); }
void ReleaseColourLookup() { g_Lookup.Release(); }

} // namespace Vistra
