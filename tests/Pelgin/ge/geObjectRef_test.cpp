// Object references read from damaged saves: a number that names anything
// but a game object record fails as a corrupt file, wherever it is read.
#include "Pelgin/ge/geObjectRef.h"

#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/ge/geTestWorld.h"

using namespace Pelgin;

namespace {

// A persisted object of another kind than a game object.
struct Note : Corvel::IPersistent
{
  Corvel::ErrorCategory Persist(Corvel::IPersistStream*) override { return nullptr; }
  uint32_t GetTag() const override { return Corvel::MakePersistTag("note"); }
};

class ObjectRefTest : public GeTest
{
protected:
  // A read stream over the words whose second numbering holds, in order, a
  // game object, a note and a pointer into the middle of a game object.
  Corvel::RCPtr<Corvel::IPersistStream> Numbered(const std::vector<uint32_t>& words)
  {
    Corvel::RCPtr<Corvel::IBlock> block;
    Corvel::CreateMemBlock(block, 64);
    Corvel::RCPtr<Corvel::IPersistStream> writer, reader;
    Corvel::CreatePersistWriter(writer, block);
    for (uint32_t u : words)
      writer->PersistUInt(u);
    Corvel::CreatePersistReader(reader, block, 1);
    m_pRecord = Make();
    reader->AddObject(ObjectKey(m_pRecord));
    reader->AddObject(&m_Note);
    reader->AddObject(reinterpret_cast<Corvel::IPersistent*>(reinterpret_cast<char*>(m_pRecord) + 8));
    return reader;
  }

  GameObject* m_pRecord = nullptr;
  Note m_Note;
};

TEST_F(ObjectRefTest, ANumberMustNameAGameObject)
{
  const struct
  {
    uint32_t uIndex;
    bool bCorrupt;
    bool bRecord;
  } cases[] = {
      {0, false, true},   // the game object
      {1, true, false},   // another kind of persisted object
      {2, true, false},   // not the start of a record
      {3, false, false},  // past the numbered objects: none
  };
  for (const auto& c : cases) {
    Corvel::RCPtr<Corvel::IPersistStream> reader = Numbered({kObjectRefIndex, c.uIndex});
    GameObject* pObject = Make();
    Corvel::ErrorCategory err = ReadObjectRef(reader.Get(), pObject);
    EXPECT_EQ(err, c.bCorrupt ? Err::FileCorrupt : nullptr) << c.uIndex;
    EXPECT_EQ(pObject, c.bRecord ? m_pRecord : nullptr) << c.uIndex;

    reader = Numbered({});
    err = GetStreamObject(reader.Get(), c.uIndex, pObject);
    EXPECT_EQ(err, c.bCorrupt ? Err::FileCorrupt : nullptr) << c.uIndex;
  }
}

TEST_F(ObjectRefTest, AVectorStopsAtTheFirstForeignNumber)
{
  Corvel::RCPtr<Corvel::IPersistStream> reader =
      Numbered({3, kObjectRefIndex, 0, kObjectRefIndex, 1, kObjectRefNone});
  std::vector<GameObject*> objects;
  EXPECT_EQ(PersistObjectVector(reader.Get(), objects), Err::FileCorrupt);
}

} // namespace
