// Persisted form of the entity records (the layout of the entity file): each
// record's Persist writes or reads its values in one fixed order. Counts and
// lengths read from a stream are bounded before anything is allocated, and a
// read entity is checked before it may be queried.
#include <algorithm>
#include <cstring>

#include "Corvel/core/crError.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/luaVars/luaVarsStaticRegs.h"

namespace Pelgin {

using Corvel::ErrorCategory;
using Corvel::IPersistStream;

namespace {

// Streams an entity and the records inside it through methods that serve both directions: the same
// chain of calls writes or reads, and IsWriting() marks the few steps that differ, so the order of
// calls is the layout. Entity::Persist takes the states, spots, scalars, key map, parents and
// masks in turn, and the records pass their members to the shared helpers for counts, texts and
// vectors. The first error ends the chain and travels up, leaving the object partly filled. Some
// steps lean on earlier data: the state table needs its size and the idle-only flag, and the spot
// ranges need g_SpotTypes.
constexpr uint32_t kMaxIDLength = 16384;
constexpr uint32_t kMaxTextLength = 1u << 20;
// Also the largest uint16_t, the type in which states keep their spot indices, so even an
// exclusive end after the last allowed spot still fits.
constexpr uint32_t kMaxRecords = 65535; // states, spots, masks, bones, LODs, materials, moments
constexpr uint32_t kMaxTableSize = 1u << 20; // global states
constexpr uint32_t kMaxTriangles = 1u << 22;

// These five classes derive from IPersistent and report a tag. Surface, AnimMask and Surfaces do
// neither and are streamed inline by the record that holds them.
Corvel::PersistRegistration<Entity> s_regEntity;
Corvel::PersistRegistration<Entity::Attach> s_regAttach;
Corvel::PersistRegistration<Entity::State> s_regState;
Corvel::PersistRegistration<Entity::State::TMtlPair> s_regMtlPair;
Corvel::PersistRegistration<Entity::State::LOD> s_regLOD;

uint32_t TagOf(const char* pClass) { return StaticRegs::FindPersistTag(pClass); }

// A count written as i32 (or u32); reading refuses one above uMax.
ErrorCategory PersistCount(IPersistStream* s, uint32_t& uCount, bool bUnsigned, uint32_t uMax, const char* pWhat)
{
  // Both calls move the same 32 bits. A negative signed count therefore shows up as a huge
  // unsigned one, -1 as 4294967295, and the single comparison below refuses it too.
  ErrorCategory err = bUnsigned ? s->PersistUInt(uCount) : s->PersistInt(reinterpret_cast<int32_t&>(uCount));
  if (err)
    return err;
  if (!s->IsWriting() && uCount > uMax)
    return Corvel::SetError(Corvel::Err::InvalidFormat, "%s count %u", pWhat, uCount);
  return nullptr;
}

// The count, then every element; reading replaces the vector's content.
// A read grows the vector element by element, so a count the data does not
// back costs no more memory than the data.
template <class T, class Fn>
ErrorCategory PersistVector(IPersistStream* s, std::vector<T>& v, bool bUnsigned, uint32_t uMax, const char* pWhat,
                            Fn persistOne)
{
  uint32_t uCount = uint32_t(v.size());
  // The count is checked before the vector is cleared, so a refused count leaves the old content
  // in place. bUnsigned only picks the stream call and has to stay the same for a given list, as
  // it is part of the layout.
  if (ErrorCategory err = PersistCount(s, uCount, bUnsigned, uMax, pWhat))
    return err;
  if (s->IsWriting()) {
    for (T& element : v)
      if (ErrorCategory err = persistOne(element))
        return err;
    return nullptr;
  }
  v.clear();
  // The reservation is capped because the count is not yet backed by data: a count of 65535
  // reserves room for 1024 elements, and the rest is allocated as elements really arrive.
  v.reserve(std::min<uint32_t>(uCount, 1024));
  // Each element starts default-constructed, so members the record does not carry get their
  // initial values. If an element fails, it stays in the vector half read.
  for (uint32_t u = 0; u < uCount; ++u)
    if (ErrorCategory err = persistOne(v.emplace_back()))
      return err;
  return nullptr;
}

// The limit applies to reading only; a longer text is written without complaint and would then be
// refused when read back.
ErrorCategory PersistText(IPersistStream* s, std::string& text, uint32_t uMax)
{
  uint32_t uLength = uint32_t(text.size());
  if (ErrorCategory err = s->PersistUInt(uLength))
    return err;
  if (s->IsWriting())
    return uLength ? s->PersistBytes(text.data(), uLength) : nullptr;
  if (uLength > uMax)
    return Corvel::SetError(Corvel::Err::InvalidFormat, "text of %u bytes", uLength);
  // The string is sized first so that the bytes can be read straight into its buffer. A length of
  // 0 leaves it empty and makes no byte call, matching the writing side.
  text.assign(uLength, '\0');
  return uLength ? s->PersistBytes(text.data(), uLength) : nullptr;
}

// A state carried as an object reference, taken only once and only when it
// is a state: a stream that points twice at one state gives it one owner.
Entity::State* TakeState(Corvel::IPersistent* pObject)
{
  // A null reference also ends up as null here, so the callers cannot tell "none", "wrong kind"
  // and "already taken" apart by the result alone; they use the bNew flag of PersistRef for that.
  Entity::State* pState = dynamic_cast<Entity::State*>(pObject);
  if (!pState || pState->m_bOwned)
    return nullptr;
  pState->m_bOwned = true;
  return pState;
}

// A reference: written as it is, or read noting whether the stream made
// its object now.
ErrorCategory PersistRef(IPersistStream* s, Corvel::IPersistent*& pObject, bool& bNew)
{
  bNew = false;
  return s->IsWriting() ? s->PersistObject(pObject) : Corvel::ReadOwnedObject(s, pObject, bNew);
}

// A slot that takes one kind of object refuses a new object of another kind;
// the file reader destroys what the stream made for a failed read.
ErrorCategory OtherKind(const char* pSlot)
{
  return Corvel::SetError(Corvel::Err::InvalidFormat, "%s of another kind", pSlot);
}

} // namespace

ErrorCategory PersistStrID(IPersistStream* s, Corvel::StrID& id)
{
  if (s->IsWriting()) {
    // The ID is written as its C string without the terminator; reading builds the ID anew from
    // the text, so only the characters are stored and no table index.
    uint32_t uLength = uint32_t(std::strlen(id.c_str()));
    if (ErrorCategory err = s->PersistUInt(uLength))
      return err;
    return uLength ? s->PersistBytes(const_cast<char*>(id.c_str()), uLength) : nullptr;
  }
  std::string text;
  if (ErrorCategory err = PersistText(s, text, kMaxIDLength))
    return err;
  id = Corvel::StrID(text.c_str());
  return nullptr;
}

ErrorCategory PersistString(IPersistStream* s, std::string& text) { return PersistText(s, text, kMaxTextLength); }

ErrorCategory PersistBox(IPersistStream* s, Corvel::Box& box)
{
  if (ErrorCategory err = Corvel::PersistPointCoords(s, box.min))
    return err;
  return Corvel::PersistPointCoords(s, box.max);
}

uint32_t Entity::GetTag() const { return TagOf("Pelgin::Entity"); }
uint32_t Entity::Attach::GetTag() const { return TagOf("Pelgin::Entity::Attach"); }
uint32_t Entity::State::GetTag() const { return TagOf("Pelgin::Entity::State"); }
uint32_t Entity::State::TMtlPair::GetTag() const { return TagOf("Pelgin::Entity::State::TMtlPair"); }
uint32_t Entity::State::LOD::GetTag() const { return TagOf("Pelgin::Entity::State::LOD"); }

// The checks wait until the end because the states come before the spots in the stream, and their
// spot ranges can only be compared with the spot array once it is there. Sound moments are not
// part of the record: after a successful check they are fetched through LoadAnimMoments.
ErrorCategory Entity::Persist(IPersistStream* s)
{
  ErrorCategory err = nullptr;
  if ((err = PersistStrID(s, m_Name)) || (err = PersistStrID(s, m_SoundBank)) || (err = PersistStates(s)))
    return err;
  if ((err = PersistVector(s, m_Spots, false, kMaxRecords, "spot", [s](Attach& a) { return a.Persist(s); })))
    return err;
  if ((err = PersistScalars(s)) || (err = PersistKeyMap(s)) || (err = PersistParents(s)) ||
      (err = PersistAnimMasks(s)))
    return err;
  if (s->IsWriting())
    return nullptr;
  if ((err = CheckRead()))
    return err;
  LoadAnimMoments();
  return nullptr;
}

ErrorCategory Entity::PersistStates(IPersistStream* s)
{
  Corvel::IPersistent* pDefault = m_pDefaultState.get();
  bool bNew = false;
  ErrorCategory err = PersistRef(s, pDefault, bNew);
  // A state that failed half way is still ours to destroy.
  if (!s->IsWriting()) {
    m_pDefaultState.reset(TakeState(pDefault));
    // Only an object created by this very reference can be the wrong kind here. A null reference,
    // or a state that already has an owner, simply leaves the entity without a default state.
    if (!err && bNew && !m_pDefaultState)
      err = OtherKind("default state");
  }
  if (err || (err = PersistStateArray(s)))
    return err;
  if ((err = s->PersistInt(m_nVisibleStates)) || (err = s->PersistBool(m_bIdleOnly)))
    return err;
  // An idle-only entity has no table in the stream, so the flag must be read before deciding
  // whether table entries follow. Clearing drops any table the entity held before.
  if (m_bIdleOnly) {
    if (!s->IsWriting())
      m_StateTable.clear();
    return nullptr;
  }
  return PersistStateTable(s);
}

// The counts (with the state table's size between them), then the states.
ErrorCategory Entity::PersistStateArray(IPersistStream* s)
{
  uint32_t uOwn = uint32_t(m_nOwnStates), uInherit = uint32_t(m_nInheritEntries);
  ErrorCategory err = nullptr;
  if ((err = PersistCount(s, uOwn, false, kMaxRecords, "state")) || (err = s->PersistInt(m_nStateTableSize)))
    return err;
  // The cast folds both bounds into one test: a negative size turns into a value far above the
  // limit.
  if (!s->IsWriting() && uint32_t(m_nStateTableSize) > kMaxTableSize)
    return Corvel::SetError(Corvel::Err::InvalidFormat, "state table of %d", m_nStateTableSize);
  // The global count only grows, so it covers the largest table met so far: with a count of 100, a
  // table of 120 raises it to 120 and one of 80 leaves it at 100.
  g_nStateCount = std::max(g_nStateCount, m_nStateTableSize);
  if ((err = PersistCount(s, uInherit, false, kMaxParents, "inherit entry")))
    return err;
  if (!s->IsWriting()) {
    m_nOwnStates = int32_t(uOwn);
    m_nInheritEntries = int32_t(uInherit);
    m_States.clear();
    // Clearing first gives every state its default values again. The writer loops over the whole
    // array while the reader sizes it from the two counts, so m_States must hold exactly
    // m_nOwnStates + m_nInheritEntries states, or the rest of the stream shifts.
    m_States.resize(uOwn + uInherit);
  }
  for (State& state : m_States)
    if ((err = state.Persist(s)))
      return err;
  return nullptr;
}

// The number of entries is m_nStateTableSize, streamed earlier by PersistStateArray, and is not
// repeated here.
ErrorCategory Entity::PersistStateTable(IPersistStream* s)
{
  if (!s->IsWriting())
    m_StateTable.assign(size_t(m_nStateTableSize), 0);
  for (int32_t i = 0; i < m_nStateTableSize; ++i) {
    // A table shorter than its stated size is padded with 0, the mark for an absent state: size 5
    // with entries 1, 0, -2 is written as 1, 0, -2, 0, 0.
    int32_t nEntry = size_t(i) < m_StateTable.size() ? m_StateTable[size_t(i)] : 0;
    if (ErrorCategory err = s->PersistInt(nEntry))
      return err;
    if (!s->IsWriting())
      m_StateTable[size_t(i)] = nEntry;
  }
  return nullptr;
}

// Despite its name, m_nReserved2 carries the flags word behind GetFlags. m_bResolved is stored as
// well, so a read entity comes back with the resolved mark it was written with.
ErrorCategory Entity::PersistScalars(IPersistStream* s)
{
  ErrorCategory err = nullptr;
  if ((err = PersistBox(s, m_Box)) || (err = s->PersistInt(m_nRadius)) || (err = s->PersistInt(m_nBillboardIndex)) ||
      (err = s->PersistBool(m_bReserved)) || (err = s->PersistInt(m_nReserved2)) ||
      (err = s->PersistBool(m_bResolved)) || (err = s->PersistBool(m_bHasOccluders)) ||
      (err = s->PersistInt(m_nReserved3)) || (err = s->PersistUInt(m_uSurfaceTypes)) ||
      (err = PersistString(s, m_Path)))
    return err;
  return s->PersistInt(m_nReserved4);
}

ErrorCategory Entity::PersistKeyMap(IPersistStream* s)
{
  uint32_t uCount = uint32_t(m_KeyMap.size());
  if (ErrorCategory err = PersistCount(s, uCount, true, kMaxRecords, "key"))
    return err;
  if (s->IsWriting()) {
    for (auto& entry : m_KeyMap) {
      // Map keys are const while the stream call takes a reference it may write to, so the key
      // goes through a copy.
      int32_t nKey = entry.first;
      ErrorCategory err = nullptr;
      if ((err = s->PersistInt(nKey)) || (err = PersistStrID(s, entry.second)))
        return err;
    }
    return nullptr;
  }
  m_KeyMap.clear();
  for (uint32_t i = 0; i < uCount; ++i) {
    int32_t nKey = 0;
    Corvel::StrID value;
    ErrorCategory err = nullptr;
    if ((err = s->PersistInt(nKey)) || (err = PersistStrID(s, value)))
      return err;
    // A key that occurs twice keeps its last value, so the map can end up with fewer entries than
    // the count.
    m_KeyMap[nKey] = value;
  }
  return nullptr;
}

// Each slot is a parent reference, a mesh state reference and the parent's name. All three slots
// are streamed, used or not, so no count is needed.
ErrorCategory Entity::PersistParents(IPersistStream* s)
{
  for (int32_t k = 0; k < kMaxParents; ++k) {
    ParentSlot& slot = m_Parents[k];
    Corvel::IPersistent* pParent = slot.pParent;
    Corvel::IPersistent* pMeshState = slot.pMeshState;
    bool bNewParent = false, bNewState = false;
    ErrorCategory err = PersistRef(s, pParent, bNewParent);
    if (!err)
      err = PersistRef(s, pMeshState, bNewState);
    if (!s->IsWriting()) {
      slot.pParent = dynamic_cast<Entity*>(pParent);
      // Ownership differs between the two references: the mesh state goes to m_SlotStates and the
      // slot keeps a plain pointer to it, while the parent is never owned. After a read pMeshState
      // thus points to the slot's own state and not into m_States.
      m_SlotStates[k].reset(TakeState(pMeshState));
      slot.pMeshState = m_SlotStates[k].get();
      if (!err && ((bNewParent && !slot.pParent) || (bNewState && !slot.pMeshState)))
        err = OtherKind("parent");
    }
    if (err || (err = PersistString(s, slot.name)))
      return err;
  }
  return nullptr;
}

ErrorCategory Entity::PersistAnimMasks(IPersistStream* s)
{
  return PersistVector(s, m_AnimMasks, false, kMaxRecords, "anim mask", [s](AnimMask& m) { return m.Persist(s); });
}

ErrorCategory Entity::CheckRead()
{
  int32_t nStates = m_nOwnStates;
  // A positive entry n means own state n - 1, so the own count itself is still valid: with 4 own
  // states, 4 names the last one and 5 is refused. Negative entries name parent slots, down to -3.
  for (int32_t nEntry : m_StateTable)
    if (nEntry > nStates || nEntry < -kMaxParents)
      return Corvel::SetError(Corvel::Err::InvalidFormat, "entity %s: state table entry %d", m_Name.c_str(), nEntry);
  auto spotsFit = [this](const State& state) {
    size_t uSpots = m_Spots.size();
    // Ends are exclusive and may equal the array size: among 10 spots the run 4 to 10 fits and 4
    // to 11 does not. An empty run, with both ends equal, passes too.
    if (state.m_uFirstSpot > state.m_uEndSpot || state.m_uEndSpot > uSpots)
      return false;
    // A negative index means the state has no single spot and needs no check.
    if (state.m_nSingleSpotIndex >= 0 && size_t(state.m_nSingleSpotIndex) >= uSpots)
      return false;
    for (const State::SpotRange& range : state.m_SpotTypeRanges)
      if (range.uStart > range.uEnd || range.uEnd > uSpots)
        return false;
    return true;
  };
  bool bFit = !m_pDefaultState || spotsFit(*m_pDefaultState);
  for (const State& state : m_States)
    bFit = bFit && spotsFit(state);
  if (!bFit)
    return Corvel::SetError(Corvel::Err::InvalidFormat, "entity %s: spot range outside %zu spots", m_Name.c_str(),
                            m_Spots.size());
  return nullptr;
}

// The axis comes last in the stream, after the matrix index, unlike in the declaration. The spot
// type is not stored, since it follows from the name.
ErrorCategory Entity::Attach::Persist(IPersistStream* s)
{
  ErrorCategory err = nullptr;
  if ((err = PersistStrID(s, m_Name)) || (err = PersistStrID(s, m_Note)) || (err = PersistStrID(s, m_Bone)) ||
      (err = Corvel::PersistPointCoords(s, m_Pos)) || (err = s->PersistInt(m_nAngle)) ||
      (err = s->PersistInt(m_nScale)) || (err = s->PersistInt(m_nMatrix)))
    return err;
  return Corvel::PersistPointCoords(s, m_Axis);
}

ErrorCategory Entity::AnimMask::Persist(IPersistStream* s)
{
  if (ErrorCategory err = PersistStrID(s, m_Name))
    return err;
  // A bone's uReserved is not carried and is 0 after a read. The bone count is unsigned while the
  // mask count around it is signed.
  return PersistVector(s, m_Bones, true, kMaxRecords, "bone", [s](Bone& bone) {
    ErrorCategory err = PersistStrID(s, bone.name);
    return err ? err : s->PersistInt(bone.nWeight);
  });
}

ErrorCategory Entity::Surface::Persist(IPersistStream* s)
{
  if (ErrorCategory err = s->PersistUChar(m_uKind))
    return err;
  for (Corvel::Point& corner : m_Corners)
    if (ErrorCategory err = Corvel::PersistPointCoords(s, corner))
      return err;
  return nullptr;
}

// Reordering members of the class is harmless, but reordering these calls changes the layout. The
// spot run is stored as plain indices into the entity's spot array, which CheckRead verifies
// later.
ErrorCategory Entity::State::Persist(IPersistStream* s)
{
  ErrorCategory err = nullptr;
  if ((err = s->PersistUInt(m_uFlags)) || (err = PersistStrID(s, m_Name)) || (err = PersistStrID(s, m_MeshDesc)))
    return err;
  if ((err = PersistVector(s, m_LODs, true, kMaxRecords, "LOD", [s](LOD& lod) { return lod.Persist(s); })))
    return err;
  if ((err = s->PersistUInt(m_uFadeMin)) || (err = s->PersistUInt(m_uFadeMax)) ||
      (err = PersistString(s, m_AnimFile)) || (err = s->PersistInt(m_nStepLength)) ||
      (err = Corvel::PersistPointCoords(s, m_StepVector)) || (err = s->PersistUShort(m_uFirstSpot)) ||
      (err = s->PersistUShort(m_uEndSpot)) || (err = PersistSpotRanges(s)))
    return err;
  if ((err = s->PersistInt(m_nSingleSpotType)) || (err = s->PersistInt(m_nSingleSpotIndex)) ||
      (err = s->PersistInt(m_nDuration)) || (err = s->PersistInt(m_nActionTime)) || (err = s->PersistInt(m_nRate)) ||
      (err = PersistStrID(s, m_Reserved)) || (err = PersistShape(s)))
    return err;
  if ((err = PersistVector(s, m_Moments, false, kMaxRecords, "moment", [s](Moment& m) {
         ErrorCategory e = PersistStrID(s, m.name);
         return e ? e : s->PersistInt(m.nTime);
       })))
    return err;
  if ((err = s->PersistBool(m_bTerrainDecal)) || (err = s->PersistBool(m_bLooping)))
    return err;
  return s->PersistInt(m_nCompensation);
}

// One pair per registered spot type, as many as there are types now.
ErrorCategory Entity::State::PersistSpotRanges(IPersistStream* s)
{
  bool bHas = !m_SpotTypeRanges.empty();
  if (ErrorCategory err = s->PersistBool(bHas))
    return err;
  size_t uTypes = g_SpotTypes.size();
  if (!s->IsWriting())
    m_SpotTypeRanges.assign(bHas ? uTypes : 0, SpotRange());
  if (!bHas)
    return nullptr;
  for (size_t i = 0; i < uTypes; ++i) {
    // Types registered after the ranges were built have no entry in the vector and are written as
    // the empty range 0 to 0.
    SpotRange range = i < m_SpotTypeRanges.size() ? m_SpotTypeRanges[i] : SpotRange();
    ErrorCategory err = nullptr;
    if ((err = s->PersistUShort(range.uStart)) || (err = s->PersistUShort(range.uEnd)))
      return err;
    if (!s->IsWriting())
      m_SpotTypeRanges[i] = range;
  }
  return nullptr;
}

ErrorCategory Entity::State::PersistShape(IPersistStream* s)
{
  ErrorCategory err = nullptr;
  if ((err = Corvel::PersistPointCoords(s, m_BSphereCentre)) || (err = s->PersistInt(m_nBSphereRadius)) ||
      (err = Corvel::PersistPointCoords(s, m_BoxMin)) || (err = Corvel::PersistPointCoords(s, m_BoxMax)) ||
      (err = s->PersistInt(m_nBoxWidth)) || (err = s->PersistInt(m_nBoxDepth)) || (err = s->PersistInt(m_nSortKey)))
    return err;
  // The surfaces are optional and announced by a whole integer; any value other than 0 counts as
  // present when read.
  int32_t nHasSurfaces = m_pSurfaces ? 1 : 0;
  if ((err = s->PersistInt(nHasSurfaces)))
    return err;
  // A read always starts from new or no surfaces, so nothing of an earlier shape survives.
  if (!s->IsWriting())
    m_pSurfaces.reset(nHasSurfaces ? new Surfaces() : nullptr);
  return m_pSurfaces ? m_pSurfaces->Persist(s) : nullptr;
}

ErrorCategory Entity::State::LOD::Persist(IPersistStream* s)
{
  ErrorCategory err = nullptr;
  if ((err = PersistString(s, m_MeshFile)))
    return err;
  // Cuts the name at its first zero byte, so that its size agrees with its C string: a stored text
  // of 6 bytes ending in a zero becomes 5 characters long.
  if (!s->IsWriting())
    m_MeshFile.resize(std::strlen(m_MeshFile.c_str()));
  if ((err = s->PersistUInt(m_uDistance)) || (err = s->PersistUInt(m_uIndex)))
    return err;
  return PersistVector(s, m_Materials, true, kMaxRecords, "material",
                       [s](TMtlPair& pair) { return pair.Persist(s); });
}

ErrorCategory Entity::State::TMtlPair::Persist(IPersistStream* s)
{
  if (ErrorCategory err = PersistStrID(s, m_Id))
    return err;
  return PersistString(s, m_File);
}

ErrorCategory Entity::State::Surfaces::Persist(IPersistStream* s)
{
  ErrorCategory err = nullptr;
  // Every surface type has its list and hash in the stream, even when the list is empty, so adding
  // or reordering SurfaceType values changes the layout.
  for (int32_t i = 0; i < stCount; ++i) {
    auto persistOne = [s](Surface& surface) { return surface.Persist(s); };
    if ((err = PersistVector(s, m_Lists[i], false, kMaxTriangles, "surface", persistOne)) ||
        (err = s->PersistUInt(m_uHashes[i])))
      return err;
  }
  // The box, type mask and extent are taken from the stream as they are and not recomputed from
  // the lists, so they must be up to date when the surfaces are written.
  if ((err = PersistBox(s, m_Box)) || (err = s->PersistInt(reinterpret_cast<int32_t&>(m_uTypeMask))) ||
      (err = s->PersistInt(m_nExtent)))
    return err;
  if ((err = PersistVector(s, m_Spheres, false, kMaxTriangles, "collision sphere", [s](CollisionSphere& sphere) {
         ErrorCategory e = Corvel::PersistPointCoords(s, sphere.centre);
         return e ? e : s->PersistInt(sphere.nRadius);
       })))
    return err;
  return PersistVector(s, m_Boxes, false, kMaxTriangles, "collision box", [s](CollisionBox& box) {
    // The three edges go before the centre, the reverse of the declaration.
    for (Corvel::Point* p : {&box.edgeA, &box.edgeB, &box.edgeC, &box.centre})
      if (ErrorCategory e = Corvel::PersistPointCoords(s, *p))
        return e;
    // The explicit type is needed because the lambda's return type is deduced, and a bare nullptr
    // would not match the ErrorCategory returned inside the loop.
    return ErrorCategory(nullptr);
  });
}

} // namespace Pelgin
