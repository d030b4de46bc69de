// Game objects: every thing in the world is one GameObject, a small pooled
// record without virtual functions holding what nearly every object needs.
// What only some objects need lives in a GameObjectEx from a second pool;
// objects that never wrote such data share one default record, so the common
// case costs no extension memory.
//
// Rules: records come only from the "GameObject" pool and go back there
// through the object map's deferred release, which ends in ReleaseRecord.
// A field of the extension record is written only after GetEx succeeded; an
// object without an own record reads the shared default, which never changes.
// Everything runs on the script thread under the global game lock; walks over
// attached objects hold g_AttachLock (re-entrant), and position resets hold
// g_GameObjectLock so that the frame builder never sees half a reset.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crError.h"
#include "Corvel/core/crMath.h"
#include "Corvel/core/crPoint.h"
#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/ge/geAnimState.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geObjectFlags.h"

struct lua_State;

namespace Corvel {
struct Box;
class FixedSizeAllocator;
class IPersistStream;
}

namespace Pelgin {

class Entity;
class GameObject;
struct ClassRecord;
struct MapChunk;
struct ObjectPlacement;

// No position: an object there is on no map cell.
constexpr Corvel::Point InvalidPos{int32_t(0x80000000), int32_t(0x80000000), int32_t(0x80000000)};

// The render object the scene renderer makes for a game object: the engine's
// side of it, ten operations in a fixed order (the renderer's interface goes
// on from them). Points are world units, angles arc-minutes. A holder lets go
// of one through GameObject::ReleaseRenderObj, never by deleting it.
class IRenderObj : public virtual Corvel::IRefCounted
{
public:
  // The level of detail drawn last; -1 when it cannot tell.
  virtual int32_t GetCurrentLOD() { return -1; }
  // The spot as drawn, in the world when bWorld is set, else in the object's
  // frame. True with nothing written means "as the entity says": callers
  // preset the output.
  virtual bool GetSpotPos(int32_t /*nSpot*/, Corvel::Point* /*pOut*/, bool /*bWorld*/) { return true; }
  // The spot's drawn orientation as axis and angle; callers pass -1 last.
  virtual bool GetSpotRotation(int32_t /*nSpot*/, Corvel::Point* /*pAxis*/, int32_t* /*pAngle*/, int32_t /*nReserved*/)
  {
    return false;
  }
  // The world box of the drawn geometry; false when it cannot tell.
  virtual bool GetBBox(Corvel::Point* /*pMin*/, Corvel::Point* /*pMax*/) { return false; }
  virtual uint32_t GetVertexCount() { return 0; }
  virtual uint32_t GetTriangleCount() { return 0; }
  virtual void Notify(uint32_t /*uCode*/) {}
  virtual uint32_t GetTypeID() { return 0; }
  // The holder has let go: the object arranges its own release.
  virtual void Destroy() {}

