// The views' camera controllers: selection, lock, viewports, the per-tick
// step and the views record of saves.
#include "Vistra/frame/frViewsLayout.h"

#include <cmath>
#include <limits>

#include "Pelgin/luaVars/luaVarsVistra.h"

namespace Pelgin {

namespace {

// Takes the world-change lock, the game lock and the views lock in that
// order, and leaves them in reverse. A world-change lock this thread holds
// already (a change of world or a load runs) or that is free is taken without
// a wait and the game lock stays held: letting it go there would take it
// again under the game-object lock. Only a wait for the world-change lock
// lets the script thread's game lock go first.
class ControllerChangeLock
{
public:
  ControllerChangeLock(const ViewsLockOrder& order, std::recursive_mutex& views) : m_Order(order), m_Views(views)
  {
    if (!m_Order.pTryEnterWorldChange || !m_Order.pTryEnterWorldChange())
      WaitForWorldChange();
    m_Views.lock();
  }
  ~ControllerChangeLock()
  {
    m_Views.unlock();
    if (m_Order.pLeaveWorldChange)
      m_Order.pLeaveWorldChange();
  }

private:
  void WaitForWorldChange()
  {
    bool bScript = m_Order.pOnScriptThread && m_Order.pOnScriptThread();
    if (bScript && m_Order.pLeaveGameLock)
      m_Order.pLeaveGameLock();
    if (m_Order.pEnterWorldChange)
      m_Order.pEnterWorldChange();
    if (bScript && m_Order.pEnterGameLock)
      m_Order.pEnterGameLock();
  }

  const ViewsLockOrder& m_Order;
  std::recursive_mutex& m_Views;
};

} // namespace

LayoutView::LayoutView()
{
  transform.position = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f};
}

Vistra::FrameController* LayoutView::GetControllerOfKind(int nKind)
{
  switch (nKind) {
  case Vistra::kFlyingCamKind: return &flyingCam;
  case Vistra::kMaxCamKind: return &maxCam;
  case Vistra::kRtsCamKind: return &rtsCam;
  case Vistra::kThirdPersonCamKind: return &thirdPersonCam;
  default: return nullptr;
  }
}

bool ViewsLayout::IsValidIndex(int nIndex) const
{
  if (nIndex < 0)
    nIndex = m_nCurrent;
  return nIndex >= 0 && nIndex < m_nCount;
}

Vistra::FrameController* ViewsLayout::GetController(int nIndex)
{
  return GetView(nIndex).pController;
}

int ViewsLayout::GetControllerKind(int nIndex)
{
  if (!IsValidIndex(nIndex))
    return 0;
  std::lock_guard<std::recursive_mutex> lock(m_ViewsLock);
  Vistra::FrameController* pController = GetView(nIndex).pController;
  return pController ? pController->GetKind() : 0;
}

bool ViewsLayout::IsControllerKind(int nKind)
{
  return nKind >= 1 && nKind <= 4 && GetControllerKind(-1) == nKind;
}

void ViewsLayout::SetViewController(Vistra::FrameController* pController, int nIndex)
{
  if (!IsValidIndex(nIndex))
    return;
  LayoutView& view = GetView(nIndex);
  ControllerChangeLock lock(m_LockOrder, m_ViewsLock);
  Vistra::FrameController* pOld = view.pController;
  if (pOld)
    pOld->SetActive(nullptr);
  bool bLocked = IsCameraLocked(nIndex);
  view.pController = pController;
  if (!pController)
    return;
  if (bLocked)
    pController->Lock();
  else
    pController->Unlock();
  pController->SetActive(&view);
}

void ViewsLayout::SetControllerByKind(int nIndex, int nKind)
{
  if (nKind < 0 || nKind > 4 || !IsValidIndex(nIndex))
    return;
  SetViewController(GetView(nIndex).GetControllerOfKind(nKind), nIndex);
}

void ViewsLayout::SetViewport(int nIndex, const Corvel::Box& box)
{
  if (!IsValidIndex(nIndex))
    return;
  GetView(nIndex).viewport = box;
  FitCamera(nIndex);
}

