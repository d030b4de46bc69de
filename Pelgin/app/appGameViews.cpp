// The game's views: one view whose camera looks down on the origin from the
// south until camera controllers move it; and the object sound manager,
// whose listener follows the current view.
#include "Pelgin/app/appGame.h"

#include <memory>

#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appRenderEngine.h"
#include "Pelgin/app/appThreads.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geObjectOps.h"
#include "Pelgin/ge/geObjectSound.h"
#include "Pelgin/luaSound/luaSoundLinks.h"
#include "Corvel/os/osThread.h"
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

// The layout's views as the listener sees them: the listener stands at the
// eye (moved back by the camera distance) and looks along the view.
class LayoutSoundViews : public ISoundViews
{
public:
  int GetViewCount() override { return s_pViews ? s_pViews->GetViewCount() : 0; }
  int GetCurrentView() override { return s_pViews ? s_pViews->GetCurrentView() : 0; }
  SoundView GetView(int nView) override
  {
    SoundView view;
    if (!s_pViews)
      return view;
    const Vistra::Transform& t = s_pViews->GetCamera(nView).m_Transform;
    view.camera = t.position;
    view.anchor = t.position;
    view.fDir0 = t.forward.x;
    view.fDir1 = -t.forward.y;
    view.orientation = t.forward;
    return view;
  }
  bool GetEnvironment(float* pOut) override
  {
    SceneParams::Locked set(-1);
    if (!set)
      return false;
    const int32_t nNow = ReadGameSessionClock().nGameTime;
    int32_t values[kReverbParams];
    for (int i = 0; i < kReverbParams; ++i)
      values[i] = set->GetParam(g_ReverbParamNames[i], 0, nNow);
    GetReverbFromSceneParams(values, pOut);
    return true;
  }
};

LayoutSoundViews s_SoundViews;
std::unique_ptr<ObjectSound> s_pObjectSound;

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

// A controller change keeps the lock order of every thread: g_FrameLock,
// g_GameLock, then the game-object and views locks. The frame lock is taken
// under the game lock only by a try; when it has to be waited for, the
// script thread lets its game lock go meanwhile.
ViewsLockOrder ShellLockOrder()
{
  ViewsLockOrder order;
  order.pEnterWorldChange = [] { g_FrameLock.lock(); };
  order.pLeaveWorldChange = [] { g_FrameLock.unlock(); };
  order.pTryEnterWorldChange = [] { return g_FrameLock.try_lock(); };
  order.pOnScriptThread = [] { return g_nLuaThreadId.load() == Corvel::OS::GetCurrentThreadId(); };
  order.pEnterGameLock = [] { g_GameLock.lock(); };
  order.pLeaveGameLock = [] { g_GameLock.unlock(); };
  return order;
}

} // namespace

void CreateGameViews()
{
  s_pViews = std::make_unique<ViewsLayout>();
  s_pViews->SetViewCount(1);
  s_pViews->SetLockOrder(ShellLockOrder());
  PlaceCamera(s_pViews->GetCamera(0));
  // The view starts where the camera looks until a controller moves it.
  s_pViews->GetView(0).transform = s_pViews->GetCamera(0).m_Transform;
  g_pViewsLayout = s_pViews.get();
  if (Vistra::IRenderEngine* pEngine = g_pRenderEngine)
    pEngine->SetViews(s_pViews.get());
  s_pObjectSound = std::make_unique<ObjectSound>(&s_SoundViews);
  s_pObjectSound->ApplyConfig();
  SetObjectSound(s_pObjectSound.get());
  GetSoundLinks().pListener = s_pObjectSound.get();
}

void DestroyGameViews()
{
  if (GetSoundLinks().pListener == s_pObjectSound.get())
    GetSoundLinks().pListener = nullptr;
  SetObjectSound(nullptr);
  s_pObjectSound.reset();
  if (Vistra::IRenderEngine* pEngine = g_pRenderEngine)
    pEngine->SetViews(nullptr);
  g_pViewsLayout = nullptr;
  s_pViews.reset();
}

} // namespace Pelgin