  // Not one of the fixed ten: the frame the render side last drew the object in.
  virtual int32_t GetLastFrame() { return 0; }
};

class IPath;

// The path of a moving object; the pathfinding code owns its meaning.
class IObjectPath
{
public:
  virtual ~IObjectPath() = default;
  // The pathfinding code's full path interface of this path, or null: what
  // a cast would give, without asking the type information each step.
  virtual IPath* AsPath() { return nullptr; }
  virtual void SetObject(GameObject* pObject) = 0;
  // The object a destination-lock path moves to; null for other paths.
  virtual GameObject* GetDestlock() const { return nullptr; }
  // Where the path ends; false when it cannot tell.
  virtual bool GetDestination(Corvel::Point& /*out*/) const { return false; }
  // The waypoint nAhead steps on (0: the next one); false when it cannot tell.
  virtual bool GetWaypoint(int32_t /*nAhead*/, Corvel::Point& /*out*/) const { return false; }
  // A path a save game brought before its object: true once, for the
  // first owner that takes it over; false for every other path.
  virtual bool TakeFromStream() { return false; }
};

// Look-at data of an object; the attachment code owns its meaning.
class ILookatData
{
public:
  virtual ~ILookatData() = default;
};

// One sound record of an object: its current sound, or a sound of its state.
struct ObjectSoundState
{
  Corvel::StrID sound;
  Corvel::StrID type;
  int32_t nStart = 0;       // ms on the object's clock
  int32_t nChannel = -1;
  int32_t nLoopStart = -1;  // state sound records reuse it as their index within the state
  int32_t nLoopEnd = -1;
  int32_t nDuration = -1;   // ms, -1 = unknown
};

// The visual offset of an object from its place (all zero when made).
struct ObjectOffsets
{
  Corvel::Point pos{0, 0, 0};
  Corvel::Point axis{0, 0, 0};
  int32_t nAngle = 0;
};

constexpr int32_t kAnimChannels = 8;       // extra channels 1..8
constexpr int32_t kMaxStateSounds = 12;
constexpr size_t kAnimDebugSize = 256;
constexpr int32_t kNeverTime = 999999999; // ms, a time that never comes
constexpr int32_t kTweakParams = 12;
constexpr int32_t kPackedWords = 9;
// Packed words 2..5: the alpha-reference fade.
enum : int32_t { kAlphaRefEnd = 2, kAlphaRefTarget = 3, kAlphaRefStart = 4, kAlphaRefStartValue = 5 };
// Words of the movement block that walking units keep (save games hold
// them in this order). mvRotationTime: ms per turn when >= 0; a negative
// value -r turns at r arc-minutes a second; 0x7fffffff never turns; mvSpeed: units per second, -1 instant; mvAnimSpeed: the walk
// animation's rate in promille; mvMoveEnd: the object time at which the move
// of the last step ends; mvAvoidX/Y: where the last sidestep went,
// (INT32_MIN, INT32_MIN) once a step found nobody in the way.
enum MovementWord : int32_t
{
  mvFlags, mvWalkAnim, mvWaitAnim, mvRotationTime, mvZTolerance, mvStepLength, mvMaxSleep, mvSpeed,
  mvAnimSpeed, mvMoveEnd, mvAvoidX, mvAvoidY, mvCollisionRadius, mvDestlockRadius, mvCount
};
// Bits of the movement flag word.
constexpr int32_t mfDestlockMask = 0x3;    // 1 always plan with destination locks, 2 only near the target
constexpr int32_t mfUseVisualPos = 0x8;    // targets and straight starts are taken where they are seen
constexpr int32_t kMovementChanged = 0x10; // parameters or path changed since the last full step
constexpr int32_t mfStraightLine = 0x20;   // the path came from a straight-line step
constexpr int32_t mfAvoidMask = 0x1c0;     // avoidance mode; only 0x40 turns it on
constexpr int32_t mfAvoidOn = 0x40;

struct GameObjectEx
{
  GameObjectEx();
  ~GameObjectEx();
  GameObjectEx(const GameObjectEx&) = delete;
  GameObjectEx& operator=(const GameObjectEx&) = delete;

  // Frees what the record points at (tweak data, look-at data, channels,
  // state sounds, sound state, path, offsets, attach list storage).
  void ReleaseParts();

  std::vector<GameObject*> m_attaches;       // attached children, in attach order
  Corvel::Point m_ptPrevPos = InvalidPos;     // start of the running move; InvalidPos = no motion state
  uint32_t m_uStartPhase = 0;                 // channel 0 phase at the start of the move
  Corvel::Orientation m_PrevOrientation{0, 0, 4096, 0};
  Corvel::Orientation m_cachedAttachOrient{0, 0, 4096, 0};
  uint32_t m_prevColorModifier = 0;           // at the start of the running colour or opacity fade
  ObjectSoundState* m_pSoundState = nullptr;  // owned
  IObjectPath* m_pPath = nullptr;             // owned
  int32_t m_movement[mvCount] = {0, 0, 0, 300, 50, 0, 1000, 0, 1000, 0, -1, -1, 0, 0};
  GameObject* m_pParent = nullptr;
  Entity* m_pShapeshifterEntity = nullptr;
  int32_t m_tBorn = 0;     // game time when made
  int32_t m_tBornAnim = 0; // real time when made
  int32_t m_timePos = 0, m_timeAngle = 0, m_timeAxis = 0, m_timeColorModifier = 0, m_timeOpacity = 0;
  int32_t m_timePosDelta = 0, m_timeAngleDelta = 0, m_timeAxisDelta = 0, m_timeColorModifierDelta = 0,
          m_timeOpacityDelta = 0; // 0 = none runs
  int32_t m_cacheOrientationTime = -1;
  int32_t m_WorldScalePercent = 100;
  Corvel::StrID m_idMisc;     // particle system of a particle object
  Corvel::StrID m_idMaterial; // material override
  uint32_t m_color = 0xffffffff;
  int16_t m_idxAttachSpot = -1;
  uint8_t m_siModulation = 100;
  uint8_t m_animSpeedModifier = 100; // percent, every channel
  uint32_t m_ChannelMask = 0;        // bit c: timing of channel c changed; 16 + c: new animation
  AnimState m_BaseChannel;
  AnimState* m_pChannels = nullptr;  // channels 1..8, made on first use
  uint32_t m_packed[kPackedWords] = {};
  ObjectSoundState* m_pStateSounds = nullptr; // kMaxStateSounds records, made on first use
  int32_t m_cookie = -1;                      // light registration
  ILookatData* m_pLookatData = nullptr;
  int32_t* m_pTweakVisualData = nullptr;      // kTweakParams words, made on first write
  int32_t m_gravity = 0;
  uint8_t m_nStateSounds = 0;
  ObjectOffsets* m_pOffsets = nullptr;
  bool m_bEmittersStopped = false; // the scripts stopped its emitters: no new particle system for it
  int32_t m_nRoadSegment = 0;      // the road system's element of a road object; 0 = none
};

class GameObject
{
public:
  // The record defaults; Init (or the persistence reader) fills the rest.
  GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  // Flag words. Setting or clearing a ground bit marks the cached ground
  // height stale; gofAlwaysRenderable and gofAttachedToCamera keep the
  // object in their global lists and, with gofRealTimeAnim, pass to children.
  void SetFlags(uint32_t uBits);
  void ClearFlags(uint32_t uBits);
  void SetHierarchyFlags(uint32_t uBits);
  void ClearHierarchyFlags(uint32_t uBits);
  uint32_t GetGameFlags() const { return m_gameFlags; }
  uint32_t GetEnumFlags() const { return m_enumFlags; }

