// What the scene culling reads of a game object, and the render object it
// draws through. The culler keeps one SceneObject per game object it meets
// (see scScenePasses), so the stamps and the render-object pointer live
// here; the game object's own fields are copied in before each visit.
// The render-object pointer is swapped only by compare-and-exchange: the
// build thread and the render thread may both make or drop one.
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/core/crVector.h"
#include "Pelgin/ge/geAnimState.h"
#include "Vistra/granny/grnAnimState.h"
#include "Vistra/scene/scObjectCounter.h"

namespace Pelgin {
class Entity;
}

namespace Vistra {

struct SceneView;
struct SceneObject;

class SceneRenderObj
{
public:
  static constexpr int32_t kGameType = 0x6A4E; // the type number of a game object's render object

  virtual ~SceneRenderObj() = default;
  virtual int32_t GetType() const { return kGameType; }
  virtual void Release() { delete this; }
  virtual void Animate(float /*fTime*/) {}
  // Once per view it is queued for: distance and bounds for the camera.
  virtual void PrepareFrame(const Corvel::Vec3F& /*cameraPos*/) {}
  // Queues the object's ops into the view; false when nothing was queued.
  virtual bool QueueOps(SceneView& view, uint32_t uOpFlags, float fOpacity, int32_t nViewIndex) = 0;
  virtual bool IsExcluded() const { return false; }
  // The oriented box (centre, three half axes); false when there is none.
  virtual bool GetOrientedBox(Corvel::Vec3F& /*centre*/, Corvel::Vec3F (&/*axes*/)[3]) const { return false; }
  // The byte its ops write into the stencil for precise selection; null
  // when the object never takes part in it.
  virtual uint8_t* GetSelectionSlot() { return nullptr; }
  // Moves to the level of detail of the key; false when the object let itself go.
  virtual bool SwitchLod(int32_t nKey)
  {
    nLodLow = nLodHigh = int16_t(nKey > INT16_MAX ? INT16_MAX : nKey);
    return true;
  }

  float fDistance = 0.0f; // metres to the camera it was last prepared for
  Corvel::Vec3F centre;   // bounding sphere, metres
  float fRadius = 0.0f;
  int16_t nLodLow = 0, nLodHigh = INT16_MAX;
  int32_t visibility[2] = {};
  uint32_t uQueuedStamp = 0; // frame mark of the last queueing
  uint32_t uLastFrame = 0;
  uint32_t uFlags = 0;       // 0x8000: hidden
  uint32_t uRenderFlags = 0; // 0x20: sets the water level when nearest
  SceneObject* pOwner = nullptr;
  ObjectCount counted; // every render object of a game object counts while it lives
};

struct SceneObject
{
  SceneObject() = default;
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;
  ~SceneObject()
  {
    if (SceneRenderObj* p = pRenderObj.exchange(nullptr))
      p->Release();
  }

  // Fade data as packed by the game: end = v >> 5, start = end - 2 (v & 31); 0: no fade (-1, -1).
  static void UnpackFade(uint16_t v, int32_t& nStart, int32_t& nEnd)
  {
    nEnd = v ? int32_t(v >> 5) : -1;
    nStart = v ? nEnd - 2 * int32_t(v & 31) : -1;
  }

  uint16_t uVisitStamp = 0;
  uint8_t uKind = 1; // 1 culled by its own box, 2 made on the render thread, 4 visited only, 5 light
  uint32_t uGameFlags = 0, uEnumFlags = 0x8, uClassFlags = 0;
  int32_t nClassKind = 0;
  uint16_t uFadeDistances = 0;
  uint8_t uBaseOpacity = 100;
  uint8_t uViewOpacity[2] = {100, 100};
  bool bDefaultEx = true;       // shares the default extension record
  int32_t nAnimatedOpacity = 100; // percent
  int32_t nScale = 100, nEffectiveScale = 100; // percent; the effective one for attached objects
  Corvel::Point pos{0, 0, 0};   // world units
  int32_t nGroundZ = Corvel::InvalidZ;
  int32_t nAngle = 0;           // arc-minutes about the axis
  Corvel::Vec3F axis{0.0f, 0.0f, 1.0f};
  bool bHasEntity = true, bHasState = true, bHasRenderData = true, bAttachedData = false;
  bool bParticleHandle = false, bParticleAccepted = false;
  int32_t nEntityType = 0;
  float fEntityRadius = 1.0f;   // metres at scale 100
  Corvel::Vec3F boxMin{-0.5f, -0.5f, 0.0f}, boxMax{0.5f, 0.5f, 1.0f}; // the state's box, metres
  uint32_t uColor = 0x00646464; // colour modifier at the object's clock, RGB in percent
  SceneObject* pParent = nullptr;
  bool bHasAttaches = false; // other objects hang on this one
  std::atomic<SceneRenderObj*> pRenderObj{nullptr};
  const void* pSource = nullptr; // the game object mirrored
  uint32_t uHandle = 0;          // its handle
  bool bEmittersStopped = false; // a carrier whose scripts stopped its emitters
  uint32_t uSeen = 0;            // the last map visit that found it
  // What a drawn model reads, copied under the game lock: the entity state,
  // the object's clock (ms) and its visual placement at that time.
  Pelgin::Entity* pEntity = nullptr;
  int32_t nState = -1, nTime = 0, nVisualAngle = 0;
  Corvel::Point visualPos{0, 0, 0};
  // The game object's animation channels (0 the base one, 1 to 8 the extra
  // ones) and its speed modifier in percent. A base channel of state -1: the
  // mirror carries none, the model plays its state from when it was made.
  std::array<Pelgin::AnimState, 9> channels;
  int32_t nAnimSpeed = 100;
  // Its look-at records, an object target's point read at the copy; the
  // serial gives each change of a record its own number.
  LookAtRecords lookAts;
  uint32_t uLookAtSerial = 0;
  // GetObjectWorldMatrix with scale (metres), then the class's orientation
  // mode: what the model is placed by.
  Corvel::Mat4F world = Corvel::Mat4Identity();
  // Texture animation: the class's frame count (0: the materials decide)
  // and the session's real-time clock (ms) the phase steps on.
  int32_t nClassTexFrames = 0;
  // The draw class (0..7) its ops' state words and sort keys carry.
  uint32_t uRenderClass = 0;
  uint32_t uRealTime = 0;
  // What the developer's label over the object under the cursor shows.
  Corvel::StrID className;
  int32_t nHeight = 0; // world units above the visual position
};

// The visual position in metres: the cached ground height stands in for z
// for an unattached object on the ground (no game flag 0x80).
Corvel::Vec3F SceneObjectCentre(const SceneObject& o);
// The state's box scaled and turned about the object's axis, placed at the
// point: its centre and three half axes.
void SceneObjectBox(const SceneObject& o, const Corvel::Vec3F& at, Corvel::Vec3F& centre, Corvel::Vec3F (&h)[3]);

} // namespace Vistra
