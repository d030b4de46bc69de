// Render ops: one drawable piece of a render object, the unit the render
// queue sorts, batches and draws. An op refers to its material, caches one
// shader pair per pass chosen from it, and answers the queue's queries for
// geometry, declarations and per-draw parameters. Ops are used by the
// frame-building thread and the render thread without locks; the per-frame
// values exist once per frame slot (rqFrameSlot.h). Shader misses off the
// render thread go to the retry list, which the render thread works off.
#pragma once

#include <cstdint>

#include "Corvel/core/crRefCounted.h"
#include "Vistra/device/vdDevice.h"

namespace Vistra {

class Shader;
class VertexBuffer;
class IndexBuffer;
struct MaterialRecord;
struct ObjectRecord;

// Pass flag bits (the material's Flags plus the queue's own).
enum RenderOpPassFlag : uint32_t
{
  kOpAlphaTest = 1u << 1,
  kOpDepthWrite = 1u << 3,
  kOpCastShadow = 1u << 9,
  kOpDistanceFade = 1u << 17,
  kOpDecalNoNormal = 1u << 25,
  kOpSecondStencil = 1u << 28,
  kOpDeferred1 = 1u << 29,
  kOpDeferred2 = 1u << 30,
};

// Render-flag bits that select shader variants: a change of any refreshes the passes.
constexpr uint32_t kShaderFlagMask = 0x92797;
constexpr uint32_t kRenderFlagDithered = 0x2000;
constexpr int kRenderPasses = 4; // 0 forward, 1 and 2 deferred, 3 shadow

struct Geometry
{
  uint32_t uVertexCount = 0;
  IndexBuffer* pIndices = nullptr;
  uint32_t uStartIndex = 0;
  uint32_t uIndexCount = 0;
  vd3d::D3DPRIMITIVETYPE ePrimitive = vd3d::D3DPT_TRIANGLELIST;
};

class IRenderOp
{
public:
  IRenderOp();
  virtual ~IRenderOp();
  IRenderOp(const IRenderOp&) = delete;
  IRenderOp& operator=(const IRenderOp&) = delete;

  // Per-draw parameters; nInstanced 0 for a single draw.
  virtual void SetupShader(Shader* pShader, int nInstanced, uint32_t uViewSlot);
  // Per-run parameters of an instanced draw.
  virtual void SetupShaderInstanced(Shader* pShader);
  // Appends this op's instance data for an instanced draw.
  virtual void WriteInstance(Shader* pShader, uint32_t uViewSlot);
  virtual void GetGeometry(Geometry& out) = 0;
  virtual void GetVertexBuffer(VertexBuffer*& pBuffer, uint32_t& uFirstVertex) = 0;
  virtual vd3d::IDirect3DVertexDeclaration9* GetVertexDeclaration(int nPass, bool bInstanced) = 0;
  // The material (may be null): pass flags, keys and pass shaders follow it.
  virtual void SetMaterial(const MaterialRecord* pMaterial);
  virtual bool IsTranslucent(uint32_t uViewSlot) = 0;
  // 0xFF for none.
  virtual uint8_t GetSelectionId() { return 0xFF; }
  // After the op's single draw: device states its set-up changed outside the state word go back.
  virtual void AfterDraw() {}

  // Stores a pass's shaders; the pass key's bits 0-11 take the shader's load serial.
  void SetPassShader(int nPass, Shader* pShader, Shader* pInstanced);
  // Stores a pass's shaders for good: the material's lookups (on a render
  // flag or material change) leave that pass alone from then on. For ops
  // whose owner picks its effects itself (models, boxes).
  void FixPassShader(int nPass, Shader* pShader, Shader* pInstanced);
  // Chooses a pass's shaders from the material again (deferred off the render thread on a miss).
  void RefreshPassShader(int nPass, uint32_t uRenderFlags);
  void SetRenderFlags(uint32_t uFlags, bool bForce);
  void SetOpacity(uint32_t uViewSlot, float fOpacity);
  // Bits 29-31 of all four pass keys.
  void SetLayer(uint32_t uLayer);
  void SetDistance(int nSlot, float fDistance) { m_fDistances[nSlot] = fDistance; }

  const MaterialRecord* GetMaterial() const { return m_pMaterial; }
  uint32_t GetRenderFlags() const { return m_uRenderFlags; }
  uint32_t GetPassFlags() const { return m_uPassFlags; }
  uint32_t GetPassKey(int nPass) const { return m_uPassKeys[nPass]; }
  void SetPassKey(int nPass, uint32_t uKey) { m_uPassKeys[nPass] = uKey; }
  Shader* GetPassShader(int nPass) const { return m_pShaders[nPass].Get(); }
  Shader* GetInstancedShader(int nPass) const { return m_pInstanced[nPass].Get(); }
  float GetOpacity(int nIndex) const { return m_fOpacities[nIndex]; }
  float GetDistance(int nSlot) const { return m_fDistances[nSlot]; }

  float m_fSquaredRadius = 0.0f;
  uint32_t m_uSortBias = 0;         // high 16 bits enter the sort key
  uint32_t m_uStateWords[3] = {};   // shadow pass, normal passes, second deferred pass
  ObjectRecord* m_pLightingRecord = nullptr; // shared by the ops of one object; owner's

  // Process-wide counts for the statistics.
  static uint32_t GetShaderChangeCount();
  static uint32_t GetDeferredLookupCount();

protected:
  void RefreshPasses(uint32_t uRenderFlags);
  void ChoosePass(int nPass, uint32_t uRenderFlags);
  void QueueMissedPasses();

  const MaterialRecord* m_pMaterial = nullptr;
  uint32_t m_uRenderFlags = 0x40000000;
  uint32_t m_uPassFlags = 0x208;
  Corvel::RCPtr<Shader> m_pShaders[kRenderPasses];
  Corvel::RCPtr<Shader> m_pInstanced[kRenderPasses];
  uint32_t m_uPassKeys[kRenderPasses] = {};
  float m_fOpacities[4] = {1.0f, 1.0f, 1.0f, 1.0f}; // view slot * 2 + frame slot
  float m_fDistances[2] = {};                        // per frame slot
  uint32_t m_uMissedPasses = 0;                      // misses to queue when the operation ends
  uint32_t m_uFixedPasses = 0;                       // bit n: pass n's shaders are the owner's
  bool m_bInSetMaterial = false;
};

// The retry list of pass-shader lookups that missed off the render thread.
// Two lists used in turn: the render thread swaps them once per frame and
// chooses again every (op, pass) of the one filled before. The thread that
// queued an op may still be using it, so the engine works the list off
// while the frame builder waits (a built frame claimed, the builder not yet
// released). An op leaves the lists when it is destroyed; ops are destroyed
// on the render thread, as their render objects are.
void ProcessShaderRetries();
size_t GetPendingShaderRetries();

} // namespace Vistra