  // Gives the object its own extension record; false (after a report when
  // the "GameObjectEx" pool is empty) leaves nothing to write into.
  bool GetEx() { return OwnsEx() || MakeOwnEx(); }
  bool OwnsEx() const;
  const GameObjectEx& Ex() const { return *m_pEx; }

  // The object's clock: real time under gofRealTimeAnim, else game time; 0 without session.
  int32_t GetTime() const;
  int32_t GetPosZ();
  int32_t CalcGroundZ(const Corvel::Point& p) const;
  int32_t GetRadius() const;
  int32_t GetHeight() const;
  Corvel::Point GetAxis() const;
  int32_t GetAttachAngle() const;
  Entity* GetEntity() const;
  int32_t GetScale() const;
  bool HasPrevPos() const { return m_pEx->m_ptPrevPos != InvalidPos; }
  Corvel::Point MirrorPoint(const Corvel::Point& p) const;
  void SetChannelMaskBit(int32_t nChannel);

  static void ClearMotion(GameObjectEx* pEx);
  // Off the map with its children: position InvalidPos, no motion state.
  void DetachFromMap();
  // Back to InvalidPos through the map (still known to it), children last first.
  void ResetPlacement();
  // Frees what the record holds before it returns to the pool.
  void ReleaseRecord();

  // Fades and interpolation.
  int32_t GetAngleAtTime(int32_t t) const;
  Corvel::Point GetAxisAtTime(int32_t t) const;
  uint32_t GetColorModifier(int32_t t) const;
  int32_t GetOpacityAt(int32_t t) const;
  int32_t GetEffectiveOpacity(int32_t nView, int32_t t) const;
  void SetOpacity(uint8_t uOpacity, int32_t nStart, int32_t nDuration);
  void SetColorModifier(uint32_t uColor, int32_t nStart, int32_t nDuration);
  int32_t GetAlphaRef() const;
  void SetAlphaRef(uint8_t uValue, int32_t nDuration);
  void UpdateFadeFlag();
  int32_t GetTimeToPosInterpolationEnd() const;
  int32_t GetTimeToAngleInterpolationEnd() const;
  int32_t GetTimeToAxisInterpolationEnd() const;
  int32_t GetLatestInterpolationEnd() const;

