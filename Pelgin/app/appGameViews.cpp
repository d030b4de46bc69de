// The game's views: one view whose camera looks down on the origin from the
// south until camera controllers move it.
#include "Pelgin/app/appGame.h"

#include <memory>

#include "Pelgin/app/appRenderEngine.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Pelgin {

namespace {

constexpr float kPi = 3.14159265f;
// The fixed view, in metres.
const Corvel::Vec3F kEye{0.0f, -100.0f, 100.0f};
const Corvel::Vec3F kTarget{0.0f, 0.0f, 0.0f};
const Corvel::Vec3F kUp{0.0f, 0.0f, 1.0f};

std::unique_ptr<ViewsLayout> s_pViews;

void PlaceCamera(Vistra::Camera& camera)
{
  int32_t nWidth = 0, nHeight = 0;
  if (Vistra::IRenderEngine* pEngine = g_pRenderEngine)
    pEngine->GetResolution(nWidth, nHeight);
  camera.Init();
  if (nWidth > 0 && nHeight > 0)
    camera.m_fAspect = float(nWidth) / float(nHeight);
  camera.SetHorizontalFov(float(Var::vistra::FovAngle) * kPi / 180.0f);
  camera.m_Transform.LookAt(kTarget, kEye, kUp);
  camera.UpdateMatrices();
}

} // namespace

void CreateGameViews()
{
  s_pViews = std::make_unique<ViewsLayout>();
  s_pViews->SetViewCount(1);
  PlaceCamera(s_pViews->GetCamera(0));
  g_pViewsLayout = s_pViews.get();
  if (Vistra::IRenderEngine* pEngine = g_pRenderEngine)
    pEngine->SetViews(s_pViews.get());
}

void DestroyGameViews()
{
  if (Vistra::IRenderEngine* pEngine = g_pRenderEngine)
    pEngine->SetViews(nullptr);
  g_pViewsLayout = nullptr;
  s_pViews.reset();
}

} // namespace Pelgin
