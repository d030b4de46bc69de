// The render queue's implementation, shared by its two source files.
#pragma once

#include "Vistra/queue/rqRenderQueue.h"

namespace Vistra {

// Holds the queue's five lists and the settings that shape their drawing. Add and Prepare build
// the records, sort entries and runs; Render and RenderPart then walk one list. RenderPart makes a
// fresh DrawState for each call and hands it through the private drawing steps, so what is known
// of the device's state lasts for one list only, while pass, scales and flags stay in the members
// until they are set again.
class RenderQueue final : public IRenderQueue
{
public:
  RenderQueue(vd3d::IDirect3DDevice9* pDevice, uint32_t uOwner) : m_pDevice(pDevice), m_uOwner(uOwner) {}

  // Only the low two bits are kept, so the pass is 0 to 3 and can index a four-entry table without
  // a check; 5 is stored and returned as 1.
  uint32_t SetPass(uint32_t uPass) override { return m_uPass = uPass & 3; }
  void SetDepthBiasScale(float fScale) override { m_fDepthBiasScale = fScale; }
  uint32_t GetPass() const override { return m_uPass; }
  bool SetDeferredSplit(bool bSplit) override { return m_bDeferredSplit = bSplit; }
  void Clear() override;
  uint32_t Add(IRenderOp* pOp, uint32_t uFlags, float fOpacity, bool bFillNow, uint32_t uViewSlot) override;
  void SetTextureRequestScale(float fScale) override { m_fTextureRequestScale = fScale; }
  float GetTextureRequestScale() const override { return m_fTextureRequestScale; }
  void Render(uint32_t uList) override { RenderPart(uList, ListPart::kAll); }
  void RenderPart(uint32_t uList, ListPart ePart) override;
  uint32_t GetOpCount() const override { return m_uOpCount; }
  void Prepare(uint32_t uStage) override;

  const RenderList& List(uint32_t u) const { return m_Lists[u]; }
  void SetAlphaWrites(bool bOn) { m_bAlphaWrites = bOn; }

private:
  struct DrawState;

  static void Fill(RenderRecord& r, int nPass);
  void Sort(RenderList& list, bool bTranslucent);
  static void FindRuns(RenderList& list);
  void BeginList(DrawState& s, uint32_t uList);
  void EndList(DrawState& s);
  void ApplyState(DrawState& s, uint32_t w);
  static bool InPart(const DrawState& s, const RenderRecord& r, ListPart ePart);
  void RequestTextures(DrawState& s, const RenderRecord& r);
  void SwitchShader(DrawState& s, Shader* pShader);
  void BindGeometry(DrawState& s, const RenderRecord& r, vd3d::IDirect3DVertexDeclaration9* pDecl);
  uint32_t SetupOpState(DrawState& s, const RenderRecord& r, Shader* pShader, int nInstanced);
  void DrawSingle(DrawState& s, const RenderRecord& r, Shader* pShader);
  void DrawRun(DrawState& s, const RenderList& list, const InstanceRun& run, Shader* pShader);

  // Borrowed: the constructor takes no reference and no destructor releases one, so the device has
  // to outlive the queue.
  vd3d::IDirect3DDevice9* m_pDevice;
  uint32_t m_uOwner;
  RenderList m_Lists[5];
  uint32_t m_uOpCount = 0;
  uint32_t m_uPass = 0;
  bool m_bPendingFill = false;
  bool m_bDeferredSplit = false;
  bool m_bAlphaWrites = false; // list 0 writes alpha too (atlas sprites)
  float m_fDepthBiasScale = 1.0f;
  float m_fTextureRequestScale = 1.0f;
};

} // namespace Vistra