  // Small accessors.
  int32_t GetCollectionIndex() const;
  GameObject* GetAttachedChild(int32_t i) const;
  bool IsTransformChanging() const;
  Corvel::StrID GetMiscId() const;
  void SetMiscId(Corvel::StrID id);
  // StopEmitters marks a particle object so that no new system is made for
  // it (a carrier entering the world again keeps showing nothing).
  void MarkEmittersStopped();
  bool AreEmittersStopped() const { return m_pEx->m_bEmittersStopped; }
  // The scripts' user string shares the misc ID's field; the empty string
  // gives no object its own extension record.
  Corvel::StrID GetUserString() const { return m_pEx->m_idMisc; }
  void SetUserString(Corvel::StrID text);
  void SetViewOpacity(int32_t nView, uint8_t uOpacity);
  uint8_t GetCustomFadeGroup() const { return m_customFadeGroup; }
  int32_t GetTweakVisualParam(int32_t i) const;
  void SetTweakVisualParam(int32_t i, int32_t nValue);
  uint32_t GetPackedWord(int32_t i) const;
  void SetPackedWord(int32_t i, uint32_t uValue);
  void SetMaterialId(Corvel::StrID id);
  void SetGravity(int32_t nGravity);
  void SetCookie(int32_t nCookie);
  // Takes the data over, as SetPath does.
  void SetLookatData(ILookatData* pData);
  // Compare-exchange of the render object; the replaced one is released.
  bool ExchangeRenderObj(IRenderObj* pExpected, IRenderObj* pNew);
  // Lets go of the render object: the holder whose compare-exchange empties
  // the field tells it Destroy and drops the field's reference; a holder
  // that loses the race does nothing. False when there was none to let go.
  bool ReleaseRenderObj();
  IRenderObj* GetRenderObj() const { return m_pRenderObj.load(std::memory_order_acquire); }
  // Takes the path over (deleting it when refused: a done object, or no
  // extension record to be had) and tells it its object.
  void SetPath(IObjectPath* pPath);
  void SetMovementWord(MovementWord word, int32_t nValue);
  void SetRotationSpeed(int32_t nSpeed);
  // Movement setters of the script API (geGameObject_movement.cpp). Speeds
  // tie the walk animation's step length and duration: promille of the
  // animation speed = duration x speed / step length.
  void SetDestlockMode(int32_t nMode);            // movement flag bits 0..1
  void SetCollisionAvoidance(int32_t nMode);      // movement flag bits 6..8
  void SetStepAnimSpeed(int32_t nPromille);
  void SetMoveSpeed(int32_t nSpeed);              // -1 kept, other negatives 0
  void SetStepLength(int32_t nLength);
  // Returns the new step length taken from the state's step, or 0.
  int32_t SetWalkAnim(int32_t nState);
  // The sound state's loop words and channel; -1 without a sound state.
  int32_t GetSoundLoopStart() const;
  int32_t GetSoundLoopEnd() const;
  int32_t GetSoundChannel() const;
  void ReleaseSoundState();

  // Life cycle (geGameObject_life.cpp). Init fills a pool record for the
  // class (never null) at the position, with a handle, state, entity, flags
  // and, when asked, its script table.
  static GameObject* Init(ClassRecord* pClass, GameObject* pRecord, bool bScriptTable, const Corvel::Point& pos);
  // Init of a record that stands as the placement says from the start (see
  // CreateObjectPlaced); false, with the record untouched, where the class,
  // its entity or the map need the setters' side work.
  static bool InitPlaced(ClassRecord* pClass, GameObject* pRecord, const ObjectPlacement& placement);
  // The empty name (or the class entity's) leaves the class's entity; an
  // unknown one gives the error entity after a report.
  void SetEntity(Corvel::StrID name);
  // A copy in its own class (empty name) or of another class; null when the pool is empty.
  GameObject* Clone(Corvel::StrID className);
  // Takes the object out of the world once; the map destroys it later.
  // L null: the global script state.
  void Done(bool bCallDelete, lua_State* L = nullptr);
  // Done(false) for each object, with the map, the locks and the batch
  // taken once for the objects that have no parent, children, script
  // delete to run or list to leave (the rest go one by one).
  static void DoneAll(const std::vector<GameObject*>& objects);
  void CallScriptDelete(bool bCall, lua_State* L);
  void RemoveFromWorld();
  bool IsDone() const { return (m_gameFlags & gofWaitingGC) != 0; }
  // Enumeration flags: the map, surfaces and culler are told.
  void SetEnumFlags(uint32_t uMask);
  void ClearEnumFlags(uint32_t uMask);
  // The same for many objects: the map hears of all of them at once.
  static void SetEnumFlagsOf(const std::vector<GameObject*>& objects, uint32_t uMask);
  static void ClearEnumFlagsOf(const std::vector<GameObject*>& objects, uint32_t uMask);
  void SetHierarchyEnumFlags(uint32_t uMask);
  void ClearHierarchyEnumFlags(uint32_t uMask);
  // 0 leaves the collection; any other index joins it with its low 16 bits,
  // the high half of the word (user data) untouched.
  void SetCollectionIndex(int32_t nIndex);
  // Tells the realm the box of the object's surfaces of the mask's kinds.
  void InvalidateSurfaces(uint32_t uMask = 0xffffffff);
  // The box the surfaces leave, told before a change of placement; the
  // change's InvalidateSurfaces forgets the cached surfaces once, after it.
  void ReportSurfacesLeaving();
  // The world box of the surfaces of the object's state; false when it has none.
  bool GetSurfacesBox(Corvel::Box& box);

