// Persist streams over block streams and the class factory.
#include "Corvel/core/crPersist.h"

#include <algorithm>
#include <bit>

#include "Corvel/fs/fsBlockStream.h"

namespace Corvel {

// Writes object graphs to a byte stream and rebuilds them, with one Persist method per class
// serving both directions. The writer numbers each object when first met and emits a back
// reference afterwards; the reader numbers objects in the same order, so those references resolve
// by index. New objects come from the creators registered in the factory. Values are copied as raw
// memory, hence the byte order requirement.
static_assert(std::endian::native == std::endian::little, "persisted values are stored as little-endian bytes");

namespace Err {
const char PersistError[] = "Persist Error";
} // namespace Err

CPersistFactory::CPersistFactory()
{
  // Null creators make Create return null for the reserved tags, just as for unknown ones.
  m_Creators[PersistTagBackRef] = nullptr;
  m_Creators[PersistTagNull] = nullptr;
}

void CPersistFactory::Register(uint32_t uTag, PersistCreator pCreator) { m_Creators[uTag] = pCreator; }

IPersistent* CPersistFactory::Create(uint32_t uTag)
{
  auto it = m_Creators.find(uTag);
  return (it == m_Creators.end() || !it->second) ? nullptr : it->second();
}

CPersistFactory* CPersistFactory::Instance()
{
  // Built on first use so that registrations of any module may run first;
  // the global new serves from the process-wide allocator.
  static CPersistFactory* s_pInstance = new CPersistFactory();
  return s_pInstance;
}

ErrorCategory CStreamPSWrite::PersistObject(IPersistent*& pObject)
{
  uint32_t uTag = PersistTagNull;
  if (!pObject)
    return PersistUInt(uTag);
  // An object met twice is stored as its tag and data, then as 'esca' and its number, which is 0
  // for the first object on the stream.
  auto it = m_RefNumbers.find(pObject);
  if (it != m_RefNumbers.end()) {
    uTag = PersistTagBackRef;
    uint32_t uNumber = it->second;
    ErrorCategory err = PersistUInt(uTag);
    return err ? err : PersistUInt(uNumber);
  }
  uTag = pObject->GetTag();
  // Numbered before its own Persist, so references to itself are back references.
  m_RefNumbers.emplace(pObject, uint32_t(m_RefNumbers.size()));
  ErrorCategory err = PersistUInt(uTag);
  return err ? err : pObject->Persist(this);
}

ErrorCategory CStreamPSWrite::PersistBool(bool& b)
{
  uint8_t u = b ? 1 : 0;
  return Put(&u, 1);
}

int32_t CStreamPSWrite::FindObjectIndex(IPersistent* pObject)
{
  auto it = m_AddedNumbers.find(pObject);
  return it == m_AddedNumbers.end() ? -1 : int32_t(it->second);
}

void CStreamPSWrite::AddObject(IPersistent* pObject)
{
  // Taken before the insertion grows the map, so the first object gets 0, matching its index in
  // the reader's m_Added.
  uint32_t uNumber = uint32_t(m_AddedNumbers.size());
  m_AddedNumbers[pObject] = uNumber;
}

CStreamPSRead::CStreamPSRead(RCPtr<IReadStream> stream, uint8_t uFlag) : m_pStream(stream), m_uFlag(uFlag)
{
  m_Refs.reserve(1024);
  m_Added.reserve(1024);
}

ErrorCategory CStreamPSRead::PersistObject(IPersistent*& pObject)
{
  // Cleared first, so a failure before anything is created leaves the caller with null.
  pObject = nullptr;
  uint32_t uTag;
  if (ErrorCategory err = PersistUInt(uTag))
    return err;
  if (uTag == PersistTagNull)
    return nullptr;
  if (uTag == PersistTagBackRef) {
    uint32_t uNumber;
    if (ErrorCategory err = PersistUInt(uNumber))
      return err;
    if (uNumber >= m_Refs.size())
      return SetError(Err::PersistError, "<>");
    pObject = m_Refs[uNumber];
    return nullptr;
  }
  // Null and back references have returned already, so the limit applies only to objects about to
  // be created.
  if (!m_AllowedTags.empty() && std::find(m_AllowedTags.begin(), m_AllowedTags.end(), uTag) == m_AllowedTags.end())
    return SetError(Err::PersistError, "class tag 0x%08x not expected here", uTag);
  pObject = CPersistFactory::Instance()->Create(uTag);
  // An unknown class leaves its data unread, so the rest of the stream
  // can't be trusted: stop here.
  if (!pObject)
    return SetError(Err::PersistError, "unknown class tag 0x%08x", uTag);
  // Recorded before its fields are read, as in the writer, so cycles resolve: if A (0) holds B
  // (1), B's reference to A reads m_Refs[0]. An object whose Persist fails stays recorded and is
  // still handed back.
  m_Refs.push_back(pObject);
  return pObject->Persist(this);
}

ErrorCategory CStreamPSRead::PersistBool(bool& b)
{
  uint8_t u;
  // On a failed read b keeps its old value.
  ErrorCategory err = Get(&u, 1);
  if (!err)
    b = u != 0;
  return err;
}

IPersistent* CStreamPSRead::GetObjectAt(uint32_t uIndex)
{
  return uIndex < m_Added.size() ? m_Added[uIndex] : nullptr;
}

ErrorCategory ReadOwnedObject(IPersistStream* pStream, IPersistent*& pObject, bool& bNew)
{
  auto* pReader = dynamic_cast<CStreamPSRead*>(pStream);
  uint32_t uBefore = pReader ? pReader->GetMadeCount() : 0;
  ErrorCategory err = pStream->PersistObject(pObject);
  // Comparing counts tells a new object from a back reference, which adds nothing to m_Refs. With
  // a writing stream pReader is null and bNew is false.
  bNew = pObject && pReader && pReader->GetMadeCount() > uBefore;
  return err;
}

void CreatePersistWriter(RCPtr<IPersistStream>& out, RCPtr<IBlock> block)
{
  // Reset first, so out stays null if either the block stream or the persist stream can't be made.
  out.Reset();
  RCPtr<IWriteStream> stream;
  CreateWriteBlockStream(stream, block);
  if (stream)
    out = new (std::nothrow) CStreamPSWrite(stream);
}

void CreatePersistReader(RCPtr<IPersistStream>& out, RCPtr<IBlock> block, uint8_t uFlag)
{
  out.Reset();
  RCPtr<IReadStream> stream;
  CreateReadBlockStream(stream, block);
  if (stream)
    out = new (std::nothrow) CStreamPSRead(stream, uFlag);
}

} // namespace Corvel
