// The persisted form of entities: a loaded entity with a parent survives a
// write and a read, long texts take any length, and damaged streams give an
// error instead of an entity that could not be queried safely.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/luaVars/luaVarsStaticRegs.h"
#include "entTestFixture.h"

using namespace Pelgin;
using Corvel::IPersistent;
using Corvel::Point;
using Corvel::StrID;

namespace {

// Writers and readers work on one memory block, so what a test writes is what it reads next. A
// block that was already used is emptied with SetSize(0) before it is written again; otherwise
// Bytes() could still count the tail of the earlier stream.
class EntityPersistence : public EntityTest
{
protected:
  void SetUp() override
  {
    EntityTest::SetUp();
    // 256 is no upper limit: the tests write texts of 5000 bytes into the same block.
    Corvel::CreateMemBlock(m_pBlock, 256);
  }
  Corvel::RCPtr<Corvel::IPersistStream> Writer()
  {
    Corvel::RCPtr<Corvel::IPersistStream> ps;
    Corvel::CreatePersistWriter(ps, m_pBlock);
    return ps;
  }
  Corvel::RCPtr<Corvel::IPersistStream> Reader()
  {
    Corvel::RCPtr<Corvel::IPersistStream> ps;
    Corvel::CreatePersistReader(ps, m_pBlock);
    return ps;
  }
  // Returns a copy, so a saved stream stays intact while the block is filled with damaged versions
  // of it.
  std::vector<uint8_t> Bytes()
  {
    const uint8_t* p = static_cast<const uint8_t*>(m_pBlock->GetMemory());
    return std::vector<uint8_t>(p, p + m_pBlock->GetSize());
  }
  void SetBytes(const std::vector<uint8_t>& bytes)
  {
    // The size is set first so that shorter contents leave nothing of a longer stream behind them.
    m_pBlock->SetSize(uint32_t(bytes.size()));
    m_pBlock->Write(0, bytes.data(), uint32_t(bytes.size()));
  }
  // Reads one object reference; the caller owns what was created.
  Corvel::ErrorCategory ReadObject(IPersistent*& pObject)
  {
    pObject = nullptr;
    // Each call makes a new reader and so begins at the start of the block. Reading several
    // objects in a row needs one reader that is kept.
    return Reader()->PersistObject(pObject);
  }
  // Reads one entity and drops it; the stream's result.
  Corvel::ErrorCategory ReadAndDrop()
  {
    IPersistent* pObject = nullptr;
    Corvel::ErrorCategory err = Reader()->PersistObject(pObject);
    // The pointer starts as null, so this also holds when the read fails before creating anything.
    // A parent read along with the entity would not be freed here, as entities do not own their
    // parents.
    delete pObject;
    return err;
  }

  Corvel::RCPtr<Corvel::IBlock> m_pBlock;
};

// The description gives many of the compared fields a value other than their default: two spots of
// one name, a step, a surface, a moment and a further level of detail.
const char kParent[] = R"(<entity><state id="idle"><attach name="seat" spot_pos="1,2,3"/><attach name="seat"/></state>
  <state id="walk"><anim file="w.gr2" duration="700"/><step length="80" vector="80,0,0"/>
    <surf type="walk" points="0,0,1;50,0,1;0,50,1"/><moment id="a" time="3"/>
    <lod idx="4" distance="100"/></state></entity>)";
// Names "Parent", so it can be loaded only after that one. The collision volumes and the material
// reach the entity through the mesh pseudo-state.
const char kChild[] = R"(<entity><inherit entity="Parent" mesh_ref="look"/><anim_mask id="upper"><bone id="spine" weight="5"/></anim_mask>
  <state id="idle"/><mesh_description id="look"><material id="m" file="look.mtl"/>
  <collision_sphere value="0,0,0,10"/><collision_box value="0,0,0,2,0,0,0,2,0,0,0,2"/></mesh_description></entity>)";

