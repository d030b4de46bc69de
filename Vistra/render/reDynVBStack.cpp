// The dynamic vertex stack and the shared instance stream.
#include "Vistra/render/reDynVBStack.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Hands out vertex ranges from one large buffer by advancing a byte mark, and keeps a small stream
// of instance numbers for stream 1. Allocate places each range at the mark and records the
// wrapper's address; ReleaseRange forgets it, and the mark returns to 0 only when no range is
// live. Both classes are device-lost restorers: they let their buffers go on loss and build new
// ones on restore. VertexBuffer::SetDevice must have run before either creates its buffer.
constexpr const char* kBufferFailure = "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)";

std::unique_ptr<InstanceBuffer>& TheInstanceBuffer()
{
  static std::unique_ptr<InstanceBuffer> s_p;
  return s_p;
}

} // namespace

DynVBStack::DynVBStack() : DeviceLostRestorer(0x2) {}

// The caller owns the stack returned; null means the backing buffer could not be made.
IDynVbStack* DynVBStack::Create(uint32_t uVertices)
{
  auto* pStack = new DynVBStack;
  if (!pStack->CreateBacking(uVertices, kStride, __LINE__)) {
    delete pStack;
    return nullptr;
  }
  // Spares the list from regrowing during early frames; it is no limit on the number of ranges.
  pStack->m_Allocations.reserve(1024);
  return pStack;
}

bool DynVBStack::CreateBacking(uint32_t uCount, uint32_t uStride, int nLine)
{
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  uint32_t uBytes = uCount * uStride;
  IDirect3DVertexBuffer9* pBuffer = nullptr;
  HRESULT hr = pDevice ? pDevice->CreateVertexBuffer(uBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &pBuffer, nullptr)
                       : D3DERR_INVALIDCALL;
  if (FAILED(hr)) {
    LogD3DError(hr, kBufferFailure, __FILE__, nLine, "MANAGED", "WRITEONLY", unsigned(uBytes / 1024));
    RenderDevice::SetResourceFailure();
    return false;
  }
  // Attach must take its reference before the creator's is released below, or the count would
  // reach 0 and destroy the buffer.
  m_Backing.Attach(pBuffer, 0, uCount, uStride);
  pBuffer->Release(); // the backing wrapper holds the only reference
  return true;
}

DynVBStack::~DynVBStack()
{
  // Wrappers that still hold ranges must not call back into a stack that is gone.
  for (VertexBuffer* p : m_Allocations)
    p->SetManager(nullptr);
  // Wrappers still attached hold references of their own, so the device buffer lives until the
  // last of them lets go.
  m_Backing.Release();
}

bool DynVBStack::Allocate(VertexBuffer& buffer, uint32_t uCount, uint32_t uStride)
{
  uint32_t uBytes = uCount * uStride;
  // Released before the room is checked, because giving back the last live range resets the mark
  // and may make this request fit. When it still doesn't fit, the wrapper is left empty.
  buffer.Release();
  if (FreeBytes() < uBytes)
    return false;
  // Ranges are packed without padding: after 10 vertices of 12 bytes at offset 0, the next range
  // starts at byte 120.
  buffer.Attach(m_Backing.GetDeviceBuffer(), m_uUsed, uCount, uStride);
  buffer.SetManager(this);
  ++m_uLive;
  m_uUsed += uBytes;
  // The address is the key for ReleaseRange, so a wrapper must not move in memory while it holds a
  // range.
  m_Allocations.push_back(&buffer);
  return true;
}

void DynVBStack::ReleaseRange(VertexBuffer& buffer)
{
  auto it = std::find(m_Allocations.begin(), m_Allocations.end(), &buffer);
  if (it == m_Allocations.end())
    return;
  *it = m_Allocations.back();
  // The last entry has filled the gap, which avoids shifting the list but does not keep its order.
  m_Allocations.pop_back();
  // With three live ranges, releasing one or two reclaims no space; the third release brings the
  // mark back to 0.
  if (--m_uLive == 0) {
    m_uUsed = 0;
    m_bResetPending = true;
  }
}

