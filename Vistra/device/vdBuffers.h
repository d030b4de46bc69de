// Vertex and index buffers as the device hands them out: the bytes in CPU
// memory (the shadow a MANAGED buffer keeps, the staging copy of a DEFAULT
// one, the whole of a SYSTEMMEM one) and the lock in progress. Locks may be
// filled from any thread; everything else runs on the render thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Vistra/device/vdObjects.h"

namespace Vistra::vd3d {

class BufferObject : public DeviceObject
{
public:
  BufferObject(CoreDevice& device, const char* pKind, UINT uLength, DWORD uUsage, D3DPOOL pool);

  std::string Describe() const override;
  UINT Length() const { return UINT(m_Bytes.size()); }
  DWORD Usage() const { return m_uUsage; }
  D3DPOOL Pool() const { return m_Pool; }
  bool IsLocked() const { return m_nLocks > 0; }
  // Whether the card keeps a copy (all pools but SYSTEMMEM).
  bool HasGLStorage() const { return m_Pool != D3DPOOL_SYSTEMMEM; }
  const std::vector<uint8_t>& Bytes() const { return m_Bytes; }
  uint32_t m_uBackend = 0; // the back end's name for the card's copy (0 = none)

protected:
  // A buffer released while locked lives on until the last unlock.
  bool IsBusy() const override { return m_nLocks > 0; }
  HRESULT LockRange(UINT uOffset, UINT uSize, void** ppData, DWORD uFlags);
  HRESULT UnlockRange();

private:
  DWORD m_uUsage;
  D3DPOOL m_Pool;
  std::vector<uint8_t> m_Bytes;
  // Locks nest, as D3D's buffer locks do: the last unlock sends the span of
  // every range locked for writing since the first lock.
  int m_nLocks = 0;
  UINT m_uDirtyBegin = 0, m_uDirtyEnd = 0; // bytes, empty when equal
};

class DeviceVertexBuffer final : public IDirect3DVertexBuffer9, public BufferObject
{
public:
  DeviceVertexBuffer(CoreDevice& device, UINT uLength, DWORD uUsage, DWORD uFVF, D3DPOOL pool)
      : BufferObject(device, "vb", uLength, uUsage, pool), m_uFVF(uFVF)
  {
  }

  DWORD AddRef() override { return AddExternal(); }
  DWORD Release() override { return ReleaseExternal(); }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT uOffset, UINT uSize, void** ppData, DWORD uFlags) override
  {
    return LockRange(uOffset, uSize, ppData, uFlags);
  }
  HRESULT Unlock() override { return UnlockRange(); }
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

private:
  DWORD m_uFVF;
};

class DeviceIndexBuffer final : public IDirect3DIndexBuffer9, public BufferObject
{
public:
  DeviceIndexBuffer(CoreDevice& device, UINT uLength, DWORD uUsage, D3DPOOL pool)
      : BufferObject(device, "ib", uLength, uUsage, pool)
  {
  }

  DWORD AddRef() override { return AddExternal(); }
  DWORD Release() override { return ReleaseExternal(); }
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT uOffset, UINT uSize, void** ppData, DWORD uFlags) override
  {
    return LockRange(uOffset, uSize, ppData, uFlags);
  }
  HRESULT Unlock() override { return UnlockRange(); }
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;
};

} // namespace Vistra::vd3d