// Plain fields are compared by value and lists mostly by length, so a changed element inside a
// moment or level of detail would pass unnoticed.
void ExpectSameState(const Entity::State& a, const Entity::State& b)
{
  EXPECT_EQ(a.m_Name, b.m_Name);
  EXPECT_EQ(a.m_MeshDesc, b.m_MeshDesc);
  EXPECT_EQ(a.m_LODs.size(), b.m_LODs.size());
  EXPECT_EQ(a.m_AnimFile, b.m_AnimFile);
  EXPECT_EQ(a.m_StepVector, b.m_StepVector);
  EXPECT_EQ(a.m_uFirstSpot, b.m_uFirstSpot);
  EXPECT_EQ(a.m_uEndSpot, b.m_uEndSpot);
  EXPECT_EQ(a.m_SpotTypeRanges.size(), b.m_SpotTypeRanges.size());
  EXPECT_EQ(a.m_nSingleSpotIndex, b.m_nSingleSpotIndex);
  EXPECT_EQ(a.m_nDuration, b.m_nDuration);
  EXPECT_EQ(a.m_nActionTime, b.m_nActionTime);
  EXPECT_EQ(a.m_BoxMax, b.m_BoxMax);
  EXPECT_EQ(a.m_Moments.size(), b.m_Moments.size());
  EXPECT_EQ(a.m_bLooping, b.m_bLooping);
  EXPECT_EQ(a.m_nCompensation, b.m_nCompensation);
  // ASSERT leaves this helper when one side has surfaces and the other has not; without it the
  // lines below would follow a null pointer. The calling test carries on.
  ASSERT_EQ(a.m_pSurfaces != nullptr, b.m_pSurfaces != nullptr);
  if (a.m_pSurfaces) {
    EXPECT_EQ(a.m_pSurfaces->m_Box, b.m_pSurfaces->m_Box);
    EXPECT_EQ(a.m_pSurfaces->m_uTypeMask, b.m_pSurfaces->m_uTypeMask);
    EXPECT_EQ(a.m_pSurfaces->m_uHashes[stWalk], b.m_pSurfaces->m_uHashes[stWalk]);
    EXPECT_EQ(a.m_pSurfaces->m_Spheres.size(), b.m_pSurfaces->m_Spheres.size());
    EXPECT_EQ(a.m_pSurfaces->m_Boxes.size(), b.m_pSurfaces->m_Boxes.size());
  }
}

} // namespace

TEST_F(EntityPersistence, TagsComeFromTheRegistrationTable)
{
  Entity entity;
  Entity::State state;
  Entity::State::LOD lod;
  EXPECT_EQ(entity.GetTag(), 0x656E7474u);
  EXPECT_EQ(state.GetTag(), StaticRegs::FindPersistTag("Pelgin::Entity::State"));
  EXPECT_EQ(lod.GetTag(), Corvel::MakePersistTag("elod"));
  EXPECT_EQ(Entity::Attach().GetTag(), Corvel::MakePersistTag("ntat"));
  EXPECT_EQ(Entity::State::TMtlPair().GetTag(), Corvel::MakePersistTag("emtl"));
  // A reader has nothing but the tag to tell it which class to create, so each tag must be known
  // to the factory as well as returned by GetTag().
  std::unique_ptr<IPersistent> pCreated(Corvel::CPersistFactory::Instance()->Create(Corvel::MakePersistTag("ntst")));
  EXPECT_NE(dynamic_cast<Entity::State*>(pCreated.get()), nullptr);
}

