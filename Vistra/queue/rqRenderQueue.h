// The render queue of one view: render ops are added while a frame is
// built, then on the render thread the queue fills its records, sorts each
// list by a 64-bit state key, finds runs of equal geometry to draw as one
// hardware-instanced draw, and draws each list with redundant device state
// filtered out, every effect begun once per run of equal shaders and
// texture requests sent once per run of equal materials.
// Threads: Add on the frame-building thread, Prepare and Render on the
// render thread, never on one queue at once; Clear takes the queue lock.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crVector.h"
#include "Vistra/device/vdDevice.h"

namespace Vistra {

class IRenderOp;
class Shader;
class VertexBuffer;
class IndexBuffer;
struct MaterialRecord;
struct ObjectRecord;

struct RenderRecord
{
  VertexBuffer* pVertexBuffer = nullptr; // null while unfilled
  IndexBuffer* pIndexBuffer = nullptr;   // null while unfilled
  uint32_t uVertexCount = 0;
  uint32_t uIndexCount = 0;
  uint32_t uRenderFlags = 0;
  uint32_t uViewSlot = 0;
  Shader* pShader = nullptr;
  uint32_t uVertexOffset = 0;            // bytes
  vd3d::IDirect3DVertexBuffer9* pDeviceVB = nullptr;
  uint32_t uStartIndex = 0;              // the index buffer's own offset included
  vd3d::IDirect3DIndexBuffer9* pDeviceIB = nullptr;
  uint32_t uStride = 0;
  IRenderOp* pOp = nullptr;
  const MaterialRecord* pMaterial = nullptr;
  int32_t nDepth = 0;                    // camera distance * 1000
  float fRadius = 0.0f;
  vd3d::IDirect3DVertexDeclaration9* pDecl = nullptr;
  vd3d::IDirect3DVertexDeclaration9* pInstancedDecl = nullptr;
  Shader* pInstancedShader = nullptr;
  uint32_t uPrimitive = 0;
  uint64_t uSortKey = 0;
  uint32_t uStateWords[3] = {};
  uint8_t uSelectionId = 0xFF;
};

struct RenderSortEntry
{
  uint64_t uKey;
  uint32_t uDepth;
  uint32_t uRecord;
};

struct InstanceRun
{
  uint32_t uFirst, uEnd; // positions in the sort entries, end exclusive
};

struct RenderList
{
  std::vector<RenderRecord> Records;
  std::vector<RenderSortEntry> Sorted;
  uint32_t uSavedDraws = 0;
  std::vector<InstanceRun> Runs;
};

// Which of a list's records a draw takes. The depth occluders are the
// records drawn opaque with their colour, writing depth under a
// less-or-equal test: drawn before the ground they hide it from the
// shading, and drawn in any order they leave the same picture.
enum class ListPart : uint8_t
{
  kAll,
  kDepthOccluders,
  kOthers,
};

class IRenderQueue
{
public:
  virtual ~IRenderQueue() = default;
  virtual uint32_t SetPass(uint32_t uPass) = 0;
  virtual void SetDepthBiasScale(float fScale) = 0;
  virtual uint32_t GetPass() const = 0;
  virtual bool SetDeferredSplit(bool bSplit) = 0;
  virtual void Clear() = 0;
  // 1 when queued (a dropped translucent shadow op counts too), 0 when the op
  // has no shader for the pass.
  virtual uint32_t Add(IRenderOp* pOp, uint32_t uFlags, float fOpacity, bool bFillNow, uint32_t uViewSlot) = 0;
  virtual void SetTextureRequestScale(float fScale) = 0;
  virtual float GetTextureRequestScale() const = 0;
  // Draws list 0-4.
  virtual void Render(uint32_t uList) = 0;
  // Draws the part of list 0-4, each record in the list's order.
  virtual void RenderPart(uint32_t uList, ListPart ePart) = 0;
  virtual uint32_t GetOpCount() const = 0;
  // Stage 0 fills records, stage 1 sorts and finds instancing runs.
  virtual void Prepare(uint32_t uStage) = 0;
};

// A queue drawing on the device (the render device's own).
IRenderQueue* CreateRenderQueue(vd3d::IDirect3DDevice9* pDevice, uint32_t uOwner = 0);
// Lets the colour pass of a device queue write alpha as well (off: only
// red, green and blue), for pictures whose alpha marks what was drawn.
void SetQueueAlphaWrites(IRenderQueue& queue, bool bOn);
// The lists, for statistics and tests.
const RenderList& GetRenderList(const IRenderQueue& queue, uint32_t uList);

// Largest run drawn as one instanced draw: "vistra.MaxInstanceCap" clamped to
// 1..32, 1 when instancing is unavailable. Read at start-up; the renderer's
// configuration reaction may set it again.
void InitQueueInstanceCap(bool bInstancingAvailable);
void SetQueueInstanceCap(uint32_t uCap);
uint32_t GetQueueInstanceCap();
// Whether the shadow pass writes colour besides depth: a map stored in a
// float colour target needs it even without exponential maps. Render thread.
void SetShadowPassWritesColour(bool bColour);
bool GetShadowPassWritesColour();
// Width in pixels of the frame's render target, recorded at render begin.
void SetQueuePixelWidth(float fWidth);
float GetQueuePixelWidth();

// Texture requests go to the texture manager through this hook, once per run
// of equal materials with the run's highest priority.
using MaterialTextureRequestFn = void (*)(const MaterialRecord* pMaterial, float fPriority);
void SetMaterialTextureRequester(MaterialTextureRequestFn fn);
void RequestMaterialTextures(const MaterialRecord* pMaterial, float fPriority);

// The scene renderer's per-object lighting upload for an op whose state word
// asks for it (bits 7-11 or 17); does nothing until one is installed.
using ObjectLightingFn = void (*)(Shader* pShader, uint32_t uStateWord, ObjectRecord* pRecord);
void SetObjectLightingUpload(ObjectLightingFn fn);
void UploadObjectLighting(Shader* pShader, uint32_t uStateWord, ObjectRecord* pRecord);

// Depth-bias entries an op's state word selects (index k >= 1 picks entry k - 1).
struct ShadowBiasEntry
{
  float fBias[2], fSlope[2]; // [0] normal, [1] with state bit 16
};
class IShadowBias
{
public:
  virtual ~IShadowBias() = default;
  virtual uint32_t GetCount() const = 0;
  virtual const ShadowBiasEntry& GetEntry(uint32_t i) const = 0;
};
// The scene renderer installs its table; the default holds two entries.
void SetShadowBiasTable(IShadowBias* pTable);
IShadowBias& GetShadowBiasTable();

// Per-object instance data of an instanced draw, at most 32 instances: ops
// append their world rows (three float4 each) in WriteInstance, with their
// per-object record and fade when they have them; the queue uploads the rows
// to "World" and, where the effect declares them, the colour vectors (colour
// bytes in percent, fade as w) to "ColorModifier" and the records' vectors
// to "MiscInstancedParams". Instances past the 32nd are dropped.
constexpr uint32_t kMaxObjectInstances = 32;
void ResetObjectInstances();
void AppendObjectInstance(const float (&rows)[12]);
void AppendObjectInstance(const float (&rows)[12], const ObjectRecord* pRecord, float fFade);
uint32_t GetObjectInstanceCount();
void UploadObjectInstances(Shader* pShader);
// Instance i's colour vector and parameter vector as they will be uploaded.
Corvel::Vec4F GetObjectInstanceColor(uint32_t i);
Corvel::Vec4F GetObjectInstanceParams(uint32_t i);

} // namespace Vistra
