// References to game objects in persist streams.
#include "Pelgin/ge/geObjectRef.h"

#include <algorithm>

#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/ge/geGameObject.h"

namespace Pelgin {

namespace {

// More objects than any pool can hold mark a damaged count.
constexpr uint32_t kMaxObjectCount = 0x1000000;

// Looks the object up by address first, so that a second reference to it costs only a tag and a
// number.
Corvel::ErrorCategory WriteRef(Corvel::IPersistStream* pStream, GameObject* pObject)
{
  uint32_t uTag = kObjectRefNone;
  if (!pObject)
    return pStream->PersistUInt(uTag);
  int32_t nIndex = pStream->FindObjectIndex(ObjectKey(pObject));
  if (nIndex >= 0) {
    uint32_t uIndex = uint32_t(nIndex);
    uTag = kObjectRefIndex;
    Corvel::ErrorCategory err = pStream->PersistUInt(uTag);
    return err ? err : pStream->PersistUInt(uIndex);
  }
  // The object is numbered before its fields are written. If those fields lead back to it, the
  // nested WriteRef finds the number and writes an index; without this order a cycle would recurse
  // without end.
  pStream->AddObject(ObjectKey(pObject));
  uTag = kObjectRefRecord;
  Corvel::ErrorCategory err = pStream->PersistUInt(uTag);
  return err ? err : pObject->Persist(pStream);
}

// Head of this thread's chain of scopes, linked through m_pOuter. Each destructor restores the
// outer scope, so nested scopes must end in the reverse order of their creation.
thread_local ObjectReadScope* t_pReadScope = nullptr;

// Game objects are read into blocks of the object pool, and nothing else
// lives there: a number naming anything outside those blocks names
// another kind of object. Nothing is dereferenced to tell.
bool IsObjectRecord(const void* p)
{
  const Corvel::FixedSizeAllocator* pPool = GetObjectPool();
  if (!pPool || !p || !pPool->GetFirstBlock())
    return false;
  auto uFirst = reinterpret_cast<uintptr_t>(pPool->GetFirstBlock());
  auto uAt = reinterpret_cast<uintptr_t>(p);
  uintptr_t uSize = pPool->GetBlockSize();
  // The first test keeps the subtraction from wrapping, the division rejects addresses past the
  // last block, and the remainder rejects addresses inside a block. With 10 blocks of 64 bytes,
  // offset 640 fails as block 10 and offset 70 fails with remainder 6.
  return uAt >= uFirst && (uAt - uFirst) / uSize < pPool->GetBlockCount() && (uAt - uFirst) % uSize == 0;
}

Corvel::ErrorCategory ReadRecord(Corvel::IPersistStream* pStream, GameObject*& pObject)
{
  GameObject* pNew = NewObjectRecord();
  if (!pNew)
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", "the \"GameObject\" pool is exhausted");
  // Noted before the fields are read, so a record whose read fails is already in the scope and its
  // owner can settle it.
  ObjectReadScope* pScope = ObjectReadScope::Current();
  if (pScope)
    pScope->Note(pNew);
  // Takes its number at the same point as in WriteRef, before the fields, so that both sides count
  // alike. A reference back to this object from its own fields therefore resolves, but to a record
  // that is still partly read.
  pStream->AddObject(ObjectKey(pNew));
  if (Corvel::ErrorCategory err = pNew->Persist(pStream)) {
    // The read stops here, so nothing reaches the number again.
    if (!pScope)
      DestroyObjectRecord(pNew);
    return err;
  }
  pObject = pNew;
  return nullptr;
}

} // namespace

ObjectReadScope::ObjectReadScope() : m_pOuter(t_pReadScope)
{
  t_pReadScope = this;
}

ObjectReadScope::~ObjectReadScope()
{
  t_pReadScope = m_pOuter;
}

ObjectReadScope* ObjectReadScope::Current()
{
  return t_pReadScope;
}

Corvel::IPersistent* ObjectKey(GameObject* pObject)
{
  return reinterpret_cast<Corvel::IPersistent*>(pObject);
}

Corvel::ErrorCategory ReadObjectRef(Corvel::IPersistStream* pStream, GameObject*& pObject)
{
  if (pStream->IsWriting())
    return WriteRef(pStream, pObject);
  // Cleared before anything can fail, so the caller gets null on an error and never a leftover
  // pointer.
  pObject = nullptr;
  uint32_t uTag = 0;
  if (Corvel::ErrorCategory err = pStream->PersistUInt(uTag))
    return err;
  if (uTag == kObjectRefNone)
    return nullptr;
  if (uTag == kObjectRefIndex) {
    uint32_t uIndex = 0;
    if (Corvel::ErrorCategory err = pStream->PersistUInt(uIndex))
      return err;
    return GetStreamObject(pStream, uIndex, pObject);
  }
  if (uTag != kObjectRefRecord)
    return Corvel::SetError(Err::FileCorrupt, "object reference tagged 0x%08x", uTag);
  return ReadRecord(pStream, pObject);
}

Corvel::ErrorCategory GetStreamObject(Corvel::IPersistStream* pStream, uint32_t uIndex, GameObject*& pObject)
{
  pObject = nullptr;
  Corvel::IPersistent* pEntry = pStream->GetObjectAt(uIndex);
  // An empty entry passes this test and yields null without an error; only an entry outside the
  // pool's blocks is reported as corrupt.
  if (pEntry && !IsObjectRecord(pEntry))
    return Corvel::SetError(Err::FileCorrupt, "object reference %u names another kind of object", uIndex);
  pObject = reinterpret_cast<GameObject*>(pEntry);
  return nullptr;
}

Corvel::ErrorCategory PersistObjectVector(Corvel::IPersistStream* pStream, std::vector<GameObject*>& objects)
{
  uint32_t uCount = uint32_t(objects.size());
  if (Corvel::ErrorCategory err = pStream->PersistUInt(uCount))
    return err;
  if (!pStream->IsWriting()) {
    if (uCount > kMaxObjectCount)
      return Corvel::SetError(Err::FileCorrupt, "%u object references", uCount);
    // From here on a failure leaves the vector holding just the references read so far, not its
    // former contents.
    objects.clear();
    // The count is checked by the references that follow, not trusted ahead.
    objects.reserve(std::min<uint32_t>(uCount, 4096));
  }
  for (uint32_t u = 0; u < uCount; ++u) {
    GameObject* pObject = pStream->IsWriting() ? objects[u] : nullptr;
    if (Corvel::ErrorCategory err = ReadObjectRef(pStream, pObject))
      return err;
    // Null references are stored too, so the positions and the count match what was written.
    if (!pStream->IsWriting())
      objects.push_back(pObject);
  }
  return nullptr;
}

bool StreamCarriesHandles(Corvel::IPersistStream* pStream)
{
  // The cast gives null for a stream of another type, such as a writer, and the answer is then
  // false.
  auto* pReader = dynamic_cast<Corvel::CStreamPSRead*>(pStream);
  return pReader && (pReader->GetFlag() & 1);
}

} // namespace Pelgin
