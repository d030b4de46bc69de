// Entity definitions: the shared description behind visible game objects.
// An entity owns its states (levels of detail, materials, surfaces, spots,
// moments), its spot array and animation masks, and names up to three parent
// entities whose states it answers for. Game objects, the renderer and the
// placement code only ask it questions by global state index and spot index.
//
// Rules: entities are built, registered, resolved and queried on the script
// thread under the global game lock; once resolved they are read-only but for
// a state's rate, step modifier and render data. Queries never fail loudly: a
// missing state or spot gives a fixed neutral value, and only spot indices
// other than -1 that name no spot are reported, once per entity name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPersist.h"
#include "Corvel/core/crStrID.h"
#include "Corvel/core/crVector.h"
#include "Corvel/fs/fsFileSystem.h"

namespace Pelgin {

class EntityPersist;

// A sound moment of a state, copied from the scripts' "AnimMoments" table.
struct SoundMoment
{
  int32_t nTime = 0; // ms of animation time
  Corvel::StrID sound; // empty: no sound
};
using SoundMomentList = std::vector<SoundMoment>;

// A moment found by a search: its name (or sound) and its distance in time
// from the search's start; nTime -1 and the empty ID when none was found.
struct AnimMomentHit
{
  Corvel::StrID name;
  int32_t nTime = -1;
  bool Found() const { return nTime >= 0; }
};

enum SurfaceType : int32_t
{
  stCollision, stOccluder, stWalk, stBlockPass, stSail, stRoad, stTerrain, stBuild, stClearRoad, stHeight,
  stGate, stService, stSelection, stMinHeight, stMaxHeight, stScafHeight,
  stCount
};
// The surface type names in index order ("collision" ... "scafheight").
extern const char* const g_SurfaceTypeNames[stCount];

// Spot type IDs are spot type indices plus this base.
constexpr int32_t kSpotTypeBase = 0x100000;
// Spot j of the entity in parent slot k (1..3) is spot k * 6000 + j here.
constexpr int32_t kParentSpotStride = 6000;
constexpr int32_t kMaxParents = 3;

class Entity : public Corvel::IPersistent
{
public:
  struct Surface;
  struct Attach;
  struct AnimMask;
  class State;
  // Renderer data of one state; the entity destroys it with the state.
  class StateRenderData
  {
  public:
    virtual ~StateRenderData() = default;
  };
  struct ParentSlot
  {
    Entity* pParent = nullptr; // not owned; linked when the entity is resolved
    State* pMeshState = nullptr; // this entity's mesh pseudo-state for the parent
    std::string name; // parent name until the parent is linked
  };

  Entity();
  ~Entity() override;
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override;