  // Placement setters (geGameObject_setters.cpp): each keeps map, realm
  // batch and surfaces in step. Times are on the object's clock, durations
  // in ms (0 = at once).
  void SetPos(const Corvel::Point& p, int32_t nStart, int32_t nDuration);
  void SetPosNow(const Corvel::Point& p);
  void SetAngle(int32_t nAngle, int32_t nStart, int32_t nDuration);
  void SetAxis(const Corvel::Point& axis, int32_t nStart, int32_t nDuration);
  // SetAxis(axis, nStart, 0) for an axis the object reported before (GetAxis):
  // it comes back word for word. SetAxis would scale again an axis that its
  // own scaling left just outside the near-unit band, one unit off.
  void RestoreAxis(const Corvel::Point& axis, int32_t nStart);
  // SetAxis(axis, nStart, 0) then SetAngle(nAngle, nStart, 0), in one step
  // for an object without motion, surfaces, parent or children.
  void SetAxisAndAngle(const Corvel::Point& axis, int32_t nAngle, int32_t nStart);
  void SetScale(uint16_t uScale);
  void SetState(int32_t nState, uint16_t uFlags, int32_t nSpeed, int32_t nLast);
  void SetMirrored(bool bOn);
  // The state fitted to the entity: itself when valid, else the entity's
  // first state (idle without a state table), -1 when it has none.
  int32_t FitState(int32_t nState) const;
  // Where the object is seen at time t; t is held within the move unless
  // extrapolating. An attached object is seen at its parent's spot.
  Corvel::Point GetVisualTransform(int32_t t, bool bExtrapolate) const;
  // The visual position at t in metres, without the integer rounding.
  void GetVisualPosPrecise(int32_t t, float out[3]) const;
  // Orientation setters of the script API, on the game clock (Rotate on the
  // given start time): up is the direction of the object's local z axis.
  void SetOrientation(const Corvel::Point& up, int32_t nAngle, int32_t nDuration);
  void Rotate(const Corvel::Point& axis, int32_t nAngle, int32_t nStart, int32_t nDuration);
  // Heading at once, pitch over the duration.
  void Face3D(const Corvel::Point& target, int32_t nDuration);

  // Visual orientation and relative geometry (geGameObject_orient.cpp). An
  // attached object is turned by its parent and its spot: the result is
  // cached per time in the extension record, under g_AttachLock.
  int32_t GetVisualAngle(int32_t t) const;
  Corvel::Point GetVisualAxis(int32_t t) const;
  // Recomputes the cached attach orientation for time t, unless it already
  // holds that time (or a later one) and bForce is clear.
  void RefreshAttachOrientation(int32_t t, bool bForce) const;
  // World rotation of a spot: the render object's answer, else GetSpotRotation.
  void GetSpotTransform(int32_t nSpot, Corvel::Point& axis, int32_t& nAngle) const;
  // World rotation of a spot from the entity's data; spot -1 is the object.
  void GetSpotRotation(int32_t nSpot, int32_t& nAngle, Corvel::Point& axis) const;
  // A point of the object's frame in the world, at the object's visual state now.
  Corvel::Point GetRelativePoint(const Corvel::Point& local) const;
  // The spot of the type nearest to the point in x and y (the type's range,
  // else the default type's); -1 without entity or spot.
  int32_t GetNearestSpot(int32_t nState, int32_t nSpotType, const Corvel::Point& p) const;
  // The spot range of the type in the state, with the same fallback; false when empty.
  bool GetSpotRangeOrDefault(int32_t nState, int32_t nSpotType, int32_t& nStart, int32_t& nEnd) const;
  Corvel::Point GetStateStepVector(int32_t nState) const;
  Corvel::Point GetStepVector() const;
  // The state's displacement over nLength ms of object time from nStart (the
  // whole step for a negative length), scaled by the object's scale and
  // turned by nAngle about its axis; (0, 0, 0) without an entity.
  Corvel::Point GetStepVector(int32_t nState, int32_t nAngle, int32_t nStart, int32_t nLength) const;
  // Units per second of the running move; (0, 0, 0) without one.
  Corvel::Point GetVelocityVector() const;
  // The visual offset from the spot; false when no extension record could be had.
  bool SetOffsetPos(const Corvel::Point& p);
  bool SetOffsetAxis(const Corvel::Point& axis);
  bool SetOffsetAngle(int32_t nAngle);
  // World position of a spot (-1: the object's own visual position).
  Corvel::Point GetSpotPos(int32_t nSpot) const;
  // As drawn: the render object's answer first.
  Corvel::Point GetSpotVisualPos(int32_t nSpot) const;
  // A box of the object's frame in the world (x and y ranged over the corners).
  Corvel::Box GetRelativeBox(const Corvel::Box& box) const;
  void GetBSphere(Corvel::Point& centre, int32_t& nRadius) const;

