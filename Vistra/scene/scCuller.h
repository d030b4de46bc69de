// Culling and queueing of game objects while a view is filled: each object
// the map visit reaches is tested against the view's cull volume, given a
// render object when it has none, faded, and queued once per view fill.
// Build thread; render objects that must be made on the render thread go
// to an update list that the render side drains.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "Vistra/scene/scSceneObject.h"

namespace Vistra {

class Camera;
class ClipVolume;
struct SceneView;
class TerrainQuadtree;

// The culling's two shape tests against a view's volume: true when the
// sphere, or the box given by its centre and three half axes, lies wholly
// outside one plane (or outside the volume's bounding sphere).
bool IsSphereOutside(const ClipVolume& v, const Corvel::Vec3F& centre, float fRadius);
bool IsBoxOutside(const ClipVolume& v, const Corvel::Vec3F& centre, const Corvel::Vec3F (&halfAxes)[3]);

// Opacity 0..1 of an object for a view from its fade distances (world units).
float ComputeObjectOpacity(const SceneObject& o, const SceneRenderObj& r, int32_t nFadeStart, int32_t nFadeEnd,
                           int32_t nViewIndex);

// Decides whether a game object gets a render object yet, and makes it.
class RenderObjectMaker
{
public:
  using MakeFn = std::function<SceneRenderObj*(SceneObject&)>;

  // Null before the first present, without a placed camera, without a view
  // to test against, for objects out of view and for kinds not drawn.
  SceneRenderObj* Create(SceneObject& o) const;

  MakeFn make;
  uint32_t uPresentCount = 0;
  const Camera* pActiveCamera = nullptr;
  const ClipVolume* pCollectingVolume = nullptr; // the view being filled, else
  const ClipVolume* pMainVolume = nullptr;       // the main view's

private:
  bool NeedsTest(const SceneObject& o) const;
  bool IsKindOneOutside(const SceneObject& o, const ClipVolume& v) const;
};

// Objects waiting for a render object, one list per frame parity. The
// builder adds them, and takes out one it is about to free; the render
// thread serves the previous list under the same lock, so no object is
// freed while it is served.
class RenderObjectUpdates
{
public:
  void Add(SceneObject* p);
  // Builder: the object is freed or stands for another one from now on.
  void Remove(const SceneObject* p);
  // Render thread: flips the parity and calls serve for each object of the previous list.
  template <class Serve> void Flip(Serve&& serve)
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<SceneObject*>& list = m_Lists[m_nParity];
    m_nParity ^= 1;
    for (SceneObject* p : list)
      serve(*p);
    list.clear();
  }
  size_t Pending();

private:
  std::mutex m_Lock;
  std::vector<SceneObject*> m_Lists[2];
  int m_nParity = 0;
};

struct WaterLevel
{
  float fNearestSq = -1.0f; // squared distance of the nearest level-setting object; < 0: none yet
  float fLevel = 0.0f;      // metres
};

class SceneCuller
{
public:
  // Flags of the mode word and the working word.
  static constexpr uint32_t kModeMask = 7, kLetLights = 0x20, kSkipFlag4000 = 0x800, kSelection = 0x80;
  static constexpr uint32_t kVisible = 0x40, kRequired1000 = 0x80;
  // What light shadow view nView (below 0x7F) adds to the frame mark. An
  // object keeps only the low 16 bits of a mark as its visit stamp: these
  // differ there from the main view's (0), the sun cascades' (0x4000 +
  // 0x100 i) and the reflection's (0x8000), or the objects the main view met
  // count as visited and the light view queues none. The low byte stays
  // clear, so a stamp left from an earlier frame matches only one at least
  // 256 frames old.
  static constexpr uint32_t LightViewMark(int32_t nView) { return (0x81u + uint32_t(nView)) << 8; }

  // The view being filled and its mark; call before the visit.
  void BeginView(SceneView& view, int32_t nViewIndex, uint32_t uFrameMark);
  bool CullAndQueue(SceneObject& o, uint32_t uCullFlags, int32_t nFadeStart, int32_t nFadeEnd, uint32_t uFlags,
                    uint32_t uRequired);
  bool QueueRenderObject(SceneRenderObj& r, uint32_t uCullFlags, uint32_t uGameFlags, float fOpacity, uint32_t uFlags);
  void EnsureRenderObject(SceneObject& o);
  // Drops the object's render object (when still the one read) and makes a new one.
  void ReleaseRenderObject(SceneObject& o);

  RenderObjectMaker maker;
  RenderObjectUpdates* pUpdates = nullptr;
  std::vector<SceneObject*>* pLights = nullptr; // lights met in the main view
  WaterLevel water;
  // The terrain's wet tiles while a reflection view is filled: objects far
  // from water are left out of it. Null: every object stays.
  const TerrainQuadtree* pWaterTiles = nullptr;
  float fMinScreenSizeForOBB = 0.2f;
  float fGameTime = 0.0f, fRealTime = 0.0f; // seconds
  bool bRenderThread = false;

private:
  bool IsOutside(SceneObject& o, uint32_t& uCullFlags);
  bool IsParentChainHidden(SceneObject& o, uint32_t uCullFlags, uint32_t uFlags, uint32_t uRequired);
  bool CheckLod(SceneObject& o);
  void SetWaterLevel(const SceneRenderObj& r);
  void RegisterSelectionCandidate(SceneRenderObj& r);

  SceneView* m_pView = nullptr;
  int32_t m_nViewIndex = 0;
  uint32_t m_uFrameMark = 0;
};

} // namespace Vistra