  // Loading from a description file (the entity must be fresh). False when
  // neither the file nor the error entity's file can be read (*pFailed kept),
  // or when a parent is not registered yet (*pFailed set).
  bool LoadFromXml(const char* pPath, bool* pFailed);
  // Links the parents (resolving them first), builds the state index table,
  // the spot-type ranges, the box and the global bounds. Runs once.
  void ResolveInheritance();
  // Prints "Invalid spot accessed for entity %s" the first time per name.
  void ReportInvalidSpot();
  // Copies the script sound moments of the entity's states into the moment
  // store; a state without a script table keeps what the store has.
  void LoadAnimMoments();
  // The state names under "AnimMoments.<entity>" that hold tables; false
  // when the entity has no such table.
  static bool ListMomentStates(const char* pEntity, std::vector<std::string>& out);
  // The moments of "AnimMoments.<entity>.<state>" (the list is replaced);
  // false, with the list untouched, when that table does not exist.
  static bool ReadAnimMoments(const char* pEntity, const char* pState, SoundMomentList& out);
  // Reads the moments of an own state again and stores them, even none;
  // false for a state the entity does not define itself or without a table.
  bool ReloadStateMoments(Corvel::StrID state);
  // The stored sound moments of the state; 0 (and null) when none.
  int32_t GetStateSoundMoments(int32_t nIndex, const SoundMoment** ppFirst);
  // The nSkip-th sound moment from time t forward (or back), wrapping over a
  // looping state; *pIndex gets its place in the list (-1 when none).
  AnimMomentHit FindAnimMoment(int32_t nIndex, int32_t t, bool bBackward, int32_t nSkip, int32_t* pIndex = nullptr);
  int32_t FindAnimMomentTime(int32_t nIndex, int32_t t, bool bBackward, int32_t nSkip);
  // The description moments of a state (the caller guarantees the state).
  int32_t GetStateMomentCount(int32_t nIndex);
  void GetStateMoment(int32_t nIndex, int32_t i, Corvel::StrID& name, int32_t& nTime);
  int32_t CountStateMoments(int32_t nIndex, Corvel::StrID name);
  // The same search over the description moments, in times scaled by the
  // state's rate; only moments of the filter's name (any for the empty ID).
  AnimMomentHit GetAnimMoment(int32_t nIndex, int32_t t, bool bBackward, int32_t nSkip, Corvel::StrID filter);
  Corvel::StrID GetAnimMomentName(int32_t nIndex, int32_t t, bool bBackward, int32_t nSkip);
  int32_t GetAnimMomentTime(int32_t nIndex, int32_t t, bool bBackward, int32_t nSkip, Corvel::StrID filter);
  bool HasSurfacesBox() const { return m_Box.min != m_Box.max; }
  // The entity's flags word, carried in the persisted record; no loader sets
  // it. kKeepsVisualHeight: objects of the entity keep their visual height
  // while the placement brush turns them.
  enum : uint32_t { kKeepsVisualHeight = 4 };
  uint32_t GetFlags() const { return uint32_t(m_nReserved2); }
  void SetFlags(uint32_t uFlags) { m_nReserved2 = int32_t(uFlags); }

  // Registry (entRegistry.cpp).
  static Entity* Find(Corvel::StrID name);
  static Entity* GetErrorEntity();
  // Builds the entity of that file and registers it under the name,
  // replacing (and re-pointing parents of) an entity of the same name.
  static void LoadEntity(Corvel::StrID name, const char* pPath, bool* pFailed);
  // Resolves the inheritance of every registered entity.
  static void ResolveAll();
  static void DeleteAll();
  // DeleteAll, then every class forgets its entity (it is looked up again
  // at the next class reload).
  static void ReloadAll();
  // The file of all entities with the global state and spot tables. Reading
  // takes effect only when the whole file was read (and checked); version
  // other than 257 fails with "Entity binary file version mismatch, loading
  // cancelled!". A complete read publishes "EntityStates" and "EntitySpots".
  static Corvel::ErrorCategory PersistAll(Corvel::IPersistStream* pStream);
  // Writes the file beside the path and moves it over the path.
  static Corvel::ErrorCategory SaveAllToFile(const char* pPath);
  static Corvel::ErrorCategory LoadAllFromFile(Corvel::RCPtr<Corvel::IBlock> block);
  static int32_t GetEntityCount();
  static Corvel::StrID GetEntityName(int32_t i);
  static int32_t GetStateIdx(Corvel::StrID name);
  static Corvel::StrID GetStateName(int32_t nIndex);
  static void SetStateName(int32_t nIndex, Corvel::StrID name);
  static int32_t GetIdleState();
  static void RebuildStateNames();
  static void RebuildSpotTypeNames();
  static void RebuildStateIndexMap();
  static int32_t GetMaxEntityRadius();
  static int32_t GetMaxEntityExtent();
  static Corvel::Box GetMaxEntityBox();

