// The camera controller base. Each view of the layout embeds one controller
// of each kind and drives itself through at most one of them: the active
// controller turns input, scripted targets and the world into the view's
// transform once per built frame. A controller is active while it has a
// view; its lock makes it ignore the player's input.
// Rules: activation and locking happen under the layout's views lock;
// Update runs on the build thread; input handlers on the script thread.
#pragma once

#include <cstdint>

#include "Corvel/core/crPersist.h"
#include "Corvel/core/crPoint.h"
#include "Corvel/core/crVector.h"

namespace Pelgin {
struct LayoutView;
}

namespace Vistra {

struct Transform;

// Controller kinds of saves and script functions.
enum ControllerKind : int32_t {
  kNoController = 0, kFlyingCamKind = 1, kMaxCamKind = 2, kRtsCamKind = 3, kThirdPersonCamKind = 4,
};

class FrameController : public Corvel::IPersistent
{
public:
  // Locked as a bool; reading also detaches the controller.
  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override { return Corvel::MakePersistTag("fctl"); }

  virtual void Activate() = 0;
  // Activation after a load: the controller keeps the state the save gave
  // it (positions, lock, speeds) and only takes up its input again.
  virtual void ActivateRestored() { Activate(); }
  virtual void Deactivate() = 0;
  virtual void OnRealmDone() {}
  // dt in seconds; nothing without a view.
  virtual void Update(float fDt) = 0;
  virtual bool IsLocked() const { return m_bLocked; }
  virtual void Lock() { m_bLocked = true; }
  virtual void Unlock() { m_bLocked = false; }
  virtual ControllerKind GetKind() const = 0;

  // Deactivates when active and going to null, stores the view, activates
  // when the view is not null (again when it was active already).
  void SetActive(Pelgin::LayoutView* pView);
  Pelgin::LayoutView* GetView() const { return m_pView; }
  // Stores the view and runs ActivateRestored (after a load).
  void AttachRestored(Pelgin::LayoutView* pView)
  {
    m_pView = pView;
    ActivateRestored();
  }

protected:
  // The driven view's transform; only while a view is set.
  Transform& ViewTransform() const;

  Pelgin::LayoutView* m_pView = nullptr;
  bool m_bLocked = false;
};

// Metres to world units: trunc(v x 100 + 0.1), toward zero.
inline int32_t MetresToWorld(float fMetres) { return int32_t(fMetres * 100.0f + 0.1f); }
inline Corvel::Point MetresToWorld(const Corvel::Vec3F& v)
{
  return Corvel::Point(MetresToWorld(v.x), MetresToWorld(v.y), MetresToWorld(v.z));
}
inline Corvel::Vec3F WorldToMetres(const Corvel::Point& p, float fScale = 0.01f)
{
  return {float(p.x) * fScale, float(p.y) * fScale, float(p.z) * fScale};
}

// The transform of the 4x4 matrix with rows right, up, forward and position.
void TransformFromRows(Transform& t, const Corvel::Vec3F& right, const Corvel::Vec3F& up, const Corvel::Vec3F& forward,
                       const Corvel::Vec3F& position);
Corvel::ErrorCategory PersistVec3(Corvel::IPersistStream* pStream, Corvel::Vec3F& v);

} // namespace Vistra