TEST_F(EntityPersistence, AnEntityAndItsParentSurviveAWriteAndARead)
{
  RegisterDefaultStates();
  Write("Parent.ent.xml", kParent);
  Write("Child.ent.xml", kChild);
  Entity* pParent = Load("Parent", "Parent.ent.xml");
  Entity* pChild = Load("Child", "Child.ent.xml");
  // Parents are linked here, after both entities are registered. Before that the child holds just
  // the parent's name, and the write would have no parent to carry.
  Entity::ResolveAll();
  // Set by hand to values that a newly created entity would not have by itself, so a field left
  // out of the stream shows up.
  pChild->m_KeyMap[7] = StrID("seven");
  pChild->m_nReserved3 = 42;
  // PersistObject takes a reference to an IPersistent pointer, because reading fills it in.
  // Writing therefore needs a variable of exactly that type too.
  IPersistent* pWrite = pChild;
  ASSERT_EQ(Writer()->PersistObject(pWrite), nullptr);

  // Cleared so that the count found after the read can only have come from the stream.
  g_nStateCount = 0;
  IPersistent* pRead = nullptr;
  ASSERT_EQ(ReadObject(pRead), nullptr);
  std::unique_ptr<Entity> pCopy(dynamic_cast<Entity*>(pRead));
  ASSERT_NE(pCopy, nullptr);
  // The read creates the parent as an object of its own, which the child does not own, so the test
  // has to free it.
  std::unique_ptr<Entity> pParentCopy(pCopy->GetParent(0));
  ASSERT_NE(pParentCopy, nullptr);
  EXPECT_EQ(g_nStateCount, pChild->m_nStateTableSize);
  EXPECT_EQ(pCopy->GetName(), pChild->GetName());
  EXPECT_EQ(pCopy->m_StateTable, pChild->m_StateTable);
  EXPECT_EQ(pCopy->m_KeyMap[7], StrID("seven"));
  EXPECT_EQ(pCopy->m_nReserved3, 42);
  // The child's own "idle" and the "walk" it inherits from the parent.
  EXPECT_EQ(pCopy->GetVisibleStateCount(), 2);
  EXPECT_EQ(pCopy->m_AnimMasks[0].m_Bones[0].nWeight, 5);
  ASSERT_EQ(pCopy->m_States.size(), pChild->m_States.size());
  for (size_t i = 0; i < pChild->m_States.size(); ++i)
    ExpectSameState(pCopy->m_States[i], pChild->m_States[i]);
  ExpectSameState(*pCopy->m_pDefaultState, *pChild->m_pDefaultState);
  // The slot's mesh state travels as a copy of its own.
  ASSERT_NE(pCopy->m_Parents[0].pMeshState, nullptr);
  // After a load this pointer leads into m_States, but after a read it does not. Compare the
  // contents, never the addresses.
  ExpectSameState(*pCopy->m_Parents[0].pMeshState, pChild->m_States.back());
  EXPECT_EQ(pParentCopy->m_bIdleOnly, pParent->m_bIdleOnly);
  EXPECT_EQ(pParentCopy->m_Spots.size(), pParent->m_Spots.size());
  for (size_t i = 0; i < pParent->m_States.size(); ++i)
    ExpectSameState(pParentCopy->m_States[i], pParent->m_States[i]);
  int32_t walk = StateIdx("walk");
  // Goes through the copied state table into the copied parent: a vector of 80 over a duration of
  // 700 gives 80 * 350 / 700 = 40.
  EXPECT_EQ(pCopy->GetStepVector(walk, 0, 350), Point(40, 0, 0));
}

TEST_F(EntityPersistence, TextsOfAnyLength)
{
  char cFill = 'a';
  // 1023 and 1024 lie on either side of a size at which a fixed buffer would begin to cut texts
  // off.
  for (size_t uLength : {size_t(1), size_t(1023), size_t(1024), size_t(5000)}) {
    StrID id(std::string(uLength, cFill++).c_str());
    m_pBlock->SetSize(0);
    ASSERT_EQ(PersistStrID(Writer().Get(), id), nullptr);
    // A length of four bytes and then the characters, without a closing zero.
    EXPECT_EQ(Bytes().size(), 4 + uLength);
    StrID read;
    ASSERT_EQ(PersistStrID(Reader().Get(), read), nullptr);
    EXPECT_EQ(read, id) << uLength;
  }
  Entity::State::LOD lod, lodRead;
  // The explicit length of 9 keeps the zero byte inside the string. The stream carries the text
  // only up to that zero, so "mesh" comes back.
  lod.m_MeshFile = std::string("mesh\0tail", 9);
  m_pBlock->SetSize(0);
  ASSERT_EQ(lod.Persist(Writer().Get()), nullptr);
  ASSERT_EQ(lodRead.Persist(Reader().Get()), nullptr);
  EXPECT_EQ(lodRead.m_MeshFile, "mesh");
}

TEST_F(EntityPersistence, AnIdleOnlyEntityCarriesNoTable)
{
  Entity entity;
  entity.m_bIdleOnly = true;
  entity.m_nStateTableSize = 5;
  entity.m_StateTable = {1, 1, 1, 1, 1};
  IPersistent* p = &entity;
  ASSERT_EQ(Writer()->PersistObject(p), nullptr);
  size_t uIdleSize = Bytes().size();
  // Nothing but the flag changes between the two writes, so the difference in size is the table: 5
  // entries of 4 bytes.
  entity.m_bIdleOnly = false;
  m_pBlock->SetSize(0);
  ASSERT_EQ(Writer()->PersistObject(p), nullptr);
  EXPECT_EQ(Bytes().size(), uIdleSize + 5 * 4);
}