  // State resolution: own, or inherited through a parent slot. The visual
  // view of an inherited state is this entity's mesh pseudo-state for that
  // parent; the logic view is the parent's own answer.
  State* GetState(int32_t nIndex, bool bVisual = false);
  bool HasState(int32_t nIndex) const;
  // Next global index after nIndex (-1 starts) that the entity answers for; -1 at the end.
  int32_t GetNextStateIdx(int32_t nIndex) const;
  bool IsInheritedState(int32_t nIndex) const;
  Entity* GetInheritingParent(int32_t nIndex) const;
  State* FindOwnState(Corvel::StrID name);
  bool HasOnlyIdleState() const;
  Entity* GetParent(int32_t nSlot) const { return nSlot >= 0 && nSlot < kMaxParents ? m_Parents[nSlot].pParent : nullptr; }
  int32_t GetParentCount() const { return m_nInheritEntries; }
  bool HasSurfaceTypes(uint32_t uMask) const { return (m_uSurfaceTypes & uMask) != 0; }
  const AnimMask* GetAnimMask(int32_t i) const;
  int32_t FindAnimMask(const char* pName) const;

  // Logic-view state queries.
  void GetStateBBox(int32_t nIndex, Corvel::Point& min, Corvel::Point& max);
  void GetStateBSphere(int32_t nIndex, Corvel::Point& centre, int32_t& nRadius);
  void GetStateSize(int32_t nIndex, int32_t& nWidth, int32_t& nDepth);
  int32_t GetStateEffectiveDuration(int32_t nIndex); // ms, duration * 100 / rate
  int32_t GetActionTime(int32_t nIndex);
  int32_t GetStateRate(int32_t nIndex); // percent
  void SetStateRate(int32_t nIndex, int32_t nRate);
  int32_t GetStateStepModifier(int32_t nIndex); // percent
  void SetStateStepModifier(int32_t nIndex, int32_t nModifier);
  int32_t GetStepLength(int32_t nIndex);
  bool IsStateLooping(int32_t nIndex);
  bool IsTerrainDecal(int32_t nIndex);
  const char* GetStateAnimFile(int32_t nIndex);
  int32_t GetCompensationMode(int32_t nIndex);
  const char* GetStateLabel(int32_t nIndex);
  // Spots of one spot type ID in the state, end exclusive; (-1, -1) when the
  // state has spots but none of the type, (0, 0) without the state.
  void GetSpotRange(int32_t nIndex, int32_t nSpotType, int32_t& nStart, int32_t& nEnd);
  void GetAllSpotsRange(int32_t nIndex, int32_t& nStart, int32_t& nEnd);
  // Displacement of the animation over nSpan ms from nStart (the whole step
  // for a negative span); (-1, -1, -1) without the state.
  Corvel::Point GetStepVector(int32_t nIndex, int32_t nStart, int32_t nSpan);

  // Visual-view state queries.
  uint32_t GetStateFlags(int32_t nIndex);
  uint32_t GetLODCount(int32_t nIndex);
  uint32_t GetLODDistance(int32_t nIndex, uint32_t uLod);
  uint32_t GetLODIndex(int32_t nIndex, uint32_t uLod);
  const char* GetStateMeshName(int32_t nIndex, uint32_t uLod);
  uint32_t GetStateNumMaterials(int32_t nIndex, uint32_t uLod);
  const char* GetMaterialFile(int32_t nIndex, uint32_t uLod, uint32_t uMaterial);
  const Surface* GetSurfaceList(int32_t nIndex, int32_t nType);
  int32_t GetSurfaceCount(int32_t nIndex, int32_t nType);
  uint32_t GetSurfaceHash(int32_t nIndex, int32_t nType);
  int32_t GetOccluderCount(int32_t nIndex);
  // The surfaces box and type mask; both untouched when the state has no surfaces.
  void GetSurfacesBox(int32_t nIndex, Corvel::Box& box, uint32_t& uTypeMask);
  int32_t GetSurfacesExtent(int32_t nIndex);
  struct CollisionSphere;
  struct CollisionBox;
  const CollisionSphere* GetCollisionSpheres(int32_t nIndex, int32_t& nCount);
  const CollisionBox* GetCollisionBoxes(int32_t nIndex, int32_t& nCount);
  Surface GetSurfaceTriangle(int32_t nIndex, int32_t nTriangle, int32_t nType);
  // The four corners around the type's triangles, grown by the margin, z 0.
  void GetSurfaceRect(int32_t nIndex, int32_t nType, int32_t nMargin, std::vector<Corvel::Point>& out);
  // Appends each triangle of the type as (diagonal start, diagonal end, corner),
  // skipping the second half of a rectangle already listed.
  void GetSurfacesAsBoxes(int32_t nIndex, int32_t nType, std::vector<Corvel::Point>& out);
  StateRenderData* GetStateRenderData(int32_t nIndex, bool bVisual);
  // Destroys the render data the state held and keeps the new one.
  void SetStateRenderData(int32_t nIndex, bool bVisual, StateRenderData* pData);

