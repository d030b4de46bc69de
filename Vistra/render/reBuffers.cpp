// Vertex and index buffer wrappers and the live-buffer account.
#include "Vistra/render/reBuffers.h"

#include <algorithm>
#include <mutex>

#include "Vistra/render/reDeviceInfo.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Ties wrapper objects to byte ranges of reference-counted Direct3D 9 buffers, for vertices and
// for 16-bit indices. Attach takes a reference on a device buffer and records the range; Lock and
// Activate turn that range into addresses and bindings; Release gives up the reference and tells
// the manager, if one is set. Activate needs the device pointer given to SetDevice beforehand, and
// vertex and index wrappers each have their own. The live counts sit in two separate accounts,
// each behind its own mutex.
IDirect3DDevice9* s_pVertexDevice = nullptr;
IDirect3DDevice9* s_pIndexDevice = nullptr;

class LockedAccount
{
public:
  void Add(uint32_t uBytes)
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    BufferAccount& a = m_Counts;
    ++a.uLive;
    a.uLiveBytes += uBytes;
    // Peaks are taken after the addition and are not lowered by Remove, so they keep the highest
    // values reached.
    a.uPeak = std::max(a.uPeak, a.uLive);
    a.uPeakBytes = std::max(a.uPeakBytes, a.uLiveBytes);
  }
  void Remove(uint32_t uBytes)
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    BufferAccount& a = m_Counts;
    // Subtracting at most what is there keeps the unsigned totals from wrapping: with uLive at 0
    // this takes away 0, not 1.
    a.uLive -= std::min(a.uLive, 1u);
    a.uLiveBytes -= std::min(a.uLiveBytes, uBytes);
  }
  BufferAccount Counts()
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Counts;
  }

private:
  std::mutex m_Lock;
  BufferAccount m_Counts;
};

LockedAccount& VertexAccount()
{
  // A function-local static is built on first use, so the account is ready even for a wrapper
  // attached during static initialisation.
  static LockedAccount s_Account;
  return s_Account;
}

LockedAccount& IndexAccount()
{
  static LockedAccount s_Account;
  return s_Account;
}

} // namespace

BufferAccount VertexBufferAccount() { return VertexAccount().Counts(); }

BufferAccount IndexBufferAccount() { return IndexAccount().Counts(); }

DWORD LockFlagsFor(bool bDynamic, int nMode)
{
  // Direct3D accepts DISCARD and NOOVERWRITE only on buffers created with dynamic usage, so others
  // get no flags whatever the mode.
  if (!bDynamic)
    return 0;
  return nMode == 1 ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE;
}

VertexBuffer::VertexBuffer(const VertexBuffer& other) : m_pName(other.m_pName)
{
  // Attach frees the current buffer first; that is harmless here because the member initialisers
  // have already set m_pBuffer to null.
  Attach(other.m_pBuffer, other.m_uOffset, other.m_uCount, other.m_uStride);
}

VertexBuffer& VertexBuffer::operator=(const VertexBuffer& other)
{
  // Self-assignment must be skipped, since Attach drops the old reference before taking the new
  // one. The target keeps its own manager pointer.
  if (this != &other)
    Attach(other.m_pBuffer, other.m_uOffset, other.m_uCount, other.m_uStride);
  return *this;
}

VertexBuffer::~VertexBuffer() { Release(); }

// The buffer enters the account when our reference is the first beside its creator's.
void VertexBuffer::Attach(IDirect3DVertexBuffer9* pBuffer, uint32_t uOffset, uint32_t uCount, uint32_t uStride)
{
  // The old reference goes before the new one is taken, so the caller must keep pBuffer alive
  // through this call. With a null pBuffer the wrapper simply ends up empty.
  Free();
  if (!pBuffer)
    return;
  m_pBuffer = pBuffer;
  m_uOffset = uOffset;
  m_uCount = uCount;
  m_uStride = uStride;
  D3DVERTEXBUFFER_DESC desc;
  m_bDynamic = pBuffer->GetDesc(&desc) == S_OK && (desc.Usage & D3DUSAGE_DYNAMIC);
  if (pBuffer->AddRef() == 2)
    VertexAccount().Add(uCount * uStride);
}

// A range of no vertices still holds its reference: it is dropped all the same.
void VertexBuffer::Free()
{
  if (!m_pBuffer)
    return;
  if (m_pBuffer->Release() == 0)
    VertexAccount().Remove(m_uCount * m_uStride);
  m_pBuffer = nullptr;
  m_uOffset = 0xFFFFFFFFu;
  m_uCount = m_uStride = 0;
}

void VertexBuffer::Release()
{
  // The range is wiped before the manager is told, so a vertex manager must recognise the wrapper
  // by its address, not by its offset or count.
  Free();
  if (IVBManager* pManager = m_pManager) {
    pManager->ReleaseRange(*this);
    m_pManager = nullptr;
  }
}

