// Buffer objects: their CPU bytes and locks; the device sends unlocked
// ranges on to the card.
#include "Vistra/device/vdBuffers.h"

#include <algorithm>
#include <utility>

#include "Vistra/device/vdCoreDevice.h"

namespace Vistra::vd3d {

namespace {

// Gives vertex and index buffers their lockable CPU bytes and tracks which of them were written.
// LockRange hands out a pointer into the bytes and widens a dirty span; UnlockRange counts the
// locks down and at the last one passes the span to the device.
const char* PoolText(D3DPOOL pool)
{
  switch (pool) {
  case D3DPOOL_DEFAULT: return "DEFAULT";
  case D3DPOOL_MANAGED: return "MANAGED";
  case D3DPOOL_SYSTEMMEM: return "SYSTEMMEM";
  default: return "SCRATCH";
  }
}

} // namespace

BufferObject::BufferObject(CoreDevice& device, const char* pKind, UINT uLength, DWORD uUsage, D3DPOOL pool)
    : DeviceObject(device, pKind, pool == D3DPOOL_DEFAULT), m_uUsage(uUsage), m_Pool(pool), m_Bytes(uLength, 0)
{
  SetBytes(uLength);
}

std::string BufferObject::Describe() const
{
  std::string text = Name() + " " + std::to_string(m_Bytes.size()) + " bytes " + PoolText(m_Pool);
  if (m_uUsage & D3DUSAGE_WRITEONLY)
    text += " WRITEONLY";
  if (m_uUsage & D3DUSAGE_DYNAMIC)
    text += " DYNAMIC";
  return text;
}

// A size of 0 takes the rest of the buffer from the offset.
HRESULT BufferObject::LockRange(UINT uOffset, UINT uSize, void** ppData, DWORD uFlags)
{
  if (!ppData)
    return D3DERR_INVALIDCALL;
  *ppData = nullptr;
  // An offset equal to the length passes: with size 0 it makes an empty lock, which still needs
  // its unlock.
  if (uOffset > m_Bytes.size())
    return D3DERR_INVALIDCALL;
  if (uSize == 0)
    uSize = UINT(m_Bytes.size()) - uOffset;
  // Added in 64 bits, since 16 + 0xFFFFFFF8 would wrap to 8 in 32 bits and pass.
  if (uint64_t(uOffset) + uSize > m_Bytes.size())
    return D3DERR_INVALIDCALL;
  if (!(uFlags & D3DLOCK_READONLY) && uSize > 0) {
    // Writes to bytes 0-16 and 64-80 give the one span 0-80, gap included. Read-only and empty
    // locks leave it alone.
    bool bEmpty = m_uDirtyBegin == m_uDirtyEnd;
    m_uDirtyBegin = bEmpty ? uOffset : std::min(m_uDirtyBegin, uOffset);
    m_uDirtyEnd = bEmpty ? uOffset + uSize : std::max(m_uDirtyEnd, uOffset + uSize);
  }
  ++m_nLocks;
  *ppData = m_Bytes.data() + uOffset;
  return S_OK;
}

HRESULT BufferObject::UnlockRange()
{
  if (m_nLocks == 0)
    return D3DERR_INVALIDCALL;
  if (--m_nLocks > 0)
    return S_OK;
  if (m_uDirtyBegin != m_uDirtyEnd) {
    // The span is emptied as it is read, so the next write lock starts a new one.
    UINT uBegin = std::exchange(m_uDirtyBegin, 0), uEnd = std::exchange(m_uDirtyEnd, 0);
    m_Device.OnBufferUnlocked(*this, uBegin, uEnd - uBegin);
  }
  DestroyIfUnused(); // last, as the buffer may be gone after it
  return S_OK;
}

HRESULT DeviceVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* pDesc)
{
  if (!pDesc)
    return D3DERR_INVALIDCALL;
  pDesc->Format = D3DFMT_UNKNOWN;
  pDesc->Usage = Usage();
  pDesc->Pool = Pool();
  pDesc->Size = Length();
  pDesc->FVF = m_uFVF;
  return S_OK;
}

HRESULT DeviceIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* pDesc)
{
  if (!pDesc)
    return D3DERR_INVALIDCALL;
  // Indices are always reported as 16-bit, as the class stores no format.
  pDesc->Format = D3DFMT_INDEX16;
  pDesc->Usage = Usage();
  pDesc->Pool = Pool();
  pDesc->Size = Length();
  return S_OK;
}

} // namespace Vistra::vd3d
