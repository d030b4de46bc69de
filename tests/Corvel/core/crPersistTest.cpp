// Persist streams, the class factory and the persisted geometry and generators.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crPersist.h"
#include "Corvel/core/crRandom.h"
#include "Corvel/fs/fsMemBlock.h"

using namespace Corvel;

namespace {

// Writes a value and a reference to another object (itself by default).
class CNode : public IPersistent
{
public:
  // One method serves both directions: the stream either writes the two fields or fills them in.
  // The value must come before the reference, since a reader meets the same bytes in the same
  // order, and a failed value skips the reference.
  ErrorCategory Persist(IPersistStream* pStream) override
  {
    ErrorCategory err = pStream->PersistUInt(m_uValue);
    return err ? err : pStream->PersistObject(m_pRef);
  }
  uint32_t GetTag() const override { return MakePersistTag("abcd"); }

  uint32_t m_uValue = 0;
  IPersistent* m_pRef = nullptr;
};

PersistRegistration<CNode> s_regNode;

class PersistStreams : public ::testing::Test
{
protected:
  void SetUp() override { CreateMemBlock(m_pBlock, 256); }

  RCPtr<IPersistStream> Writer()
  {
    RCPtr<IPersistStream> ps;
    CreatePersistWriter(ps, m_pBlock);
    return ps;
  }
  // Each call opens a new stream at the first byte of the block, with no objects numbered yet.
  // Reads that share back references must therefore go through one kept stream, as in
  // NullAndSharedReferences.
  RCPtr<IPersistStream> Reader()
  {
    RCPtr<IPersistStream> ps;
    CreatePersistReader(ps, m_pBlock);
    return ps;
  }
  std::vector<uint8_t> Bytes()
  {
    const uint8_t* p = static_cast<const uint8_t*>(m_pBlock->GetMemory());
    return std::vector<uint8_t>(p, p + m_pBlock->GetSize());
  }
  // The block is resized first so that the tail of a longer earlier content does not remain behind
  // a shorter one. A failed ASSERT leaves only this helper, not the calling test.
  void SetBytes(const std::vector<uint8_t>& bytes)
  {
    ASSERT_FALSE(m_pBlock->SetSize(uint32_t(bytes.size())));
    ASSERT_FALSE(m_pBlock->Write(0, bytes.data(), uint32_t(bytes.size())));
  }

  RCPtr<IBlock> m_pBlock;
};

} // namespace

TEST_F(PersistStreams, SelfReferenceIsABackReference)
{
  CNode node;
  node.m_uValue = 5;
  node.m_pRef = &node;
  IPersistent* p = &node;
  EXPECT_EQ(Writer()->PersistObject(p), nullptr);
  // The class tag, low byte first, then the value 5, then the back-reference tag and object number
  // 0. The node must have its number before its own Persist runs; otherwise the inner reference
  // would not be found and the node would be written again without end.
  EXPECT_EQ(Bytes(), (std::vector<uint8_t>{0x64, 0x63, 0x62, 0x61, 5, 0, 0, 0, 0x61, 0x63, 0x73, 0x65, 0, 0, 0, 0}));

  IPersistent* pRead = nullptr;
  EXPECT_EQ(Reader()->PersistObject(pRead), nullptr);
  ASSERT_NE(pRead, nullptr);
  CNode* pNode = static_cast<CNode*>(pRead);
  EXPECT_EQ(pNode->m_uValue, 5u);
  EXPECT_EQ(pNode->m_pRef, pRead);
  // The caller owns an object the reader created. m_pRef points to the same node, so one delete is
  // enough.
  delete pRead;
}

TEST_F(PersistStreams, NullAndSharedReferences)
{
  CNode shared;
  shared.m_uValue = 9;
  IPersistent *pNull = nullptr, *pShared = &shared;
  {
    RCPtr<IPersistStream> w = Writer();
    ASSERT_EQ(w->PersistObject(pNull), nullptr);
    ASSERT_EQ(w->PersistObject(pShared), nullptr);
    ASSERT_EQ(w->PersistObject(pShared), nullptr);
  }
  std::vector<uint8_t> b = Bytes();
  // The null pointer takes a 4-byte tag. The shared node takes 12 bytes: its tag, its value and
  // the null tag of its m_pRef. The second reference takes 8: a tag and a number. That number is
  // 0, so a null uses up no number.
  ASSERT_EQ(b.size(), 4u + 12u + 8u);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), (std::vector<uint8_t>{0x61, 0x76, 0x6E, 0x69}));
  EXPECT_EQ(std::vector<uint8_t>(b.end() - 8, b.end()), (std::vector<uint8_t>{0x61, 0x63, 0x73, 0x65, 0, 0, 0, 0}));

  RCPtr<IPersistStream> r = Reader();
  IPersistent *a = &shared, *b1 = nullptr, *b2 = nullptr;
  EXPECT_EQ(r->PersistObject(a), nullptr);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(r->PersistObject(b1), nullptr);
  EXPECT_EQ(r->PersistObject(b2), nullptr);
  EXPECT_EQ(b1, b2);
  EXPECT_EQ(static_cast<CNode*>(b1)->m_uValue, 9u);
  delete b1;
}