void* VertexBuffer::Lock(uint32_t uFirstVertex, uint32_t, int nMode)
{
  if (!m_pBuffer)
    return nullptr;
  void* pData = nullptr;
  // Offset 0 and size 0 lock the entire buffer, so the range's start is added to the address
  // afterwards: offset 64, stride 32 and first vertex 3 give 64 + 96 = byte 160.
  HRESULT hr = m_pBuffer->Lock(0, 0, &pData, LockFlagsFor(m_bDynamic, nMode));
  if (FAILED(hr)) {
    LogD3DError(hr, "VertexBuffer lock failed");
    return nullptr;
  }
  return static_cast<uint8_t*>(pData) + m_uOffset + size_t(m_uStride) * uFirstVertex;
}

void VertexBuffer::Unlock()
{
  if (m_pBuffer)
    LogD3DError(m_pBuffer->Unlock(), "VertexBuffer unlock failed");
}

void VertexBuffer::Activate(uint32_t uStream, uint32_t uFirstVertex, bool bUseOffset, uint32_t uStrideOverride)
{
  // Without bUseOffset the stream starts at byte 0 of the device buffer, ignoring both the range's
  // offset and uFirstVertex.
  uint32_t uOffset = bUseOffset ? m_uOffset + m_uStride * uFirstVertex : 0;
  HRESULT hr = s_pVertexDevice ? s_pVertexDevice->SetStreamSource(uStream, m_pBuffer, uOffset,
                                                                   uStrideOverride ? uStrideOverride : m_uStride)
                               : D3DERR_INVALIDCALL;
  LogD3DError(hr, "VertexBuffer activation failed");
}

void VertexBuffer::SetDevice(IDirect3DDevice9* pDevice) { s_pVertexDevice = pDevice; }
IDirect3DDevice9* VertexBuffer::GetDevice() { return s_pVertexDevice; }

IndexBuffer::~IndexBuffer() { Release(); }

void IndexBuffer::Attach(IDirect3DIndexBuffer9* pBuffer, uint32_t uOffset, uint32_t uCount)
{
  DropDeviceBuffer();
  m_pBuffer = pBuffer;
  m_uOffset = uOffset;
  m_uCount = uCount;
  if (!pBuffer)
    return;
  D3DINDEXBUFFER_DESC desc;
  m_bDynamic = pBuffer->GetDesc(&desc) == S_OK && (desc.Usage & D3DUSAGE_DYNAMIC);
  if (pBuffer->AddRef() == 2)
    IndexAccount().Add(uCount * 2);
}

void IndexBuffer::Release()
{
  // Unlike the vertex wrapper, this one tells the manager first, while the offset, count and
  // device buffer are still readable.
  if (IIBManager* pManager = m_pManager) {
    pManager->ReleaseRange(*this);
    m_pManager = nullptr;
  }
  DropDeviceBuffer();
}

void IndexBuffer::DropDeviceBuffer()
{
  if (m_pBuffer && m_pBuffer->Release() == 0)
    IndexAccount().Remove(m_uCount * 2);
  m_pBuffer = nullptr;
  m_uCount = 0;
  m_uOffset = 0xFFFFFFFFu;
}

void* IndexBuffer::Lock(uint32_t uFirstIndex, uint32_t uCount, int nMode)
{
  if (!m_pBuffer)
    return nullptr;
  void* pData = nullptr;
  // Indices are 2 bytes each: range offset 100, first index 6 and count 3 lock 6 bytes from byte
  // 112, and the returned address already points there.
  HRESULT hr = m_pBuffer->Lock(m_uOffset + 2 * uFirstIndex, 2 * uCount, &pData, LockFlagsFor(m_bDynamic, nMode));
  if (FAILED(hr)) {
    LogD3DError(hr, "IndexBuffer lock failed");
    return nullptr;
  }
  return pData;
}

void IndexBuffer::Unlock()
{
  if (m_pBuffer)
    LogD3DError(m_pBuffer->Unlock(), "IndexBuffer unlock failed");
}

void IndexBuffer::Activate()
{
  // SetIndices takes no offset, so a range that starts inside a larger buffer has to be reached
  // through the draw call's start index.
  HRESULT hr = s_pIndexDevice ? s_pIndexDevice->SetIndices(m_pBuffer) : D3DERR_INVALIDCALL;
  LogD3DError(hr, "IndexBuffer activation failed");
}

void IndexBuffer::SetDevice(IDirect3DDevice9* pDevice) { s_pIndexDevice = pDevice; }
IDirect3DDevice9* IndexBuffer::GetDevice() { return s_pIndexDevice; }

IndexBuffer& IndexBuffer::AssignShared(const IndexBuffer& buffer)
{
  // Never destroyed: it may hold a device buffer when the process ends.
  static IndexBuffer* s_pShared = new IndexBuffer;
  // One wrapper serves all callers, so each call replaces the range that earlier callers'
  // references see.
  s_pShared->Attach(buffer.m_pBuffer, buffer.m_uOffset, buffer.m_uCount);
  return *s_pShared;
}

} // namespace Vistra