  // Spot queries by spot index (own, or k * 6000 + j in parent slot k).
  Attach* GetSpot(int32_t nSpot);
  Corvel::StrID GetSpotName(int32_t nSpot);
  Corvel::StrID GetSpotNote(int32_t nSpot);
  Corvel::StrID GetSpotBone(int32_t nSpot);
  Corvel::Point GetSpotPos(int32_t nSpot);
  int32_t GetSpotAngle(int32_t nSpot);
  Corvel::Point GetSpotAxis(int32_t nSpot);
  int32_t GetSpotScale(int32_t nSpot);
  Corvel::Mat4F GetSpotMatrix(int32_t nSpot);
  int32_t GetSpotType(int32_t nSpot);

  Corvel::StrID GetName() const { return m_Name; }
  const std::string& GetPath() const { return m_Path; }
  int32_t GetOwnStateCount() const { return m_nOwnStates; }
  int32_t GetVisibleStateCount() const { return m_nVisibleStates; }
  int32_t GetSpotCount() const; // defined below, where a spot is complete
  int32_t GetRadius() const { return m_nRadius; }
  const Corvel::Box& GetBox() const { return m_Box; }

  // File existence asked during a load, each path once per entity.
  bool FileExistsCached(const std::string& path);

  Corvel::StrID m_Name;
  Corvel::StrID m_SoundBank; // the entity's name when its sound bank exists
  std::unique_ptr<State> m_pDefaultState; // from the description's top-level elements
  std::vector<State> m_States; // own states, moment copies, then mesh pseudo-states
  int32_t m_nOwnStates = 0; // own states and moment copies
  int32_t m_nVisibleStates = 0; // own and inherited
  int32_t m_nInheritEntries = 0; // mesh pseudo-states at the end of m_States
  int32_t m_nStateTableSize = 0; // g_nStateCount when resolved
  // Per global state index: n > 0 own state n - 1, -k parent slot k, 0 absent.
  // Empty for an idle-only entity.
  std::vector<int32_t> m_StateTable;
  std::vector<Attach> m_Spots; // all spots; each state owns a contiguous run
  std::vector<AnimMask> m_AnimMasks;
  Corvel::Box m_Box; // union of the own states' surface boxes
  int32_t m_nRadius = 0; // largest bounding-sphere reach of the own states
  int32_t m_nBillboardIndex = -1; // set by the renderer
  int32_t m_nMaterialScale = 1000; // time scale of the entity's materials, 1000 = 1.0; set by the renderer
  int32_t m_nShadowBias = 0; // record of the renderer's shadow-bias table; not persisted
  int32_t m_nReadyState = -1; // last state the renderer found ready to draw; not persisted
  bool m_bReserved = false;
  int32_t m_nReserved2 = 0; // the flags word (GetFlags)
  bool m_bResolved = false;
  bool m_bHasOccluders = false;
  int32_t m_nReserved3 = -1;
  uint32_t m_uSurfaceTypes = 0; // bit (1 << type) per surface type any state uses
  std::string m_Path; // the description file
  bool m_bIdleOnly = false; // one visible state, the idle state; no table
  std::map<int32_t, Corvel::StrID> m_KeyMap;
  int32_t m_nReserved4 = 0;
  ParentSlot m_Parents[kMaxParents];
  std::map<std::string, bool> m_ExistCache; // not persisted
  // Mesh pseudo-states of parent slots read from a stream, which carries them
  // apart from the state array.
  std::unique_ptr<State> m_SlotStates[kMaxParents];

private:
  Corvel::ErrorCategory PersistStates(Corvel::IPersistStream* pStream);
  Corvel::ErrorCategory PersistStateArray(Corvel::IPersistStream* pStream);
  Corvel::ErrorCategory PersistStateTable(Corvel::IPersistStream* pStream);
  Corvel::ErrorCategory PersistScalars(Corvel::IPersistStream* pStream);
  Corvel::ErrorCategory PersistKeyMap(Corvel::IPersistStream* pStream);
  Corvel::ErrorCategory PersistParents(Corvel::IPersistStream* pStream);
  Corvel::ErrorCategory PersistAnimMasks(Corvel::IPersistStream* pStream);
  // After a read: every table entry and spot range inside the arrays.
  Corvel::ErrorCategory CheckRead();
  void BuildStates(EntityPersist& reader, int32_t nOwn);
  void ComputeRadius();
  void SetParentSlots(const EntityPersist& reader);
  void SetAnimMasks(const EntityPersist& reader);
  void LinkParents();
  void BuildStateTable();
  void BuildSpotTypeRanges(State& state);
  void UniteSurfaceBoxes();
  int32_t ParentShift(int32_t nIndex) const;
};

struct Entity::Surface
{
  uint8_t m_uKind = 0; // terrain type (terrain), leading number of the name (blockpass)
  Corvel::Point m_Corners[3] = {{0, 0, Corvel::InvalidZ}, {0, 0, Corvel::InvalidZ}, {0, 0, Corvel::InvalidZ}};

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream);
};