TEST_F(EntityPersistence, DamagedStreamsAreRefused)
{
  Entity entity;
  entity.m_Name = StrID("Damaged");
  entity.m_States.resize(1);
  entity.m_nOwnStates = 1;
  entity.m_nStateTableSize = 2;
  entity.m_StateTable = {1, 0};
  entity.m_Spots.resize(2);
  // The end is exclusive, so 2 with two spots is the highest value a reader accepts.
  entity.m_States[0].m_uEndSpot = 2;
  IPersistent* p = &entity;
  ASSERT_EQ(Writer()->PersistObject(p), nullptr);
  const std::vector<uint8_t> good = Bytes();
  // The undamaged stream must be readable, or the refusals below would prove nothing.
  ASSERT_EQ(ReadAndDrop(), nullptr);

  // Every cut of the stream fails cleanly.
  for (size_t uCut = 0; uCut < good.size(); ++uCut) {
    SetBytes(std::vector<uint8_t>(good.begin(), good.begin() + long(uCut)));
    EXPECT_NE(ReadAndDrop(), nullptr) << uCut;
  }

  // Offsets past the tag (4), the name (4 + 7), the bank (4) and the default state (4).
  const size_t uOwnCount = 4 + 11 + 4 + 4;
  // Works on a fresh copy each time, so every stream carries a single damaged value.
  auto patched = [&](size_t uAt, uint32_t uValue) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(&bytes[uAt], &uValue, 4);
    return bytes;
  };
  SetBytes(patched(uOwnCount, 0x7FFFFFFF)); // a count nobody can allocate
  EXPECT_EQ(ReadAndDrop(), Corvel::Err::InvalidFormat);
  // 0x40000000 entries of 4 bytes are 2^32 bytes, which is 0 in 32-bit arithmetic. A size check
  // that multiplied in 32 bits would let this through.
  SetBytes(patched(uOwnCount + 4, 0x40000000)); // the state table's size
  EXPECT_EQ(ReadAndDrop(), Corvel::Err::InvalidFormat);

  // Positive table entries are own state numbers counted from 1, and this entity has one state.
  // The writer does not check this; the reader refuses it.
  entity.m_StateTable = {5, 0}; // an own state that is not there
  m_pBlock->SetSize(0);
  ASSERT_EQ(Writer()->PersistObject(p), nullptr);
  EXPECT_EQ(ReadAndDrop(), Corvel::Err::InvalidFormat);
  // The table is put right again so that the spot range is the one thing wrong in the next stream.
  entity.m_StateTable = {1, 0};
  entity.m_States[0].m_uEndSpot = 3; // past the spot array
  m_pBlock->SetSize(0);
  ASSERT_EQ(Writer()->PersistObject(p), nullptr);
  EXPECT_EQ(ReadAndDrop(), Corvel::Err::InvalidFormat);
}

TEST_F(EntityPersistence, AStateReferencedTwiceHasOneOwner)
{
  Entity::State shared;
  Entity first, second;
  first.m_Name = StrID("First");
  first.m_pDefaultState.reset(new Entity::State());
  second.m_Name = StrID("Second");
  // Written through two object references, the same state is carried once
  // and then as a back reference.
  Corvel::RCPtr<Corvel::IPersistStream> writer = Writer();
  IPersistent* pFirst = &first;
  IPersistent* pSecond = &second;
  // For the time of the two writes both entities hold the same state. The release() below must
  // come before they are destroyed, or the state would be deleted twice.
  second.m_pDefaultState.reset(first.m_pDefaultState.get());
  ASSERT_EQ(writer->PersistObject(pFirst), nullptr);
  ASSERT_EQ(writer->PersistObject(pSecond), nullptr);
  (void)second.m_pDefaultState.release();

  // One reader for both objects, since a back reference can only be resolved by the stream that
  // has already read the state.
  Corvel::RCPtr<Corvel::IPersistStream> reader = Reader();
  IPersistent* pReadFirst = nullptr;
  IPersistent* pReadSecond = nullptr;
  ASSERT_EQ(reader->PersistObject(pReadFirst), nullptr);
  ASSERT_EQ(reader->PersistObject(pReadSecond), nullptr);
  std::unique_ptr<Entity> pA(dynamic_cast<Entity*>(pReadFirst)), pB(dynamic_cast<Entity*>(pReadSecond));
  ASSERT_TRUE(pA && pB);
  EXPECT_NE(pA->m_pDefaultState, nullptr);
  // The first entity read owns the state, and the second gets none rather than a second owner. A
  // default state can thus be null after a read.
  EXPECT_EQ(pB->m_pDefaultState, nullptr);
}