void ViewsLayout::FitCamera(int nIndex)
{
  LayoutView& view = GetView(nIndex);
  view.camera.UpdateAspect(view.viewport);
  view.camera.UpdateMatrices();
}

void ViewsLayout::UpdateCameras(float fDt, bool bKeep)
{
  for (int i = 0; i < m_nCount; ++i) {
    LayoutView& view = m_Views[i];
    if (Vistra::FrameController* pController = view.pController)
      pController->Update(fDt);
    if (bKeep)
      continue;
    view.camera.m_Transform = view.transform;
    view.camera.UpdateMatrices();
  }
}

void ViewsLayout::LockCamera()
{
  std::lock_guard<std::recursive_mutex> lock(m_ViewsLock);
  if (IsValidIndex(-1))
    if (Vistra::FrameController* pController = GetView(-1).pController)
      pController->Lock();
}

void ViewsLayout::UnlockCamera()
{
  std::lock_guard<std::recursive_mutex> lock(m_ViewsLock);
  if (IsValidIndex(-1))
    if (Vistra::FrameController* pController = GetView(-1).pController)
      pController->Unlock();
}

bool ViewsLayout::IsCameraLocked(int nIndex)
{
  std::lock_guard<std::recursive_mutex> lock(m_ViewsLock);
  if (!IsValidIndex(nIndex))
    return false;
  Vistra::FrameController* pController = GetView(nIndex).pController;
  return pController && pController->IsLocked();
}

void ViewsLayout::ResetCameras()
{
  for (int i = 0; i < kMaxViews; ++i) {
    LayoutView& view = m_Views[i];
    if (i < m_nCount)
      SetViewController(nullptr, i);
    else
      view.pController = nullptr;
    for (Vistra::FrameController* pController :
         {static_cast<Vistra::FrameController*>(&view.flyingCam), static_cast<Vistra::FrameController*>(&view.maxCam),
          static_cast<Vistra::FrameController*>(&view.rtsCam),
          static_cast<Vistra::FrameController*>(&view.thirdPersonCam)})
      pController->OnRealmDone();
  }
}

// The saved kind comes back active with the state and lock the save gave
// it: a fresh activation would move a camera the save had placed and drop
// the lock a script had taken.
void ViewsLayout::RestoreController(int nIndex, int nKind)
{
  LayoutView& view = GetView(nIndex);
  Vistra::FrameController* pController = view.GetControllerOfKind(nKind);
  if (!pController)
    return;
  ControllerChangeLock lock(m_LockOrder, m_ViewsLock);
  view.pController = pController;
  pController->AttachRestored(&view);
}

Corvel::ErrorCategory ViewsLayout::Persist(Corvel::IPersistStream* pStream)
{
  int32_t nCount = m_nCount;
  if (Corvel::ErrorCategory err = pStream->PersistInt(nCount))
    return err;
  bool bWriting = pStream->IsWriting();
  if (!bWriting) {
    if (nCount < 1 || nCount > kMaxViews)
      return Corvel::SetError(Corvel::Err::PersistError, "views record: %d views", int(nCount));
    SetViewCount(nCount);
  }
  for (int i = 0; i < nCount; ++i) {
    LayoutView& view = m_Views[i];
    if (!bWriting)
      SetViewController(nullptr, i);
    for (Vistra::FrameController* pController :
         {static_cast<Vistra::FrameController*>(&view.flyingCam), static_cast<Vistra::FrameController*>(&view.maxCam),
          static_cast<Vistra::FrameController*>(&view.rtsCam),
          static_cast<Vistra::FrameController*>(&view.thirdPersonCam)})
      if (Corvel::ErrorCategory err = pController->Persist(pStream))
        return err;
    if (Corvel::ErrorCategory err = view.transform.Persist(pStream))
      return err;
    int32_t nKind = GetControllerKind(i);
    if (Corvel::ErrorCategory err = pStream->PersistInt(nKind))
      return err;
    if (!bWriting)
      RestoreController(i, nKind);
  }
  return nullptr;
}

} // namespace Pelgin