  // Attachments (geGameObject_attach.cpp), under g_AttachLock; the calls
  // that move children take the position lock before it. Attach puts
  // the child on a spot of this object; it is refused (false) without an
  // entity, for no child, and for the object itself or one of its ancestors.
  bool Attach(GameObject* pChild, int32_t nSpot);
  // Takes child i off this object where it was seen; null for a bad number.
  GameObject* DetachChild(int32_t i);
  void Detach(GameObject* pChild);
  void DetachFromParent();
  // True when pOther is this object or one of its ancestors.
  bool IsSelfOrAncestor(const GameObject* pOther) const;
  // The world scale of this object and everything below it.
  void UpdateWorldScale();
  // After a change of state or entity: each child to the spot of the same
  // name in the new state, else to the state's first spot.
  void RefitAttaches();
  void UpdateFadeDistances();
  // This object's fade distances only, its attached children untouched.
  void UpdateOwnFadeDistances();
  // The packed fade word of this object's own distances, without storing
  // it; true when they keep the object past the fade cull radius.
  bool OwnFadeDistances(uint16_t& uWord) const;
  void SetCustomFadeGroup(uint8_t uGroup);

  // The script table (geGameObject_script.cpp), on the given script state.
  // CreateLuaTable calls the class's "new"; with bKeep the table (or nil)
  // stays pushed. PushLuaTable pushes the table, made when missing, and
  // returns the stack height before the push; PushLuaField pushes the table
  // and, when it is not nil, the member.
  void CreateLuaTable(bool bKeep, lua_State* L);
  int PushLuaTable(lua_State* L);
  // Drops the object's entry of "__cobjectToCObject" (null L: the global
  // state), so that neither a save nor a new object at the same address
  // finds the table again.
  void ForgetLuaTable(lua_State* L);
  // The record's memory is about to go back to the pool: the script table
  // it had (kept aside by ForgetLuaTable) stops pointing at it, so a script
  // still holding that table gets no object instead of freed memory.
  void DetachLuaTable(lua_State* L);
  int PushLuaField(lua_State* L, const char* pMember);
  // Readers of members: 0x80000001 for a missing or unreadable integer.
  int32_t GetLuaInt(const char* pMember);
  bool GetLuaBool(const char* pMember);
  // Valid while the script keeps the string; null for other types.
  const char* GetLuaString(const char* pMember);
  // The member "offset", or (0x80000000, 0x80000000, InvalidZ).
  Corvel::Point GetLuaOffset();
  // The array member as points; an element of another kind is reported and
  // gives an empty list.
  void GetLuaPoints(const char* pMember, std::vector<Corvel::Point>& out);
  // The member "__colors": its numbers (and numeric strings), in order.
  void GetLuaColors(std::vector<uint32_t>& out);
  void SetLuaFalse(const char* pMember);
  void SetLuaEntityName(Corvel::StrID name);
  // Calls the script function "CopyObj" with the tables of a and b.
  static void CopyLuaState(GameObject* a, GameObject* b);

  // Animation channels (geGameObject_anim.cpp). Channel 0 plays m_state;
  // channels 1..8 blend other states of the entity over it. Times are on the
  // object's clock; a bad channel or value is reported on "GO" and changes
  // nothing. Setters on an object whose entity has no state are ignored.
  void SetAnim(int32_t nChannel, int32_t nState, uint32_t uFlags, int32_t nSpeed, int32_t nWeight,
               const char* pSound);
  void ClearAnim(int32_t nChannel);
  void SetAnimStartTime(int32_t nChannel, int32_t nTime);
  // Speed and weight reach the value over nRamp ms from their current value.
  void SetAnimSpeed(int32_t nChannel, int32_t nSpeed, int32_t nRamp);
  void SetAnimWeight(int32_t nChannel, int32_t nWeight, int32_t nRamp);
  // The entity's mask number nMask (none for a number outside its masks).
  void SetAnimMask(int32_t nChannel, int32_t nMask, bool bInverted);
  void SetAnimPhase(int32_t nChannel, int32_t nPhase);
  // Clamped to 0..255; every channel goes on from where it is.
  void SetAnimSpeedModifier(int32_t nPercent);
  // The channel's record; null for a channel that does not exist.
  const AnimState* GetAnimChannel(int32_t nChannel) const;
  int32_t GetChannelState(int32_t nChannel) const;
  // The phase as played, 0..D-1; 0 for a channel without record.
  int32_t GetAnimPhase(int32_t nChannel) const;
  int32_t GetAnimStartTime(int32_t nChannel) const;
  // Ramp values now: 100 for channel 0 of an object without own record, 0 for a missing channel.
  int32_t GetAnimSpeed(int32_t nChannel) const;
  int32_t GetAnimWeight(int32_t nChannel) const;
  bool IsAnimLooping(int32_t nChannel) const;
  // The first channel playing the state (0 first), or -1.
  int32_t FindAnimChannel(int32_t nState) const;
  // The state's duration in ms at speed 100 (0 without it), or at the
  // object's speeds of channel 0 when scaled.
  int32_t GetStateDuration(int32_t nState) const;
  int32_t GetAnimDuration(int32_t nState, bool bScaled) const;
  // Timing on the object's clock; 999999999 when the speeds are 0.
  int32_t TimeToAnimEnd(int32_t nChannel) const;
  int32_t TimeOfActionMoment(int32_t nState) const;
  int32_t TimeToActionMoment(int32_t nState) const;
  // Moment nNumber (from 0) after the channel's phase, before it when
  // reversed; a negative number counts the other way. False when none.
  bool TypeOfMoment(Corvel::StrID& type, int32_t nChannel, int32_t nNumber) const;
  // The time until the moment, or -1 when there is none.
  int32_t TimeToMoment(int32_t nChannel, Corvel::StrID name, int32_t nNumber) const;
  // The sound moment of channel 0: time until it and its list index, -1 and -1 when none.
  void TimeToSoundMoment(int32_t nNumber, int32_t& nTime, int32_t& nRecord) const;
  void GetPlayingSoundMoment(int32_t nNumber, Corvel::StrID& sound, Corvel::StrID& type, int32_t& nTime,
                             int32_t& nRecord) const;
  void UpdateAnimatedFlag();
  // One line on the channel into a buffer of kAnimDebugSize; false for a missing channel.
  bool GetAnimDebug(int32_t nChannel, char* pBuffer) const;

