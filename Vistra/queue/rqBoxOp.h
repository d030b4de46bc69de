// A box render op: a unit cube (corners at -0.5 and 0.5) with one material
// and a world transform. Boxes of one BoxMesh share its buffers, so equal
// boxes sort together and draw as one instanced run. Render thread.
#pragma once

#include <memory>

#include "Corvel/core/crVector.h"
#include "Vistra/queue/rqRenderOp.h"
#include "Vistra/render/reBuffers.h"

namespace Vistra {

// Vertex: position (float3), normal (float3), uv (float2); 32 bytes.
class BoxMesh
{
public:
  static constexpr uint32_t kVertices = 24, kIndices = 36, kStride = 32;

  // False when a device object could not be made.
  bool Create(vd3d::IDirect3DDevice9* pDevice);
  void Release();
  ~BoxMesh() { Release(); }

  VertexBuffer& Vertices() { return m_Vertices; }
  IndexBuffer& Indices() { return m_Indices; }
  // Stream 0 the cube; the instanced form adds the instance index on stream 1.
  vd3d::IDirect3DVertexDeclaration9* GetDeclaration(bool bInstanced) const
  {
    return bInstanced ? m_pInstancedDecl : m_pDecl;
  }

private:
  VertexBuffer m_Vertices{"BoxMesh"};
  IndexBuffer m_Indices;
  vd3d::IDirect3DVertexDeclaration9* m_pDecl = nullptr;
  vd3d::IDirect3DVertexDeclaration9* m_pInstancedDecl = nullptr;
};

class BoxRenderOp final : public IRenderOp
{
public:
  explicit BoxRenderOp(BoxMesh& mesh) : m_Mesh(mesh) { m_uStateWords[1] = kDefaultState; }

  // The world matrix (row vectors: rows 0-2 the basis, row 3 the position).
  void SetWorld(const Corvel::Mat4F& world) { m_World = world; }
  const Corvel::Mat4F& GetWorld() const { return m_World; }

  void SetupShader(Shader* pShader, int nInstanced, uint32_t uViewSlot) override;
  void SetupShaderInstanced(Shader* pShader) override;
  void WriteInstance(Shader* pShader, uint32_t uViewSlot) override;
  void GetGeometry(Geometry& out) override;
  void GetVertexBuffer(VertexBuffer*& pBuffer, uint32_t& uFirstVertex) override;
  vd3d::IDirect3DVertexDeclaration9* GetVertexDeclaration(int nPass, bool bInstanced) override;
  bool IsTranslucent(uint32_t uViewSlot) override;
  // The precise-selection byte of the object the box stands for (none: 0xFF).
  void SetSelectionSlot(const uint8_t* pSlot) { m_pSelectionSlot = pSlot; }
  uint8_t GetSelectionId() override { return m_pSelectionSlot ? *m_pSelectionSlot : 0xFF; }

  // Depth writes on, colour writes on, counter-clockwise (back) faces culled.
  static constexpr uint32_t kDefaultState = (1u << 12) | (1u << 20) | (2u << 5);

private:
  BoxMesh& m_Mesh;
  Corvel::Mat4F m_World = Corvel::Mat4Identity();
  const uint8_t* m_pSelectionSlot = nullptr;
};

} // namespace Vistra
