// Object lists: walks that clear stale handles in place, and persistence.
#include "Pelgin/ge/geTestWorld.h"

#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/ge/geObjList.h"

using namespace Pelgin;

namespace {

class ObjListTest : public GeTest
{
protected:
  Corvel::RCPtr<Corvel::IBlock> m_Block;

  Corvel::RCPtr<Corvel::IPersistStream> Writer()
  {
    Corvel::CreateMemBlock(m_Block, 64);
    Corvel::RCPtr<Corvel::IPersistStream> writer;
    Corvel::CreatePersistWriter(writer, m_Block);
    return writer;
  }
  Corvel::RCPtr<Corvel::IPersistStream> Reader()
  {
    Corvel::RCPtr<Corvel::IPersistStream> reader;
    Corvel::CreatePersistReader(reader, m_Block);
    return reader;
  }

  // Frees an object's slot as its release does.
  void Kill(GameObject* pObject)
  {
    std::erase(m_Loose, pObject);
    DestroyObjectRecord(pObject);
  }
};

} // namespace

TEST_F(ObjListTest, WalksSkipAndClearStaleEntriesButNeverReachANewOccupant)
{
  HandleManager::Create(4, 3); // three slots, so a freed one comes back soon
  GameObject* a = Make();
  GameObject* b = Make();
  GameObject* c = Make();
  ObjList list;
  for (GameObject* p : {a, b, c})
    list.Add(p->m_handle);
  list.Add(0);
  list.Add(a->m_handle);
  Handle oldB = b->m_handle;
  Kill(b);
  EXPECT_EQ(list.FirstValid(0), 0u);
  EXPECT_EQ(list.NextValid(0), 2u);
  EXPECT_EQ(list.GetAt(1), 0u) << "the stale entry was cleared";
  EXPECT_EQ(list.NextValid(2), 4u);
  EXPECT_EQ(list.NextValid(4), 5u);
  EXPECT_EQ(list.ResolveAt(4), a);
  GameObject* d = Make();
  ASSERT_EQ(HandleIndex(d->m_handle), HandleIndex(oldB));
  list.m_Handles[1] = oldB;
  EXPECT_EQ(list.ResolveAt(1), nullptr) << "the slot's new object is not reached";
  EXPECT_EQ(list.GetAt(1), 0u);
  Kill(a);
  Kill(c);
  EXPECT_EQ(list.FirstValid(0), list.GetCount()) << "a list whose objects are all gone walks as empty";
  EXPECT_EQ(list.GetCount(), 5u);
  for (size_t i = 0; i < list.GetCount(); ++i)
    EXPECT_EQ(list.GetAt(i), 0u);
}

TEST_F(ObjListTest, PersistWritesStaleEntriesAsZeroAndRevivesRestoredHandles)
{
  GameObject* a = Make();
  GameObject* b = Make();
  ObjList list;
  list.m_uExtra = 77;
  list.Add(a->m_handle);
  list.Add(b->m_handle);
  Handle keepA = a->m_handle;
  Kill(b);
  {
    Corvel::RCPtr<Corvel::IPersistStream> writer = Writer();
    ASSERT_EQ(HandleManager::Get()->Persist(writer.Get()), nullptr);
    Corvel::IPersistent* p = &list;
    ASSERT_EQ(writer->PersistObject(p), nullptr);
  }
  // A load starts with a fresh table and reads its lists back first.
  HandleManager* pTable = HandleManager::Create(2 * kObjects, kObjects);
  Corvel::RCPtr<Corvel::IPersistStream> reader = Reader();
  ASSERT_EQ(pTable->Persist(reader.Get()), nullptr);
  Corvel::IPersistent* pRead = nullptr;
  ASSERT_EQ(reader->PersistObject(pRead), nullptr);
  std::unique_ptr<ObjList> pList(dynamic_cast<ObjList*>(pRead));
  ASSERT_NE(pList, nullptr);
  EXPECT_EQ(pList->m_uExtra, 77u);
  ASSERT_EQ(pList->GetCount(), 2u);
  EXPECT_EQ(pList->GetAt(1), 0u);
  EXPECT_EQ(pList->ResolveAt(0), nullptr) << "nothing restored into the slot yet";
  Handle h = pList->GetAt(0);
  EXPECT_EQ(h, keepA);
  pTable->SetObject(h, a);
  EXPECT_EQ(pList->ResolveAt(0), a);
}

TEST_F(ObjListTest, AHandleOutsideTheTableFailsTheRead)
{
  {
    Corvel::RCPtr<Corvel::IPersistStream> writer = Writer();
    uint32_t words[] = {0, 2, 0xFFFFFF00, 0x7FFFFF00};
    for (uint32_t& u : words)
      writer->PersistUInt(u);
  }
  ObjList list;
  EXPECT_EQ(list.Persist(Reader().Get()), Err::FileCorrupt);
  EXPECT_EQ(list.GetCount(), 1u) << "entries read so far stay";
}

// Found by the object-list fuzzer: a damaged entry of index 0 with a
// generation stayed in the list, though it names nothing and a save wrote it
// as 0, so a list read and saved again was no longer the list read.
TEST_F(ObjListTest, AnEntryOfIndexZeroReadsAsTheNullHandle)
{
  {
    Corvel::RCPtr<Corvel::IPersistStream> writer = Writer();
    uint32_t words[] = {0, 3, 0x000000FC, 0, 0x00000001};
    for (uint32_t& u : words)
      writer->PersistUInt(u);
  }
  ObjList list;
  ASSERT_EQ(list.Persist(Reader().Get()), nullptr);
  ASSERT_EQ(list.GetCount(), 3u);
  for (size_t i = 0; i < list.GetCount(); ++i)
    EXPECT_EQ(list.GetAt(i), 0u) << i;
}
