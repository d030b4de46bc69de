// The box op and its shared cube mesh.
#include "Vistra/queue/rqBoxOp.h"

#include <cstring>

#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

using namespace vd3d;

namespace {

// The members add up to 12 + 12 + 8 = 32 bytes, which must match BoxMesh::kStride and the offsets
// 0, 12 and 24 in the vertex declarations.
struct BoxVertex
{
  float p[3], n[3], uv[2];
};

// Faces as (normal axis, sign); the indices go round each face clockwise
// seen from outside, the engine's front-face convention.
void BuildCube(BoxVertex (&v)[BoxMesh::kVertices], uint16_t (&idx)[BoxMesh::kIndices])
{
  static const float kCorners[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
  static const float kUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Each face has four vertices of its own, because corners shared between faces would need
  // different normals; hence 24 vertices instead of 8.
  for (int f = 0; f < 6; ++f) {
    // Faces come in pairs per axis, negative side first. Face 5 has axis 2 and sign +1, so its
    // normal is +z, it spans x and y, and it fills vertices 20-23.
    int axis = f / 2;
    float s = (f & 1) ? 1.0f : -1.0f;
    int u = (axis + 1) % 3, w = (axis + 2) % 3;
    for (int c = 0; c < 4; ++c) {
      BoxVertex& out = v[f * 4 + c];
      out = {};
      out.p[axis] = 0.5f * s;
      // Mirroring keeps every face's winding the same seen from outside.
      out.p[u] = kCorners[c][0] * (s > 0 ? 1.0f : -1.0f);
      out.p[w] = kCorners[c][1];
      out.n[axis] = s;
      out.uv[0] = kUV[c][0];
      out.uv[1] = kUV[c][1];
    }
    // Two triangles per face, offset by the face's first vertex: face 1 gets 4, 6, 5 and 4, 7, 6.
    static const uint16_t kQuad[6] = {0, 2, 1, 0, 3, 2};
    for (int i = 0; i < 6; ++i)
      idx[f * 6 + i] = uint16_t(f * 4 + kQuad[i]);
  }
}

} // namespace

bool BoxMesh::Create(IDirect3DDevice9* pDevice)
{
  // Makes a repeated Create start clean. A failed Create can leave some objects behind, which the
  // next Release or the destructor frees.
  Release();
  BoxVertex vertices[kVertices];
  uint16_t indices[kIndices];
  BuildCube(vertices, indices);
  IDirect3DVertexBuffer9* pVB = nullptr;
  IDirect3DIndexBuffer9* pIB = nullptr;
  if (pDevice->CreateVertexBuffer(sizeof(vertices), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &pVB, nullptr) != S_OK)
    return false;
  m_Vertices.Attach(pVB, 0, kVertices, kStride);
  // Gives up the local reference. The pointer is still locked below, so this relies on the wrapper
  // holding a reference of its own.
  pVB->Release();
  if (pDevice->CreateIndexBuffer(sizeof(indices), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIB,
                                 nullptr) != S_OK)
    return false;
  m_Indices.Attach(pIB, 0, kIndices);
  pIB->Release();
  void* p = nullptr;
  // An offset and size of 0 lock the whole buffer.
  if (pVB->Lock(0, 0, &p, 0) == S_OK) {
    memcpy(p, vertices, sizeof(vertices));
    pVB->Unlock();
  }
  if (pIB->Lock(0, 0, &p, 0) == S_OK) {
    memcpy(p, indices, sizeof(indices));
    pIB->Unlock();
  }
  const D3DVERTEXELEMENT9 kElements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                         {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                         {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                         D3DDECL_END()};
  // Repeats the cube's layout and adds two shorts from stream 1; its first three elements have to
  // stay in step with the plain declaration.
  const D3DVERTEXELEMENT9 kInstanced[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                          {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          {1, 0, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_BLENDINDICES, 0},
                                          D3DDECL_END()};
  return pDevice->CreateVertexDeclaration(kElements, &m_pDecl) == S_OK &&
         pDevice->CreateVertexDeclaration(kInstanced, &m_pInstancedDecl) == S_OK;
}

void BoxMesh::Release()
{
  m_Vertices.Release();
  m_Indices.Release();
  if (m_pDecl)
    m_pDecl->Release();
  if (m_pInstancedDecl)
    m_pInstancedDecl->Release();
  // Clearing the pointers lets Release run more than once, as it does through Create and the
  // destructor.
  m_pDecl = m_pInstancedDecl = nullptr;
}

void BoxRenderOp::SetupShader(Shader* pShader, int, uint32_t)
{
  if (pShader)
    pShader->SetObjectParams(m_World, m_pMaterial, m_uRenderFlags, nullptr, 1.0f);
}

// The material's values and, without effects, the programs; the instance
// rows follow.
void BoxRenderOp::SetupShaderInstanced(Shader* pShader)
{
  // The identity stands in for the world matrix, because each box supplies its own through
  // WriteInstance.
  if (pShader)
    pShader->SetObjectParams(Corvel::Mat4Identity(), m_pMaterial, m_uRenderFlags, nullptr, 1.0f);
}

// Three rows per instance: the transposed 4x3 world matrix, one column each.
void BoxRenderOp::WriteInstance(Shader*, uint32_t)
{
  float rows[12];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      rows[r * 4 + c] = m_World.m[c][r];
  AppendObjectInstance(rows);
}

void BoxRenderOp::GetGeometry(Geometry& out)
{
  // The whole cube is drawn as one list: 36 indices make 12 triangles.
  out.uVertexCount = BoxMesh::kVertices;
  out.pIndices = &m_Mesh.Indices();
  out.uStartIndex = 0;
  out.uIndexCount = BoxMesh::kIndices;
  out.ePrimitive = D3DPT_TRIANGLELIST;
}

void BoxRenderOp::GetVertexBuffer(VertexBuffer*& pBuffer, uint32_t& uFirstVertex)
{
  // Boxes of one mesh hand out the same buffer and first vertex, which is what lets them share an
  // instanced run.
  pBuffer = &m_Mesh.Vertices();
  uFirstVertex = 0;
}

IDirect3DVertexDeclaration9* BoxRenderOp::GetVertexDeclaration(int, bool bInstanced)
{
  return m_Mesh.GetDeclaration(bInstanced);
}

bool BoxRenderOp::IsTranslucent(uint32_t uViewSlot)
{
  // Opacities are stored per view slot and frame slot: view slot 1 with frame slot 0 reads entry
  // 2. The 0.999 limit keeps an opacity a rounding error below 1 opaque. A nonzero blend mode
  // makes the box translucent whatever its opacity, and a missing material leaves the decision to
  // opacity alone.
  return m_fOpacities[(uViewSlot & 1) * 2 + GetFrameSlot()] < 0.999f || (m_pMaterial && m_pMaterial->BlendMode != 0);
}

} // namespace Vistra
