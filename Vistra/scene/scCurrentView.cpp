// Making a view current in the standard parameter block.
#include "Vistra/scene/scCurrentView.h"

#include "Vistra/device/vdTypes.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

int32_t ViewCullMode(const Corvel::Mat4F& view, const Corvel::Mat4F& projection)
{
  // Only the sign matters: a mirror (a reflection, a negative scale) makes
  // it negative. Looking at the upper-left 2x2 alone would read a level
  // camera, whose right and up axes span no area in the ground plane, as
  // mirrored; the full 3x3 has no such blind direction.
  Corvel::Mat4F m = Corvel::Mat4Multiply(view, projection);
  const float(&a)[4][4] = m.m;
  float fDet = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  return fDet < 0.00001f ? int32_t(vd3d::D3DCULL_CCW) : int32_t(vd3d::D3DCULL_CW);
}

void SetCurrentView(StandardParams& block, const SceneView& view)
{
  block.SetMatrix(kMatView, view.view);
  block.SetMatrix(kMatProjection, view.proj);
  block.SetMatrix(kMatViewProjection, Corvel::Mat4Multiply(view.view, view.proj));
  // Effects that fade or light by distance read the eye of the view being drawn.
  block.SetVector(kVecEyePosWorld, {view.cameraPos.x, view.cameraPos.y, view.cameraPos.z, 1.0f});
  block.CullMode = ViewCullMode(view.view, view.proj);
  // The water's reflection is drawn small and blurred: its diffuse maps need no anisotropy.
  block.bReducedFiltering = view.bReflection;
}

void ClearCurrentView(StandardParams& block)
{
  block.CullMode = int32_t(vd3d::D3DCULL_NONE);
  block.bReducedFiltering = false;
}

} // namespace Vistra