struct Entity::CollisionSphere
{
  Corvel::Point centre;
  int32_t nRadius = 0;
};

// An oriented box: its centre and its three full edge vectors.
struct Entity::CollisionBox
{
  Corvel::Point centre, edgeA, edgeB, edgeC;
};

struct Entity::Attach : public Corvel::IPersistent
{
  Corvel::StrID m_Name; // its spot type is its entry in the global spot table
  Corvel::StrID m_Note;
  Corvel::StrID m_Bone; // lower case
  Corvel::Point m_Pos{0, 0, 0}; // relative to the object
  int32_t m_nAngle = 0; // arc-minutes
  Corvel::Point m_Axis{0, 0, 4096};
  int32_t m_nScale = 100; // percent
  int32_t m_nMatrix = -1; // index in g_SpotMatrices

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override;
};

inline int32_t Entity::GetSpotCount() const { return int32_t(m_Spots.size()); }

struct Entity::AnimMask
{
  struct Bone
  {
    Corvel::StrID name;
    uint32_t uReserved = 0;
    int32_t nWeight = 0;
  };
  Corvel::StrID m_Name;
  std::vector<Bone> m_Bones;

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream);
};

class Entity::State : public Corvel::IPersistent
{
public:
  struct TMtlPair;
  class LOD;
  struct Surfaces;
  struct Moment
  {
    Corvel::StrID name;
    int32_t nTime = 0; // ms
  };
  struct SpotRange
  {
    uint16_t uStart = 0, uEnd = 0;
  };
  enum : uint32_t { sfNoShadow = 1, sfOccluders = 2 };

  State();
  ~State() override;
  State(State&&) noexcept;
  State& operator=(State&&) noexcept;

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override;

