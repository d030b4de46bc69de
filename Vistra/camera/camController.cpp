// The controller base: activation and persistence shared by every camera.
#include "Vistra/camera/camController.h"

#include "Vistra/camera/camFlyingCam.h"
#include "Vistra/camera/camMaxCam.h"
#include "Vistra/camera/camRtsCam.h"
#include "Vistra/camera/camThirdPerson.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {

Corvel::ErrorCategory FrameController::Persist(Corvel::IPersistStream* pStream)
{
  if (Corvel::ErrorCategory err = pStream->PersistBool(m_bLocked))
    return err;
  if (!pStream->IsWriting())
    m_pView = nullptr;
  return nullptr;
}

void FrameController::SetActive(Pelgin::LayoutView* pView)
{
  if (m_pView && !pView)
    Deactivate();
  m_pView = pView;
  if (pView)
    Activate();
}

Transform& FrameController::ViewTransform() const
{
  return m_pView->transform;
}

void TransformFromRows(Transform& t, const Corvel::Vec3F& right, const Corvel::Vec3F& up, const Corvel::Vec3F& forward,
                       const Corvel::Vec3F& position)
{
  Corvel::Mat4F m = Corvel::Mat4Identity();
  const Corvel::Vec3F* rows[4] = {&right, &up, &forward, &position};
  for (int r = 0; r < 4; ++r) {
    m.m[r][0] = rows[r]->x;
    m.m[r][1] = rows[r]->y;
    m.m[r][2] = rows[r]->z;
  }
  t.FromMatrix(m);
}

Corvel::ErrorCategory PersistVec3(Corvel::IPersistStream* pStream, Corvel::Vec3F& v)
{
  if (Corvel::ErrorCategory err = pStream->PersistFloat(v.x))
    return err;
  if (Corvel::ErrorCategory err = pStream->PersistFloat(v.y))
    return err;
  return pStream->PersistFloat(v.z);
}


} // namespace Vistra

// The four controllers' creators, under their tags. They live here, in the
// file every controller needs, so that the linker keeps them. No temporary
// controller is made: the configuration variables its constructor reads may
// not exist yet during static initialisation.
namespace Vistra {
namespace {

template <class T> Corvel::IPersistent* CreateController()
{
  return new (std::nothrow) T();
}

struct ControllerRegistrations
{
  ControllerRegistrations()
  {
    Corvel::CPersistFactory* pFactory = Corvel::CPersistFactory::Instance();
    pFactory->Register(Corvel::MakePersistTag("cfly"), &CreateController<FlyingCam>);
    pFactory->Register(Corvel::MakePersistTag("cmax"), &CreateController<MaxCam>);
    pFactory->Register(Corvel::MakePersistTag("crts"), &CreateController<RtsCam>);
    pFactory->Register(Corvel::MakePersistTag("c3rd"), &CreateController<ThirdPersonCam>);
  }
};

ControllerRegistrations s_ControllerRegistrations;

} // namespace
} // namespace Vistra
