// Two users of the buffer wrappers that belong to the renderer core: the
// dynamic vertex stack, a bump allocator of vertex ranges over one
// write-only buffer rebuilt after a device reset, and the shared instance
// stream that hardware-instanced draws bind to stream 1. Render thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRestorer.h"

namespace Vistra {

class IDynVbStack : public IVBManager
{
public:
  // The buffer the ranges are cut from.
  virtual VertexBuffer& GetBackingBuffer() = 0;
  virtual uint32_t GetLiveAllocations() const = 0;
};

class DynVBStack final : public DeviceLostRestorer, public IDynVbStack
{
public:
  static constexpr uint32_t kStride = 20; // bytes per vertex of the backing buffer

  // A stack of uVertices vertices; null (logged, resource failure set) when
  // the device refuses the buffer.
  static IDynVbStack* Create(uint32_t uVertices);
  ~DynVBStack() override;

  // Ranges follow one another from offset 0; space comes back only when every range is released.
  bool Allocate(VertexBuffer& buffer, uint32_t uCount, uint32_t uStride) override;
  // Forgets the wrapper's range; a wrapper the stack does not know changes nothing.
  void ReleaseRange(VertexBuffer& buffer) override;
  VertexBuffer& GetBackingBuffer() override { return m_Backing; }
  uint32_t GetLiveAllocations() const override { return m_uLive; }

  void OnDeviceLost() override;
  bool OnDeviceRestore(uint32_t uPass) override;
  uint32_t Capacity() const { return m_Backing.GetCount() * m_Backing.GetStride(); }
  uint32_t FreeBytes() const { return Capacity() - m_uUsed; }
  uint32_t UsedBytes() const { return m_uUsed; }
  bool IsResetPending() const { return m_bResetPending; }

private:
  DynVBStack();
  // A fresh backing buffer of uCount x uStride bytes; false (logged) on failure.
  bool CreateBacking(uint32_t uCount, uint32_t uStride, int nLine);

  VertexBuffer m_Backing{"DynVBStack"};
  uint32_t m_uLive = 0;
  uint32_t m_uUsed = 0; // bytes
  bool m_bResetPending = true;
  uint32_t m_uSavedCount = 0, m_uSavedStride = 0;
  std::vector<VertexBuffer*> m_Allocations;
};

// Vertex i of the buffer holds i as a 16-bit value, stride 4, for i below the instance cap.
class InstanceBuffer final : public DeviceLostRestorer
{
public:
  explicit InstanceBuffer(uint32_t uInstanceCap);
  ~InstanceBuffer() override;

  void OnDeviceLost() override;
  bool OnDeviceRestore(uint32_t uPass) override;
  // Binds the buffer to stream 1 with stride 4.
  void Activate();
  const VertexBuffer& Buffer() const { return m_Buffer; }

private:
  void CreateAndFill();

  uint32_t m_uCap;
  VertexBuffer m_Buffer;
};

// The one instance buffer of the process, made at renderer start-up and gone at shutdown.
void CreateInstanceBuffer(uint32_t uInstanceCap);
void DestroyInstanceBuffer();
InstanceBuffer* GetInstanceBuffer();

} // namespace Vistra