TEST_F(PersistStreams, BadReferencesFail)
{
  // A back reference to the number the next object would get.
  SetBytes({0x61, 0x63, 0x73, 0x65, 0, 0, 0, 0});
  IPersistent* p = nullptr;
  EXPECT_EQ(Reader()->PersistObject(p), Err::PersistError);
  EXPECT_EQ(p, nullptr);
  // An unknown class tag followed by its data.
  SetBytes({0x7A, 0x7A, 0x7A, 0x7A, 1, 2, 3, 4});
  EXPECT_EQ(Reader()->PersistObject(p), Err::PersistError);
  EXPECT_EQ(p, nullptr);
  // Data cut short: the block stream's error comes back unchanged.
  SetBytes({0x64, 0x63, 0x62, 0x61, 5, 0});
  // The tag is whole and CNode is registered, so the failure comes from inside its Persist, where
  // PersistUInt finds 2 of the 4 bytes it needs.
  ErrorCategory err = Reader()->PersistObject(p);
  EXPECT_EQ(err, Err::BlockError);
  delete p;
}

TEST_F(PersistStreams, TypedValuesAndCheckpoints)
{
  {
    RCPtr<IPersistStream> w = Writer();
    float f = 1.5f;
    int32_t n = -2;
    int16_t s = -3;
    int8_t c = -4;
    uint16_t us = 0xBEEF;
    uint8_t uc = 0xAB;
    bool bT = true, bF = false;
    char bytes[3] = {'x', 'y', 'z'};
    EXPECT_EQ(w->Checkpoint("Realm"), nullptr);
    EXPECT_EQ(w->PersistFloat(f), nullptr);
    w->PersistInt(n);
    w->PersistShort(s);
    w->PersistChar(c);
    w->PersistUShort(us);
    w->PersistUChar(uc);
    w->PersistBool(bT);
    w->PersistBool(bF);
    w->PersistBytes(bytes, 3);
    EXPECT_EQ(w->IsWriting(), 1);
  }
  std::vector<uint8_t> b = Bytes();
  // The checkpoint adds no bytes and no value carries a type mark, so the reader must repeat the
  // exact order. The offsets follow from the sizes: float 0, int 4, short 8, char 10, unsigned
  // short 11, unsigned char 13, bools 14 and 15, raw bytes 16.
  ASSERT_EQ(b.size(), 4u + 4 + 2 + 1 + 2 + 1 + 1 + 1 + 3);
  EXPECT_EQ(b[0], 0x00);
  EXPECT_EQ(b[3], 0x3F);
  EXPECT_EQ(b[4], 0xFE);
  EXPECT_EQ(b[14], 1);
  EXPECT_EQ(b[15], 0);
  // Byte 14 holds bT; a non-zero byte other than 1 must still read as true.
  b[14] = 0x7F;
  SetBytes(b);

  RCPtr<IPersistStream> r = Reader();
  float f = 0;
  int32_t n = 0;
  int16_t s = 0;
  int8_t c = 0;
  uint16_t us = 0;
  uint8_t uc = 0;
  bool bT = false, bF = true;
  char bytes[3] = {};
  EXPECT_EQ(r->Checkpoint("Realm"), nullptr);
  r->PersistFloat(f);
  r->PersistInt(n);
  r->PersistShort(s);
  r->PersistChar(c);
  r->PersistUShort(us);
  r->PersistUChar(uc);
  r->PersistBool(bT);
  r->PersistBool(bF);
  EXPECT_EQ(r->PersistBytes(bytes, 3), nullptr);
  EXPECT_EQ(r->IsWriting(), 0);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(n, -2);
  EXPECT_EQ(s, -3);
  EXPECT_EQ(c, -4);
  EXPECT_EQ(us, 0xBEEF);
  EXPECT_EQ(uc, 0xAB);
  EXPECT_TRUE(bT);
  EXPECT_FALSE(bF);
  EXPECT_EQ(std::memcmp(bytes, "xyz", 3), 0);
  EXPECT_EQ(r->PersistInt(n), Err::BlockError);
}