void DynVBStack::OnDeviceLost()
{
  // A stack whose last restore failed has no backing; returning here keeps the count and stride
  // saved earlier for another try.
  if (!m_Backing.GetDeviceBuffer())
    return;
  m_uSavedCount = m_Backing.GetCount();
  m_uSavedStride = m_Backing.GetStride();
  while (!m_Allocations.empty()) {
    VertexBuffer* p = m_Allocations.back();
    p->Free();
    // Called directly because Free does not tell the manager. It also removes the entry, which is
    // what ends this loop.
    ReleaseRange(*p);
    p->SetManager(nullptr);
  }
  std::vector<VertexBuffer*>().swap(m_Allocations);
  m_Backing.Release();
}

bool DynVBStack::OnDeviceRestore(uint32_t)
{
  bool bOk = CreateBacking(m_uSavedCount, m_uSavedStride, __LINE__);
  // Old ranges do not come back: their wrappers were emptied on loss and must allocate again.
  m_uUsed = m_uLive = 0;
  m_bResetPending = false;
  if (bOk)
    m_Allocations.reserve(1024);
  return bOk;
}

InstanceBuffer::InstanceBuffer(uint32_t uInstanceCap) : DeviceLostRestorer(0x2), m_uCap(uInstanceCap)
{
  CreateAndFill();
}

InstanceBuffer::~InstanceBuffer() { m_Buffer.Release(); }

void InstanceBuffer::CreateAndFill()
{
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  IDirect3DVertexBuffer9* pBuffer = nullptr;
  HRESULT hr = pDevice ? pDevice->CreateVertexBuffer(m_uCap * 4, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &pBuffer,
                                                     nullptr)
                       : D3DERR_INVALIDCALL;
  if (FAILED(hr)) {
    LogD3DError(hr, kBufferFailure, __FILE__, __LINE__, "DEFAULT", "WRITEONLY", unsigned(m_uCap * 4 / 1024));
    RenderDevice::SetResourceFailure();
    return;
  }
  m_Buffer.Attach(pBuffer, 0, m_uCap, 4);
  // Our wrapper's reference is the one that lives: a DEFAULT buffer must go
  // with the wrapper's release, or it would hold the next Reset back.
  pBuffer->Release();
  auto* pData = static_cast<uint8_t*>(m_Buffer.Lock(0, m_uCap, 0));
  if (!pData)
    return;
  // Each 4-byte entry starts with its own index in 16 bits, so entry 5 has the value 5 at bytes 20
  // and 21. The other two bytes are not written, and indices from 65536 on would start again at 0.
  for (uint32_t i = 0; i < m_uCap; ++i) {
    uint16_t uIndex = uint16_t(i);
    std::memcpy(pData + size_t(i) * 4, &uIndex, 2);
  }
  m_Buffer.Unlock();
}

// Direct3D 9 refuses to reset a device while DEFAULT pool buffers exist, so this one has to go
// first.
void InstanceBuffer::OnDeviceLost() { m_Buffer.Release(); }

bool InstanceBuffer::OnDeviceRestore(uint32_t)
{
  CreateAndFill();
  return true;
}

void InstanceBuffer::Activate()
{
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  // The stride of 4 must match the entries CreateAndFill writes.
  HRESULT hr = pDevice ? pDevice->SetStreamSource(1, m_Buffer.GetDeviceBuffer(), m_Buffer.GetOffset(), 4)
                       : D3DERR_INVALIDCALL;
  LogD3DError(hr, "VertexBuffer activation failed");
}

// The new buffer is built before the assignment destroys the old one, so both exist for a moment.
void CreateInstanceBuffer(uint32_t uInstanceCap) { TheInstanceBuffer() = std::make_unique<InstanceBuffer>(uInstanceCap); }
void DestroyInstanceBuffer() { TheInstanceBuffer().reset(); }
// Null before CreateInstanceBuffer and after DestroyInstanceBuffer.
InstanceBuffer* GetInstanceBuffer() { return TheInstanceBuffer().get(); }

} // namespace Vistra