  // The record form of save games; see geGameObject_persist.cpp.
  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream);

  Corvel::Point m_pos = InvalidPos;    // z InvalidZ = on the ground
  int16_t m_axis[3] = {0, 0, 4096};    // unit 4096
  int16_t m_angle = 0;                 // arc-minutes 0..21599
  ClassRecord* m_pClass = nullptr;     // never null once initialised
  std::atomic<IRenderObj*> m_pRenderObj{nullptr};
  GameObjectEx* m_pEx;                 // the shared default until the first write; never null
  uint32_t m_colorModifier = 0x64646464; // colour percents in bytes 0..2, opacity percent in byte 3
  int32_t m_groundZ = Corvel::InvalidZ;  // cached ground height of an object on the ground
  FlagWord m_gameFlags = 0;  // read by the render and particle threads
  FlagWord m_enumFlags = 0;
  // The collection / user-data word: the low half is the collection index
  // (meaningful while efInCollection is set), the high half user data.
  uint32_t m_collectionIdx = 0;
  uint32_t m_blockPassOutline = 0;    // cf3DBlockPass classes; 0 = none
  int16_t m_state = 0;                // global entity state index
  uint16_t m_scale = 100;             // percent
  uint16_t m_fadeDistances = 0;       // packed for the renderer; 0 = no fade
  uint8_t m_viewOpacity[2] = {100, 100};
  uint8_t m_renderKind = rkNone;
  uint8_t m_customFadeGroup = 0;      // 0 = the class's group
  Handle m_handle = 0;                // 0 after release
  // Where the object map last stored the object: its cell's number, chunk
  // and entry. The map trusts the hint only for the cell it was asked about
  // and only while the entry still names the object, so that moves, mask
  // changes and removals reach the entry without searching the cell's chain.
  MapChunk* m_pMapChunk = nullptr;
  uint8_t m_mapEntry = 0;
  uint32_t m_mapCell = 0;

private:
  // GetEx's allocation of the object's own record.
  bool MakeOwnEx();
  // Done's last step: the object and its children at InvalidPos, no motion.
  void ClearDonePlacement();
  void UpdateListsOnSet(uint32_t uBits);
  void UpdateListsOnClear(uint32_t uBits);
  void ForEachChild(void (GameObject::*pfn)(uint32_t), uint32_t uBits);
  void SetRenderKindOfClass();
  // The fields every new object of the class starts with, and its handle.
  void ResetForClass(ClassRecord* pClass);
  // SetAxisAndAngle's writes: the axis normalised, the angle reduced.
  void WriteAxisAndAngle(const Corvel::Point& axis, int32_t nAngle);
  // The enumeration flags a new object gains from its class and entity
  // (a code-rendered class also takes its render kind here).
  uint32_t InitEnumFlags();
  void AddInitEnumFlags();
  // Init's SetPosNow of a new record: no motion, children or surfaces at
  // an old place yet, and Init marks the ground stale right after.
  void PlaceNewRecord(const Corvel::Point& pos);
  void PlaceOnHeightSurfaces(const Corvel::Point& pos);
  void CopyMotionFrom(const GameObject& source);
  // SetAnim without the checks and the propagation to synchronised children.
  void StartAnim(int32_t nChannel, int32_t nState, uint32_t uFlags, int32_t nSpeed, int32_t nWeight,
                 const char* pSound);
  void RestartChannel(AnimState& channel, int32_t nChannel, int32_t nState, uint32_t uFlags, int32_t nSpeed,
                      int32_t nWeight);
  void StartStateSounds(Entity* pEntity, int32_t nState, const char* pSound);
  // The channel, made when missing; null when the object cannot have one.
  AnimState* MakeAnimChannel(int32_t nChannel);
  // Runs the call on every attached child with gofSyncState, under a ChildMoveLock.
  template <class F> void ForEachSyncChild(F call);
  // Children follow their parent's move from the start time.
  void MoveAttached(int32_t nStart);
  void MoveAttachedChild(GameObject* pChild, int32_t nStart, int32_t nRemaining, const Corvel::Orientation& own);
  // The offset block, made on first use; null when no record could be had.
  ObjectOffsets* MakeOffsets();
  // The attached branch of GetVisualTransform.
  Corvel::Point GetAttachedVisualPos(int32_t t) const;
  // The end shared by the setters of position, angle and axis: the motion
  // state cleared or its times set, children moved, surfaces reported.
  // SetAxis with the axis already scaled.
  void PutAxis(const Corvel::Point& axis, int32_t nStart, int32_t nDuration);
  void FinishMotion(bool bClear, int32_t GameObjectEx::*pStart, int32_t GameObjectEx::*pDuration, int32_t nStart,
                    int32_t nDuration);
  const GameObject* GetRoot() const;
  Corvel::ErrorCategory PersistEx(Corvel::IPersistStream* pStream);
};

