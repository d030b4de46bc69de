// The queued draw of one sub-mesh: parameters, bone palette and geometry.
#include "Vistra/granny/grnRenderObj.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

namespace {

// Room for 128 bones; the binding limit of 86 bones needs at most 258 of these 384 rows.
constexpr size_t kPaletteRows = 128 * 3;

// Copies the matrix as it lies in memory, without transposing. p must point at a full matrix; null
// gives the identity, so an op without a transform draws at the origin.
Corvel::Mat4F DeviceMatrixOf(const float* p)
{
  Corvel::Mat4F m;
  if (p)
    std::memcpy(m.m, p, sizeof(m.m));
  else
    m = Corvel::Mat4Identity();
  return m;
}

} // namespace

GrannyRenderObj::RenderOp::~RenderOp() { FreeBinding(); }

void GrannyRenderObj::RenderOp::Init(GrannyRenderObj* pOwner, GrannyMesh::SubMesh* pSub, const float* pDecode)
{
  m_pOwner = pOwner;
  m_pSub = pSub;
  m_pDecode = pDecode;
  // Puts the sub-mesh serial into the upper 16 bits and keeps the lower half: serial 5 gives
  // 0x0005xxxx, so the serial outweighs the lower half when values are compared.
  m_uSortBias = (m_uSortBias & 0xFFFF) | (uint32_t(pSub->nSerial) << 16);
  // Depth and colour writes, counter-clockwise (back) faces culled, in every pass.
  const uint32_t kState = (1u << 12) | (1u << 20) | (2u << 5);
  std::fill(std::begin(m_uStateWords), std::end(m_uStateWords), kState);
}

// The op owns the binding, so an earlier one is freed first. If none can be made or it has too
// many bones, m_pBinding stays null and UploadBones does nothing for this op.
bool GrannyRenderObj::RenderOp::Bind(const vmdl::Mesh& mesh, const vmdl::Skeleton& skel)
{
  FreeBinding();
  vmdl::MeshBinding* p = vmdl::NewMeshBinding(mesh, skel, skel);
  if (p && vmdl::BindingBoneCount(*p) > kMaxBindingBones) {
    CR_PRINT(Corvel::g_chGrRObj, "GrannyRenderObj: mesh '%s' binds %u bones (at most %u); drawn unskinned", mesh.Name,
             unsigned(vmdl::BindingBoneCount(*p)), unsigned(kMaxBindingBones));
    vmdl::FreeMeshBinding(p);
    p = nullptr;
  }
  m_pBinding = p;
  return p != nullptr;
}

void GrannyRenderObj::RenderOp::FreeBinding()
{
  vmdl::FreeMeshBinding(m_pBinding);
  m_pBinding = nullptr;
}

void GrannyRenderObj::RenderOp::SetDecodeVector(Shader& shader)
{
  const float* d = m_pDecode;
  shader.SetUnpackCoef(uint32_t(m_pSub->nSerial), Corvel::Vec4F{d[0], d[1], d[2], d[3]});
}

// Three rows per bone of the binding, from the owner's composites of this
// thread's side, into the shared palette; sent only to shaders that skin.
void GrannyRenderObj::RenderOp::UploadBones(Shader& shader)
{
  GrannyAnimState* pState = m_pOwner->GetAnimState();
  const float* pComposites = pState ? pState->GetComposites() : nullptr;
  // Without a binding or composites there is nothing to skin with, and the palette is left as it
  // was.
  if (!m_pBinding || !pComposites)
    return;
  const uint32_t n = vmdl::BindingBoneCount(*m_pBinding);
  const int32_t* map = vmdl::BindingToBoneIndices(*m_pBinding);
  std::vector<Corvel::Vec4F>& palette = Shader::BonePalette();
  // The shared palette is grown once to its full size, so the copies below stay within it.
  if (palette.size() < kPaletteRows)
    palette.resize(kPaletteRows);
  for (uint32_t i = 0; i < n; ++i)
    std::memcpy(&palette[i * 3].x, pComposites + size_t(map[i]) * 12, 12 * sizeof(float));
  if (shader.GetNamedHandle(kParSkeleton))
    shader.SetBonePalette(int32_t(n));
}

void GrannyRenderObj::RenderOp::SetupShader(Shader* pShader, int, uint32_t uViewSlot)
{
  if (!pShader)
    return;
  // The lowest bit of the view slot picks a pair of opacities and the frame slot the entry within
  // it: view slot 1 with frame slot 0 reads index 2.
  const float fFade = m_fOpacities[(uViewSlot & 1) * 2 + GetFrameSlot()];
  // The game render object hands its per-object record over through SetOwner.
  pShader->SetObjectParams(DeviceMatrixOf(m_pWorld), m_pMaterial, m_uRenderFlags,
                           static_cast<const ObjectRecord*>(m_pLightingRecord), fFade);
  SetDecodeVector(*pShader);
  UploadBones(*pShader);
}

// Sets only what the instances share. World matrix and opacity differ per object and are appended
// by WriteInstance.
void GrannyRenderObj::RenderOp::SetupShaderInstanced(Shader* pShader)
{
  if (!pShader)
    return;
  pShader->SetMaterialTextures(m_pMaterial, m_uRenderFlags);
  SetDecodeVector(*pShader);
}

void GrannyRenderObj::RenderOp::WriteInstance(Shader*, uint32_t uViewSlot)
{
  const Corvel::Mat4F w = DeviceMatrixOf(m_pWorld);
  float rows[12];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      rows[r * 4 + c] = w.m[c][r];
  const float fFade = m_fOpacities[(uViewSlot & 1) * 2 + GetFrameSlot()];
  AppendObjectInstance(rows, static_cast<const ObjectRecord*>(m_pLightingRecord), fFade);
}

// Each sub-mesh has its own buffers, so the start index here and the first vertex in
// GetVertexBuffer are both 0.
void GrannyRenderObj::RenderOp::GetGeometry(Geometry& out)
{
  out.uVertexCount = uint32_t(m_pSub->nVertexCount);
  out.pIndices = &m_pSub->indices;
  out.uStartIndex = 0;
  out.uIndexCount = uint32_t(m_pSub->nIndexCount);
  out.ePrimitive = vd3d::D3DPT_TRIANGLELIST;
}

void GrannyRenderObj::RenderOp::GetVertexBuffer(VertexBuffer*& pBuffer, uint32_t& uFirstVertex)
{
  pBuffer = &m_pSub->vertices;
  uFirstVertex = 0;
}

vd3d::IDirect3DVertexDeclaration9* GrannyRenderObj::RenderOp::GetVertexDeclaration(int, bool)
{
  return m_pSub->pDeclaration;
}

bool GrannyRenderObj::RenderOp::IsTranslucent(uint32_t uViewSlot)
{
  const float fFade = m_fOpacities[(uViewSlot & 1) * 2 + GetFrameSlot()];
  // Opaque needs both an opacity of at least 0.999 and no blending material. An opacity of 0.9995
  // without blending is opaque; 0.99, or any blend mode other than 0, makes the op translucent.
  return !(fFade >= 0.999f && !(m_pMaterial && m_pMaterial->BlendMode != 0));
}

// Read through the owner on each call, so all ops of an object share one id and follow its
// changes.
uint8_t GrannyRenderObj::RenderOp::GetSelectionId() { return *m_pOwner->GetSelectionSlot(); }

} // namespace Vistra
