// The current view's cull mode: clockwise for views that keep the world's
// handedness, whatever way they look; counter-clockwise for mirrored ones
// (a reflection in the water plane, a view flipped left to right).
#include <gtest/gtest.h>

#include <cstring>

#include "Vistra/device/vdTypes.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/shader/reStandardParams.h"

using namespace Vistra;

namespace {

TEST(CurrentView, CullModeFollowsTheViewsHandedness)
{
  const struct
  {
    const char* pName;
    Corvel::Vec3F eye, target;
    // Each mirror negates one axis, which flips the sign of the view matrix's determinant, while
    // turning or moving the camera keeps it.
    Corvel::Mat4F worldMirror, viewMirror;
    int32_t nCull;
  } cases[] = {
      {"level", {0, 0, 2}, {0, 10, 2}, Corvel::Mat4Identity(), Corvel::Mat4Identity(), vd3d::D3DCULL_CW},
      {"looking down", {0, -20, 15}, {0, 0, 0}, Corvel::Mat4Identity(), Corvel::Mat4Identity(), vd3d::D3DCULL_CW},
      {"looking east", {0, 0, 5}, {10, 0, 4}, Corvel::Mat4Identity(), Corvel::Mat4Identity(), vd3d::D3DCULL_CW},
      {"water reflection", {0, -20, 15}, {0, 0, 0}, Corvel::Mat4Scaling(1, 1, -1), Corvel::Mat4Identity(),
       vd3d::D3DCULL_CCW},
      {"flipped left to right", {0, 0, 2}, {0, 10, 2}, Corvel::Mat4Identity(), Corvel::Mat4Scaling(-1, 1, 1),
       vd3d::D3DCULL_CCW},
  };
  for (const auto& c : cases) {
    Camera camera;
    camera.Init();
    // The target comes first and the eye second, the reverse of the order in the table.
    camera.m_Transform.LookAt(c.target, c.eye, {0.0f, 0.0f, 1.0f});
    camera.UpdateMatrices();
    SceneView view;
    // Vectors are rows, so the left factor acts first: worldMirror flips the world before the
    // camera sees it, viewMirror flips the result in view space.
    view.view = Corvel::Mat4Multiply(Corvel::Mat4Multiply(c.worldMirror, camera.m_View), c.viewMirror);
    view.proj = camera.m_Projection;
    view.cameraPos = c.eye;
    // Derived from the expected cull mode, so the left-to-right flip also counts as a reflection
    // and expects reduced filtering.
    view.bReflection = c.nCull == vd3d::D3DCULL_CCW;
    StandardParams block;
    SetCurrentView(block, view);
    EXPECT_EQ(block.CullMode, c.nCull) << c.pName;
    EXPECT_EQ(block.bReducedFiltering, view.bReflection) << c.pName << ": reflections ask for reduced filtering";
    // The eye must match cameraPos exactly. Recovered from the mirrored matrix, the water row's z
    // would be -15, not 15.
    const Corvel::Vec4F eye = block.GetVector(kVecEyePosWorld);
    EXPECT_EQ(eye.x, c.eye.x) << c.pName << ": the view's eye for the effects";
    EXPECT_EQ(eye.z, c.eye.z) << c.pName;
    EXPECT_EQ(std::memcmp(&block.GetMatrix(kMatView), &view.view, sizeof(view.view)), 0) << c.pName;
    // Clearing the block just filled shows that the cull mode, CW or CCW until now, is really
    // reset.
    ClearCurrentView(block);
    EXPECT_EQ(block.CullMode, int32_t(vd3d::D3DCULL_NONE)) << c.pName;
    EXPECT_FALSE(block.bReducedFiltering) << c.pName;
  }
}

} // namespace