TEST_F(PersistStreams, AddedNumbersAreSeparate)
{
  CNode a, b;
  RCPtr<IPersistStream> w = Writer();
  EXPECT_EQ(w->FindObjectIndex(&a), -1);
  w->AddObject(&a);
  w->AddObject(&b);
  EXPECT_EQ(w->FindObjectIndex(&b), 1);
  w->AddObject(&a);  // renumbered to the count
  EXPECT_EQ(w->FindObjectIndex(&a), 2);
  EXPECT_EQ(w->GetObjectAt(0), nullptr);

  RCPtr<IPersistStream> r = Reader();
  r->AddObject(&a);
  EXPECT_EQ(r->GetObjectAt(0), &a);
  EXPECT_EQ(r->GetObjectAt(1), nullptr);
  EXPECT_EQ(r->FindObjectIndex(&a), 0);
}

TEST(PersistFactory, ReservedAndReplacedCreators)
{
  CPersistFactory f;
  EXPECT_EQ(f.Create(PersistTagNull), nullptr);
  EXPECT_EQ(f.Create(PersistTagBackRef), nullptr);
  EXPECT_EQ(f.Create(MakePersistTag("none")), nullptr);
  // Static so that the lambdas can set it without a capture.
  static int s_nWhich = 0;
  f.Register(MakePersistTag("abcd"), [] { s_nWhich = 1; return static_cast<IPersistent*>(nullptr); });
  f.Register(MakePersistTag("abcd"), [] { s_nWhich = 2; return static_cast<IPersistent*>(nullptr); });
  f.Create(MakePersistTag("abcd"));
  EXPECT_EQ(s_nWhich, 2);
  // The first character lands in the highest byte. Stored low byte first, "inva" therefore appears
  // in a stream as 61 76 6E 69.
  EXPECT_EQ(MakePersistTag("inva"), 0x696e7661u);
}

TEST_F(PersistStreams, PointsOrientationsAndGenerators)
{
  Point p(1, -2, InvalidZ);
  Orientation o{0, 0, 4096, -5400};
  RandomGenMercenneTwister g;
  g.Seed(99);
  for (int i = 0; i < 624; ++i)
    g.Next();
  // Each draw uses 4 bytes of the 2496-byte state, so 624 draws put the position at its end and
  // the next draw has to regenerate.
  ASSERT_EQ(g.GetPosition(), 2496u);
  {
    RCPtr<IPersistStream> w = Writer();
    ASSERT_EQ(PersistPointCoords(w, p), nullptr);
    ASSERT_EQ(PersistOrientation(w, o), nullptr);
    ASSERT_EQ(g.Persist(w), nullptr);
  }
  EXPECT_EQ(m_pBlock->GetSize(), 12u + 8u + 4u + 2496u);
  RCPtr<IPersistStream> r = Reader();
  Point q;
  Orientation o2;
  RandomGenMercenneTwister h;
  ASSERT_EQ(PersistPointCoords(r, q), nullptr);
  ASSERT_EQ(PersistOrientation(r, o2), nullptr);
  ASSERT_EQ(h.Persist(r), nullptr);
  EXPECT_EQ(q, p);
  EXPECT_EQ(o2.z, 4096);
  EXPECT_EQ(o2.angle, -5400);
  EXPECT_EQ(h.GetPosition(), 2496u);
  // 700 draws cover the regeneration due at once and the next one 624 draws later, so the whole
  // restored state is compared.
  for (int i = 0; i < 700; ++i)
    ASSERT_EQ(h.Next(), g.Next());
}

TEST_F(PersistStreams, GeneratorRefusesABadPosition)
{
  std::vector<uint8_t> bytes(4 + 2496, 0);
  bytes[0] = 0x10;
  bytes[1] = 0x27;  // 10000
  SetBytes(bytes);
  RandomGenMercenneTwister g;
  EXPECT_EQ(g.Persist(Reader()), Err::PersistError);
  g.Next();  // regenerates instead of reading past the state
}
