// A light's level faces behind its own indoor culler.
#include "Vistra/scene/scLightOcclusion.h"

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/scene/scIndoorOcclusion.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;

bool LightOcclusion::Applies(uint32_t uLightFlags)
{
  return Var::Occlusion == 2 && Var::LightShadowsOC != 0 && (uLightFlags & Lights::kTypeMask) <= Lights::eLightTypeSpot;
}

void LightOcclusion::RunFace(const Lights::LightShadowView& view, float fRadius, uint32_t uFrame,
                             IOcclusionWorld& world, const std::function<void(OcclusionCuller&)>& feed)
{
  if (view.nFace == 0)
    m_Planes.clear();
  // The culler answers to the world it was made over.
  if (m_pWorld != &world)
    m_pCuller.reset();
  m_pWorld = &world;
  EnsureOcclusionCuller(m_pCuller, 2, Var::LightOcclusionRes,
                        [&world](int32_t nMode, int32_t nColumns) { return MakeOcclusionCuller(world, nMode, nColumns); });
  OcclusionSetup setup;
  setup.eye = view.camera.m_Transform.position;
  setup.forward = view.forward;
  setup.proj = view.camera.m_Projection;
  m_pCuller->BeginFrame(setup, uFrame, 0);
  m_pCuller->SetFullTest(true);
  feed(*m_pCuller);
  m_pCuller->Finish();
  // Past this depth every column the face sees is walled: the up and down
  // faces need not look beyond it sideways either.
  const float t = m_pCuller->GetMaxDepth();
  if (t < fRadius && m_Planes.size() < 4) {
    const Corvel::Vec3F n = Corvel::Vec3Scale(view.forward, -1.0f);
    const Corvel::Vec3F at = Corvel::Vec3Add(setup.eye, Corvel::Vec3Scale(view.forward, t));
    m_Planes.push_back({n.x, n.y, n.z, -Corvel::Vec3Dot(n, at)});
  }
}

void LightOcclusion::AddPlanes(ClipVolume& volume) const
{
  for (const Corvel::PlaneF& plane : m_Planes)
    if (volume.m_uCount < ClipVolume::kMaxPlanes)
      volume.AddPlane(plane);
}

} // namespace Vistra
