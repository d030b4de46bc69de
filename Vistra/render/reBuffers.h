// Vertex and index buffer wrappers: each names a range (byte offset, count,
// stride) of a device buffer, so pools can hand out pieces of one large
// buffer while single-use buffers cover a whole one. Device buffers are
// reference counted by the device; the wrappers also count how many device
// buffers are alive and their total size, which the statistics print. The
// wrappers belong to the thread that uses them (the frame builder fills
// particle vertices, the render thread draws and frees); the counts are
// shared by all and kept under a lock.
#pragma once

#include <cstdint>

#include "Vistra/device/vdDevice.h"

namespace Vistra {

class VertexBuffer;
class IndexBuffer;

// Live device buffers and their bytes, with the peaks reached.
struct BufferAccount
{
  uint32_t uLive = 0, uLiveBytes = 0, uPeak = 0, uPeakBytes = 0;
};
// The counts as they stand; any thread.
BufferAccount VertexBufferAccount();
BufferAccount IndexBufferAccount();

// A pool of vertex ranges; told when a wrapper lets go of its range.
class IVBManager
{
public:
  virtual void ReleaseRange(VertexBuffer& buffer) = 0;
  virtual ~IVBManager() = default;
  // Points the wrapper at a fresh range of uCount vertices of uStride bytes; false when full.
  virtual bool Allocate(VertexBuffer& buffer, uint32_t uCount, uint32_t uStride) = 0;
  // Lets go of every range the pool handed out (pools that can).
  virtual void ReleaseAll() {}
};

class IIBManager
{
public:
  virtual void ReleaseRange(IndexBuffer& buffer) = 0;
  virtual ~IIBManager() = default;
  virtual bool Allocate(IndexBuffer& buffer, uint32_t uCount) = 0;
  virtual void ReleaseAll() {}
};

class VertexBuffer
{
public:
  explicit VertexBuffer(const char* pName = nullptr) : m_pName(pName) {}
  // Copies attach the source's device buffer and range; the manager stays behind.
  VertexBuffer(const VertexBuffer& other);
  VertexBuffer& operator=(const VertexBuffer& other);
  virtual ~VertexBuffer();

  // Lets go of the current buffer, then holds a reference on pBuffer's range.
  void Attach(vd3d::IDirect3DVertexBuffer9* pBuffer, uint32_t uOffset, uint32_t uCount, uint32_t uStride);
  // Drops the device buffer (uncounted with its last reference); the manager stays.
  void Free();
  // Free, then hands the range back to the manager, which is forgotten.
  void Release();
  // The whole device buffer locked (NOOVERWRITE for mode 0, DISCARD for mode 1
  // when dynamic); answers the first vertex's address, null on failure.
  virtual void* Lock(uint32_t uFirstVertex, uint32_t uCount, int nMode);
  void Unlock();
  // Binds the buffer to a stream, from the range's vertex uFirstVertex when bUseOffset.
  void Activate(uint32_t uStream, uint32_t uFirstVertex, bool bUseOffset, uint32_t uStrideOverride);

  void SetName(const char* pName) { m_pName = pName; }
  void SetManager(IVBManager* pManager) { m_pManager = pManager; }
  IVBManager* GetManager() const { return m_pManager; }
  vd3d::IDirect3DVertexBuffer9* GetDeviceBuffer() const { return m_pBuffer; }
  uint32_t GetOffset() const { return m_uOffset; }
  uint32_t GetCount() const { return m_uCount; }
  uint32_t GetStride() const { return m_uStride; }
  bool IsDynamic() const { return m_bDynamic; }
  const char* GetName() const { return m_pName; }

  // The device the wrappers lock and bind through, set at start-up.
  static void SetDevice(vd3d::IDirect3DDevice9* pDevice);
  static vd3d::IDirect3DDevice9* GetDevice();

private:
  IVBManager* m_pManager = nullptr;
  vd3d::IDirect3DVertexBuffer9* m_pBuffer = nullptr;
  uint32_t m_uOffset = 0xFFFFFFFFu;
  uint32_t m_uCount = 0;
  uint32_t m_uStride = 0;
  bool m_bDynamic = false;
  const char* m_pName;
};

class IndexBuffer
{
public:
  IndexBuffer() = default;
  IndexBuffer(const IndexBuffer&) = delete;
  IndexBuffer& operator=(const IndexBuffer&) = delete;
  virtual ~IndexBuffer();

  // Lets go of the current buffer, then holds a reference on pBuffer's range of 16-bit indices.
  void Attach(vd3d::IDirect3DIndexBuffer9* pBuffer, uint32_t uOffset, uint32_t uCount);
  // Hands the range back to the manager, then drops the device buffer.
  void Release();
  // Locks only the indices asked for; flags as for vertex buffers.
  void* Lock(uint32_t uFirstIndex, uint32_t uCount, int nMode);
  void Unlock();
  void Activate();

  void SetManager(IIBManager* pManager) { m_pManager = pManager; }
  IIBManager* GetManager() const { return m_pManager; }
  vd3d::IDirect3DIndexBuffer9* GetDeviceBuffer() const { return m_pBuffer; }
  uint32_t GetOffset() const { return m_uOffset; }
  uint32_t GetCount() const { return m_uCount; }
  bool IsDynamic() const { return m_bDynamic; }

  static void SetDevice(vd3d::IDirect3DDevice9* pDevice);
  static vd3d::IDirect3DDevice9* GetDevice();
  // Points the packed meshes' shared index buffer at buffer's range and answers it.
  static IndexBuffer& AssignShared(const IndexBuffer& buffer);

private:
  void DropDeviceBuffer();

  IIBManager* m_pManager = nullptr;
  vd3d::IDirect3DIndexBuffer9* m_pBuffer = nullptr;
  uint32_t m_uOffset = 0xFFFFFFFFu;
  uint32_t m_uCount = 0;
  bool m_bDynamic = false;
};

// The lock flags of a wrapper's lock mode: none unless the buffer is dynamic.
vd3d::DWORD LockFlagsFor(bool bDynamic, int nMode);

} // namespace Vistra