  uint32_t m_uFlags = 0; // sfNoShadow, sfOccluders
  Corvel::StrID m_Name; // global state name; empty for the default state
  Corvel::StrID m_MeshDesc; // id of the mesh description used
  std::vector<LOD> m_LODs; // 0 the base mesh, then by distance
  uint32_t m_uFadeMin = 0, m_uFadeMax = 0;
  std::string m_AnimFile;
  StateRenderData* m_pRenderData = nullptr; // destroyed by the entity; not persisted
  std::unique_ptr<Surfaces> m_pSurfaces;
  int32_t m_nStepLength = -1; // world units per animation cycle
  Corvel::Point m_StepVector{0, 0, 0};
  std::vector<SpotRange> m_SpotTypeRanges; // by spot type index; empty unless 2+ spots
  uint16_t m_uFirstSpot = 0, m_uEndSpot = 0;
  int32_t m_nSingleSpotType = -1; // spot type index of the only spot
  int32_t m_nSingleSpotIndex = -1;
  int32_t m_nDuration = 0; // ms
  int32_t m_nActionTime = -1; // ms
  int32_t m_nRate = 100; // percent
  Corvel::StrID m_Reserved;
  Corvel::Point m_BSphereCentre{0, 0, 0};
  int32_t m_nBSphereRadius = 0;
  Corvel::Point m_BoxMin{0, 0, 0}, m_BoxMax{0, 0, 0};
  int32_t m_nBoxWidth = 0, m_nBoxDepth = 0;
  int32_t m_nSortKey = 0;
  std::vector<Moment> m_Moments;
  int32_t m_nCompensation = 0; // 1, or 2 for root motion ("VDA")
  bool m_bTerrainDecal = false;
  bool m_bLooping = false;
  int32_t m_nStepModifier = 100; // percent; not persisted
  bool m_bOwned = false; // read from a stream and taken by an entity; not persisted

private:
  Corvel::ErrorCategory PersistSpotRanges(Corvel::IPersistStream* pStream);
  Corvel::ErrorCategory PersistShape(Corvel::IPersistStream* pStream);
};

struct Entity::State::TMtlPair : public Corvel::IPersistent
{
  Corvel::StrID m_Id;
  std::string m_File;

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override;
};

class Entity::State::LOD : public Corvel::IPersistent
{
public:
  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream) override;
  uint32_t GetTag() const override;

  std::string m_MeshFile;
  std::vector<TMtlPair> m_Materials;
  uint32_t m_uDistance = 0;
  uint32_t m_uIndex = 0; // the description's idx
};

struct Entity::State::Surfaces
{
  std::vector<Surface> m_Lists[stCount];
  uint32_t m_uHashes[stCount] = {};
  Corvel::Box m_Box; // all triangles, spheres and boxes
  uint32_t m_uTypeMask = 0; // bit i when list i is not empty
  int32_t m_nExtent = 0; // farthest horizontal corner of the box; never shrinks
  std::vector<CollisionSphere> m_Spheres;
  std::vector<CollisionBox> m_Boxes;

  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream);
  void UpdateTypeMask();
  void UpdateExtent();
  // Grow the box by every sphere's cube, or every box's corners, then the extent.
  void AddSphereBounds();
  void AddBoxBounds();
};

// Services of other subsystems the entities use; an empty entry gives the
// fallback named beside it.
struct EntityServices
{
  // Index of a terrain type by name; reports unknown names. Empty: 0.
  int32_t (*pfnTerrainTypeIndex)(const char* pTerrain, const char* pEntity) = nullptr;
  // Root motion of a state's animation over [nStart, nStart + nSpan) ms.
  // Empty: the step vector spread evenly over the duration.
  Corvel::Point (*pfnRootMotion)(Entity* pEntity, int32_t nIndex, Entity::State* pState, int32_t nStart,
                                 int32_t nSpan) = nullptr;
};
EntityServices& GetEntityServices();

// Wire forms shared by the records: a u32 length and the bytes.
Corvel::ErrorCategory PersistStrID(Corvel::IPersistStream* pStream, Corvel::StrID& id);
Corvel::ErrorCategory PersistString(Corvel::IPersistStream* pStream, std::string& text);
// Minimum x, y, z, then maximum x, y, z.
Corvel::ErrorCategory PersistBox(Corvel::IPersistStream* pStream, Corvel::Box& box);

} // namespace Pelgin
