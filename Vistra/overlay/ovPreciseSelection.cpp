// The candidate tables of precise selection and the decoding of the pixel
// read back under the mouse.
#include "Vistra/overlay/ovPreciseSelection.h"

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/overlay/ovPickWorld.h"
#include "Vistra/overlay/ovPicking.h"

namespace Vistra {

// Keeps two candidate tables so that one can be filled while the other is read. RegisterCandidate
// writes to the table that is not current, and the first registration after SwapTables or Reset
// empties that table and asks for a new mouse ray. SwapTables then makes the filled table current,
// and the code stored for it is turned back into an entry by GetCursorObject and GetCursorLabel.
PreciseSelection& PreciseSelection::Instance()
{
  static PreciseSelection s_instance;
  return s_instance;
}

bool PreciseSelection::Enabled() const
{
  return Pelgin::Var::vistra::EnablePreciseSelection != 0;
}

void PreciseSelection::Reset()
{
  for (uint32_t i = 0; i < 2; ++i) {
    m_Counts[i] = 0;
    m_Codes[i] = 0;
  }
  m_uCurrent = 0;
  m_bFrameStart = true;
}

void PreciseSelection::RegisterCandidate(Pelgin::GameObject* pObject, uint8_t& uId, const Corvel::Vec3F& s,
                                         float r, const Label* pLabel)
{
  if (!Enabled())
    return;
  const uint32_t b = m_uCurrent.load() ^ 1;
  if (m_bFrameStart.exchange(false)) {
    Corvel::Vec3F o, d;
    if (m_RaySource && m_RaySource(o, d)) {
      m_RayOrigin = o;
      m_RayDir = d;
    }
    m_Counts[b] = 0;
  }
  IPickWorld& world = PickWorld();
  const uint32_t uHandle = world.HandleOf(pObject);
  const uint32_t uCount = m_Counts[b].load();
  if (uId != kNotUnderRay) {
    const uint32_t k = uId / 2u;
    // The byte may be left from an earlier frame, so it counts as a duplicate only if its entry
    // holds the same handle. For id 0, k - 1 wraps to the largest uint32_t and fails the range
    // test.
    if (k - 1 < uCount && m_Tables[b][k - 1] == uHandle)
      return; // already entered this frame
  }
  const Corvel::Vec3F to = Corvel::Vec3Sub(s, m_RayOrigin);
  const float t = Corvel::Vec3Dot(to, m_RayDir);
  const Corvel::Vec3F foot = Corvel::Vec3Sub(Corvel::Vec3Add(m_RayOrigin, Corvel::Vec3Scale(m_RayDir, t)), s);
  // With the ray along z from the origin and a centre at (0.5, 0, 10), t is 10 and foot is (-0.5,
  // 0, 0), so a radius of 1 passes. A sphere around the ray's origin passes even with t slightly
  // negative.
  if (t < -r || r * r < Corvel::Vec3Dot(foot, foot)) {
    uId = kNotUnderRay;
    return;
  }
  if (uCount == kTableSize) {
    uId = kTableFull;
    return;
  }
  m_Tables[b][uCount] = uHandle;
  m_Labels[b][uCount] = pLabel ? *pLabel : Label{};
  // Entry 0 gets 2 and entry 126 gets 254, so a real id never equals kTableFull or kNotUnderRay.
  uId = uint8_t((uCount + 1) * 2);
  m_Counts[b] = uCount + 1;
}

void PreciseSelection::SwapTables()
{
  m_uCurrent = m_uCurrent.load() ^ 1;
  m_bFrameStart = true;
}

Pelgin::GameObject* PreciseSelection::GetCursorObject()
{
  if (!Enabled())
    return nullptr;
  const uint32_t c = m_uCurrent.load();
  // A code of 6 gives entry 2, and a code of 0 gives -1, meaning no candidate.
  const int32_t i = int32_t(m_Codes[c].load() >> 1) - 1;
  if (i < 0 || uint32_t(i) >= m_Counts[c].load())
    return nullptr;
  IPickWorld& world = PickWorld();
  Pelgin::GameObject* p = world.Resolve(m_Tables[c][i]);
  // A destroyed object is never the answer, even with its id under the mouse.
  return p && !(world.GameFlags(p) & 0x2000) ? p : nullptr;
}

bool PreciseSelection::GetCursorLabel(Label& label, uint32_t& uHandle) const
{
  if (!Enabled())
    return false;
  const uint32_t c = m_uCurrent.load();
  const int32_t i = int32_t(m_Codes[c].load() >> 1) - 1;
  if (i < 0 || uint32_t(i) >= m_Counts[c].load() || m_Labels[c][i].className.IsEmpty())
    return false;
  label = m_Labels[c][i];
  uHandle = m_Tables[c][i];
  return true;
}

uint8_t StencilForCandidate(uint8_t uId)
{
  const uint32_t k = uId / 2u;
  return uId != PreciseSelection::kNotUnderRay && k >= 1 && k <= 31 ? uint8_t(k << 3) : 0;
}

Pelgin::GameObject* GetPreciseCursorObject()
{
  return PreciseSelection::Instance().GetCursorObject();
}

} // namespace Vistra
