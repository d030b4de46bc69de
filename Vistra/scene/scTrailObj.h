// The scene's render object of a trail game object (render kind 3): a
// ribbon behind the numbered spots of the object the trail is attached to.
// The visit copies the parent's spot positions while it holds the game lock;
// the trail samples the copies, so nothing on the drawing side touches the
// game objects. A trail that hangs on "trail1" of its parent follows
// "trail1", "trail2", ... of that parent.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Pelgin/ge/geGameObject.h"
#include "Vistra/particles/parTrail.h"
#include "Vistra/scene/scSceneObject.h"

namespace Vistra {

// The parent's spots as copied at the last two visits. Positions between
// the two copies are interpolated by time, so a trail catching up after a
// slow frame still draws a smooth ribbon. Any thread.
class TrailSpotCopy final : public ITrailParent
{
public:
  // With the game lock held: the spots named stem1, stem2, ... (at most
  // eight) of the parent's current state, posed now (nTime, ms). A parent
  // of another state or another spot list starts a new copy.
  void Refresh(Pelgin::GameObject& parent, const std::string& stem, int32_t nTime);
  // Takes the copy's state as the game side last set it (tests and the visit).
  void Set(const std::vector<std::string>& names, const std::vector<Corvel::Vec3F>& positions, int32_t nTime,
           Corvel::Vec3F centre);
  void Clear();
  bool IsEmpty() const;
  int32_t GetTime() const;

  int32_t FindSpot(const char* pType) override;
  Corvel::Vec3F GetSpotPos(int32_t nSpot, int32_t nTime) override;
  Corvel::Vec3F GetCentre() override;

private:
  mutable std::mutex m_Lock;
  std::vector<std::string> m_Names;
  std::vector<Corvel::Vec3F> m_Prev, m_Cur; // world units
  int32_t m_nPrevTime = 0, m_nCurTime = 0;
  Corvel::Vec3F m_Centre;
};

class TrailSceneObj final : public SceneRenderObj
{
public:
  // Null for objects that are not trails.
  static TrailSceneObj* Create(const SceneObject& o);
  ~TrailSceneObj() override;

  // With the game lock held, once per visit: the parent's spots and the
  // object's own position; a detached or finished trail goes quiet.
  void Refresh(const Pelgin::GameObject& object);
  bool QueueOps(SceneView& view, uint32_t uOpFlags, float fOpacity, int32_t nViewIndex) override;

  TrailRenderObj& Object() { return *m_pObj; }
  TrailSpotCopy& Spots() { return m_Spots; }
  // The class fields a trail reads (tests build one by hand).
  static TrailClass ClassOf(const Pelgin::GameObject& object);
  explicit TrailSceneObj(const TrailClass& trailClass);
  // What the next QueueOps hands to the trail (tests).
  void SetInput(bool bActive, const std::string& attachSpot, Corvel::Vec3F position);

private:
  TrailClass m_Class;
  TrailSpotCopy m_Spots;
  TrailRenderObj* m_pObj; // one reference
  std::mutex m_InputLock;
  bool m_bActive = false;
  std::string m_AttachSpot;
  Corvel::Vec3F m_Position; // metres
  uint32_t m_uLastFrame = ~0u;
};

// The part of a spot name before its trailing digits ("trail12" -> "trail").
std::string TrailSpotStem(const std::string& name);

} // namespace Vistra