// The shared default extension record. Inline, as OwnsEx is: walkers ask
// it for every object they pass.
inline GameObjectEx* GetDefaultEx()
{
  static GameObjectEx s_Default;
  return &s_Default;
}

inline bool GameObject::OwnsEx() const
{
  return m_pEx && m_pEx != GetDefaultEx();
}

// A point of a local frame in the world: scaled by the percent (truncating),
// turned by the angle about the axis and moved to the origin; a local z of
// InvalidZ stays InvalidZ.
Corvel::Point LocalToWorld(int32_t nScale, const Corvel::Point& p, const Corvel::Point& origin, int32_t nAngle,
                           const Corvel::Point& axis);

// Re-entrant; guards every walk over m_attaches and every parent link, the
// object map's unplaced table, stored masks and GC queue. Lock order:
// g_GameObjectLock (the position lock), then this one. A walk that may move
// the children (their SetPos takes the position lock) holds a ChildMoveLock;
// a walk that only reads or flags them takes this lock alone.
extern std::recursive_mutex g_AttachLock;

// g_GameObjectLock and then g_AttachLock, for the scope.
class ChildMoveLock
{
public:
  ChildMoveLock();
  ~ChildMoveLock();
  ChildMoveLock(const ChildMoveLock&) = delete;
  ChildMoveLock& operator=(const ChildMoveLock&) = delete;
};

// A process-wide list of objects with its own lock; order is not kept.
class ObjectList
{
public:
  void Add(GameObject* pObject);
  void Remove(GameObject* pObject);
  bool Contains(GameObject* pObject);
  // The renderer's copy.
  std::vector<GameObject*> Snapshot();

private:
  std::mutex m_Lock;
  std::vector<GameObject*> m_Objects;
};
ObjectList& GetAlwaysRenderableList();
ObjectList& GetCameraAttachedList();

// The two object pools; set by the game's set-up, cleared at its end.
void SetObjectPools(Corvel::FixedSizeAllocator* pObjects, Corvel::FixedSizeAllocator* pObjectsEx);
Corvel::FixedSizeAllocator* GetObjectPool();
Corvel::FixedSizeAllocator* GetObjectExPool();
// A record from the "GameObject" pool with the record defaults, or null.
GameObject* NewObjectRecord();
// The final destruction: ReleaseRecord, then the memory back to the pool.
void DestroyObjectRecord(GameObject* pObject);

// Prints "Invalid state ..." on "SetStateDbg" once per class and state in the run.
void ReportInvalidState(const GameObject& object, int32_t nState);

// Fills the script host's lookups of an object's entity and script table.
void InstallObjectLinks();

// True when any member differs from the default record; logs each one.
bool CompareExWithDefault(const GameObjectEx& ex);

// The eleven fade groups (0..10): a percent and three distances each.
constexpr int32_t kFadeGroups = 11;
int32_t GetFadeGroupPercent(int32_t nGroup);
void SetFadeGroupPercent(int32_t nGroup, int32_t nPercent);
void GetFadeGroupDistances(int32_t nGroup, int32_t out[3]);
void SetFadeGroupDistances(int32_t nGroup, const int32_t distances[3]);

} // namespace Pelgin
