// The shared patch buffers, the patch vertex packing and the slot pool.
#include "Vistra/landscape/trTerrainVb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using namespace vd3d;
namespace Var = Pelgin::Var::vistra;

namespace {

// Splits a terrain patch into geometry that all patches share and data of its own. The shared
// grids and index patterns are computed once and copied into managed buffers, while heights and
// normals go into a pool of dynamic buffers that Update hands out by distance from the camera. The
// two sides meet in the vertex order: grids, packed values and strip all number a patch's vertices
// as 17 * row + column. CreateTerrainPatchBuffers has to run first; until then the slot functions
// at the end do nothing or return null. Device loss and reset reach only the pool, through two
// callbacks.
constexpr float kSlotPatchMetres = 48.0f;
constexpr const char* kSourceName = "trTerrainVb";

const char* PoolText(uint32_t uPool) { return uPool == D3DPOOL_MANAGED ? "MANAGED" : "DEFAULT"; }
const char* UsageText(uint32_t uUsage) { return (uUsage & D3DUSAGE_DYNAMIC) ? "DYNAMIC+WRITEONLY" : "WRITEONLY"; }

// Coordinates past an edge are clamped, so the border sample repeats outwards and callers may ask
// for neighbours at -1 or at the width.
uint16_t HeightAt(const Pelgin::Terrain& t, int32_t x, int32_t y)
{
  x = std::clamp(x, 0, t.m_nHeightMapWidth - 1);
  y = std::clamp(y, 0, t.m_nHeightMapHeight - 1);
  return t.m_pHeightMap[size_t(y) * size_t(t.m_nHeightMapWidth) + size_t(x)];
}

std::unique_ptr<TerrainPatchBuffers> s_pBuffers;

void ReleaseSlotBuffers()
{
  if (s_pBuffers)
    s_pBuffers->slots.ReleaseBuffers();
}

bool CreateSlotBuffers()
{
  if (s_pBuffers)
    s_pBuffers->slots.CreateBuffers();
  return true;
}

} // namespace

bool CreateTerrainVertexBuffer(VertexBuffer& out, uint32_t uCount, uint32_t uStride, uint32_t uUsage,
                               uint32_t uPool, int32_t nLine)
{
  // A missing device takes the same failure path as a refused allocation: log line, resource
  // failure flag, false, and out left unattached.
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  IDirect3DVertexBuffer9* pBuffer = nullptr;
  const uint32_t uBytes = uCount * uStride;
  HRESULT hr = pDevice ? pDevice->CreateVertexBuffer(uBytes, uUsage, 0, D3DPOOL(uPool), &pBuffer, nullptr)
                       : D3DERR_INVALIDCALL;
  // Success without a buffer also counts as failure, and the log then gets D3DERR_INVALIDCALL,
  // since S_OK would say nothing.
  if (hr != S_OK || !pBuffer) {
    LogD3DError(hr ? hr : D3DERR_INVALIDCALL, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", kSourceName,
                nLine, PoolText(uPool), UsageText(uUsage), uBytes >> 10);
    RenderDevice::SetResourceFailure();
    return false;
  }
  // The local reference is dropped right after Attach, so this relies on out holding a reference
  // of its own.
  out.Attach(pBuffer, 0, uCount, uStride);
  pBuffer->Release();
  return true;
}

bool CreateTerrainIndexBuffer(IndexBuffer& out, uint32_t uCount, uint32_t uUsage, uint32_t uPool, int32_t nLine)
{
  IDirect3DDevice9* pDevice = IndexBuffer::GetDevice();
  IDirect3DIndexBuffer9* pBuffer = nullptr;
  // Indices are 16 bits wide, hence two bytes for each.
  HRESULT hr = pDevice ? pDevice->CreateIndexBuffer(uCount * 2, uUsage, D3DFMT_INDEX16, D3DPOOL(uPool), &pBuffer,
                                                    nullptr)
                       : D3DERR_INVALIDCALL;
  if (hr != S_OK || !pBuffer) {
    LogD3DError(hr ? hr : D3DERR_INVALIDCALL, "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", kSourceName,
                nLine, PoolText(uPool), UsageText(uUsage), (uCount * 2) >> 10);
    RenderDevice::SetResourceFailure();
    return false;
  }
  out.Attach(pBuffer, 0, uCount);
  pBuffer->Release();
  return true;
}

// Rows are joined by repeating the last index of one row and the first of
// the next, so that every joining triangle is degenerate.
void BuildPatchStripIndices(uint16_t (&out)[kPatchStripIndices])
{
  // Each row of cells zigzags between its far and near vertex rows: row 0 gives 17, 0, 18, 1 up to
  // 33, 16. The join to row 1 reads 33, 16, 16, 34, 34, 17, which makes four empty triangles. In
  // total 16 rows of 34 indices and 15 joins of 2 make 574. PatchStripRows depends on this layout.
  size_t n = 0;
  for (int32_t row = 0; row < 16; ++row) {
    if (row > 0)
      out[n++] = uint16_t(17 * row + 17);
    for (int32_t col = 0; col <= 16; ++col) {
      const int32_t v = 17 * row + col;
      out[n++] = uint16_t(v + 17);
      out[n++] = uint16_t(v);
    }
    if (row < 15) {
      const uint16_t uLast = out[n - 1];
      out[n++] = uLast;
    }
  }
}

// Row k's own indices start at 36 k (an even place: the winding holds)
// and take 34, the joins around them two more.
StripRange PatchStripRows(int32_t nFirst, int32_t nEnd)
{
  // A run of n rows takes 36 n - 2 indices, and a strip has two triangles fewer than indices. Rows
  // [2, 5) start at index 72 and draw 104 triangles; all 16 rows give 572, the whole strip.
  return {uint32_t(36 * nFirst), uint32_t(36 * (nEnd - nFirst) - 4)};
}

// The distance to a row's rectangle falls, then rises row by row: the rows
// within the radius are one run.
std::pair<int32_t, int32_t> PatchRowsWithin(float x0, float y0, float x, float y, float fRadius)
{
  // Distance along x to the patch's 48 m span, zero inside it. What the radius has left after that
  // is the reach along y.
  const float dx = std::max({x0 - x, x - (x0 + 48.0f), 0.0f});
  const float fLeftSq = fRadius * fRadius - dx * dx;
  if (fLeftSq <= 0.0f)
    return {0, 0};
  const float dy = std::sqrt(fLeftSq);
  // Row k spans [y0 + 3k, y0 + 3k + 3]: it is near when that meets (y - dy, y + dy).
  const int32_t nFirst = std::clamp(int32_t(std::floor((y - dy - y0) / 3.0f)), 0, 16);
  // For a patch at (0, 0), a point at (20, 10) and a radius of 5, dy is 5 and the rows are floor(5
  // / 3) = 1 up to ceil(15 / 3) = 5, so [1, 5). A reach wholly before or past the patch clamps
  // both ends to the same value, which the next line turns into the empty range.
  const int32_t nEnd = std::clamp(int32_t(std::ceil((y + dy - y0) / 3.0f)), 0, 16);
  return nFirst < nEnd ? std::pair{nFirst, nEnd} : std::pair{0, 0};
}

void BuildWaterTileIndices(uint16_t (&out)[kWaterTileIndices])
{
  size_t n = 0;
  for (int32_t b = 0; b < 16; ++b)
    for (int32_t t = 0; t < 4; ++t)
      for (int32_t u = 0; u < 4; ++u) {
        // Each block owns 25 vertices, five to a row. Block 1, row 2, column 3 gives v = 38 and
        // the triangles 43, 38, 44 and 44, 38, 39, which share the diagonal from v to v + 6.
        // WaterBuffers::ShoreIndices cuts its tiles the same way.
        const uint16_t v = uint16_t(25 * b + 5 * t + u);
        const uint16_t tri[6] = {uint16_t(v + 5), v, uint16_t(v + 6), uint16_t(v + 6), v, uint16_t(v + 1)};
        for (uint16_t i : tri)
          out[n++] = i;
      }
}

void PatchNormalBytes(const Pelgin::Terrain& t, int32_t x, int32_t y, uint8_t& nx, uint8_t& ny, uint8_t* pNz)
{
  // The difference spans two cells, which is 6 m, and 0.01 brings the heights to metres. The
  // unnormalised normal is therefore (dx, dy, 6), and the 36 under the root is its z squared.
  const float dx = float(int32_t(HeightAt(t, x - 1, y)) - int32_t(HeightAt(t, x + 1, y))) * 0.01f;
  const float dy = float(int32_t(HeightAt(t, x, y - 1)) - int32_t(HeightAt(t, x, y + 1))) * 0.01f;
  const float q = 1.0f / std::sqrt(dx * dx + dy * dy + 36.0f);
  // Maps -1..1 to 0..255, truncating. With dx = 8 and dy = 0, q is 0.1 and nx becomes 229; level
  // ground gives 127 for both nx and ny.
  nx = uint8_t((q * dx + 1.0f) * 127.5f);
  ny = uint8_t((q * dy + 1.0f) * 127.5f);
  if (pNz)
    *pNz = uint8_t((6.0f * q + 1.0f) * 127.5f);
}

void FillPatchVertices(int32_t c, int32_t r, const Pelgin::Terrain& t, uint32_t* pOut)
{
  for (int32_t j = 0; j <= 16; ++j)
    for (int32_t i = 0; i <= 16; ++i) {
      // Patches are 16 cells apart but 17 samples wide, so neighbours both store their common edge
      // and meet without a gap. A height change on such an edge therefore concerns every patch
      // that touches it.
      const int32_t x = 16 * c + i, y = 16 * r + j;
      const uint16_t h = HeightAt(t, x, y);
      uint8_t nx, ny;
      PatchNormalBytes(t, x, y, nx, ny);
      // Memory order blue, green, red, alpha: a little-endian D3DCOLOR.
      *pOut++ = uint32_t(h >> 8) | uint32_t(ny) << 8 | uint32_t(nx) << 16 | uint32_t(h & 0xFF) << 24;
    }
}

int32_t PatchSlotPool::RadiusFromSettings()
{
  // The multiplier counts as a whole number only, and the sum is cut to whole metres. The extra
  // patch width widens the radius beyond the LOD distance and its tolerance.
  return int32_t(float(int32_t(Var::TerrainMaxLODDistanceMultiplier)) * Var::LOD2Distance +
                 Var::LODToleranceTerrain + kSlotPatchMetres);
}

int32_t PatchSlotPool::SlotCount(int32_t nRadius)
{
  // The radius is rounded up to whole patches, then one and a half times a square of 2 n - 1
  // patches a side is taken. A radius of 200 gives n = 5 and 3 * 81 / 2 = 121 slots.
  const int32_t n = (nRadius + 47) / 48;
  return 3 * (2 * n - 1) * (2 * n - 1) / 2;
}

void PatchSlotPool::Create(int32_t nRadius)
{
  // Makes the slots without device buffers; CreateBuffers has to follow before Update can fill
  // anything. Each Slot is allocated on its own, so the buffer addresses that Get returns stay put
  // while the pool exists.
  m_nRadius = nRadius;
  m_Slots.clear();
  for (int32_t i = 0, n = SlotCount(nRadius); i < n; ++i)
    m_Slots.push_back(std::make_unique<Slot>());
  // Sized to the slot count up front: BuildCandidates adds at most one entry per slot, so its
  // clear and refill need no new memory.
  m_Candidates.assign(m_Slots.size(), Candidate{});
  m_Map.clear();
  m_nNextCandidate = -1;
}

bool PatchSlotPool::CreateBuffers()
{
  // New buffers hold no patch data, so the map, the keys and the filled flags are reset together.
  // The next Update then fills the slots again.
  m_Map.clear();
  for (auto& p : m_Slots) {
    p->nKey = -1;
    p->bFilled = false;
    if (Var::EvictManagedAtCreate != 0)
      if (RenderDevice* pDevice = RenderDevice::GetCurrent())
        pDevice->EvictManagedResources();
    if (Var::ReportDefaultPool != 0)
      CR_PRINT(Corvel::g_chVistra, "%s(%d): creating DEFAULT vertex buffer", kSourceName, __LINE__);
    // A failed allocation does not end the loop; it is reported through the resource failure flag,
    // not through the return value.
    CreateTerrainVertexBuffer(p->buffer, kPatchVertices, 4, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                              __LINE__);
  }
  return true;
}

void PatchSlotPool::ReleaseBuffers()
{
  // Direct3D 9 refuses to reset a device while default pool resources exist, so each buffer has to
  // go. With the map empty, FindSlot finds no patch until Update assigns slots again.
  for (auto& p : m_Slots)
    p->buffer.Free();
  m_Map.clear();
}

void PatchSlotPool::Destroy()
{
  ReleaseBuffers();
  m_Slots.clear();
  m_Candidates.clear();
}

float PatchSlotPool::SquareDistSq(int32_t c, int32_t r, float cx, float cy) const
{
  // Measures to the aligned 2 x 2 block of patches, 96 m a side, so its four patches come and go
  // together. Patch column 3 belongs to the block from 96 to 192 m; a camera at x = 50 is 46 m
  // away from it along x.
  const float x0 = kSlotPatchMetres * float(c & ~1), y0 = kSlotPatchMetres * float(r & ~1);
  const float dx = cx < x0 ? x0 - cx : (cx > x0 + 96.0f ? cx - x0 - 96.0f : 0.0f);
  const float dy = cy < y0 ? y0 - cy : (cy > y0 + 96.0f ? cy - y0 - 96.0f : 0.0f);
  return dx * dx + dy * dy;
}

// Free slots first, then the farthest occupied ones beyond the radius: the
// list is sorted ascending and taken from its end.
void PatchSlotPool::BuildCandidates(float cx, float cy)
{
  // Update tests the same distance against the same limit, so a slot whose patch is still wanted
  // does not get onto this list.
  const float fThreshold = float(m_nRadius) * float(m_nRadius);
  m_Candidates.clear();
  for (int32_t i = 0; i < int32_t(m_Slots.size()); ++i) {
    const Slot& s = *m_Slots[size_t(i)];
    if (s.nKey < 0) {
      // The huge distance sorts free slots to the end of the list, where Update takes its first
      // ones.
      m_Candidates.push_back({1e10f, i});
      continue;
    }
    // Undoes the key r * m_nColumns + c, so the keys must date from the current grid width.
    const float d = SquareDistSq(s.nKey % m_nColumns, s.nKey / m_nColumns, cx, cy);
    if (d > fThreshold)
      m_Candidates.push_back({d, i});
  }
  std::sort(m_Candidates.begin(), m_Candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.fDistSq < b.fDistSq; });
  m_nNextCandidate = int32_t(m_Candidates.size()) - 1;
}

void PatchSlotPool::Fill(Slot& slot, int32_t c, int32_t r, const Pelgin::Terrain& terrain)
{
  slot.bFilled = true;
  ++m_uFills;
  auto* p = static_cast<uint32_t*>(slot.buffer.Lock(0, kPatchVertices, 1));
  if (!p)
    return;
  // Values are written in ascending order and not read back, as suits a write-only buffer.
  FillPatchVertices(c, r, terrain, p);
  slot.buffer.Unlock();
}

void PatchSlotPool::Update(float cx, float cy, const Pelgin::Terrain& terrain)
{
  const int32_t nColumns = terrain.m_nHeightMapWidth / 16, nRows = terrain.m_nHeightMapHeight / 16;
  if (nColumns != m_nColumns || nRows != m_nRows) {
    // Keys of another terrain's grid mean nothing here.
    SetPatchGrid(nColumns, nRows);
    // The same key names another patch once the width changes: key 37 is column 5 of row 1 with 32
    // columns, but column 37 of row 0 with 64.
    m_Map.clear();
    for (auto& p : m_Slots)
      p->nKey = -1, p->bFilled = false;
  }
  if (m_Slots.empty() || m_nColumns <= 0 || m_nRows <= 0)
    return;
  const float R = float(m_nRadius);
  // The margin of one patch is needed because distance is taken to 2 x 2 blocks. With cx = 500 and
  // R = 100 the circle ends at 600 m in column 12, yet column 13 from 624 m on is wanted too, as
  // its block starts at 576 m.
  const int32_t c0 = std::max(int32_t((cx - R) / kSlotPatchMetres) - 1, 0);
  const int32_t c1 = std::min(int32_t((cx + R) / kSlotPatchMetres) + 1, m_nColumns - 1);
  const int32_t r0 = std::max(int32_t((cy - R) / kSlotPatchMetres) - 1, 0);
  const int32_t r1 = std::min(int32_t((cy + R) / kSlotPatchMetres) + 1, m_nRows - 1);
  bool bCandidates = false;
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) {
      if (SquareDistSq(c, r, cx, cy) > R * R)
        continue;
      const int32_t nKey = r * m_nColumns + c;
      auto it = m_Map.find(nKey);
      if (it != m_Map.end()) {
        Slot& s = *m_Slots[size_t(it->second)];
        // An invalidated patch keeps its slot and is only rewritten in place.
        if (!s.bFilled)
          Fill(s, c, r, terrain);
        continue;
      }
      // The list is built at the first patch without a slot, so a frame that lacks none skips the
      // scan and the sort. One list serves the whole call: the index only moves down, so no slot
      // is handed out twice.
      if (!bCandidates) {
        BuildCandidates(cx, cy);
        bCandidates = true;
      }
      // With no slot left to take, the scan ends. Patches without a slot get null from Get until a
      // later call finds them one.
      if (m_nNextCandidate < 0)
        return;
      const int32_t nSlot = m_Candidates[size_t(m_nNextCandidate--)].nSlot;
      Slot& s = *m_Slots[size_t(nSlot)];
      // The old patch must leave the map before the slot changes hands, or two keys would lead to
      // one buffer.
      if (s.nKey >= 0)
        m_Map.erase(s.nKey);
      s.nKey = nKey;
      m_Map[nKey] = nSlot;
      Fill(s, c, r, terrain);
    }
}

int32_t PatchSlotPool::FindSlot(int32_t c, int32_t r) const
{
  // Without this test a column past the end would alias the next row: c = m_nColumns, r = 0 has
  // the key of column 0 in row 1.
  if (c < 0 || r < 0 || c >= m_nColumns || r >= m_nRows)
    return -1;
  auto it = m_Map.find(r * m_nColumns + c);
  return it == m_Map.end() ? -1 : it->second;
}

VertexBuffer* PatchSlotPool::Get(int32_t c, int32_t r)
{
  // The slot may pass to another patch in a later Update, so look the buffer up again instead of
  // keeping the pointer.
  const int32_t n = FindSlot(c, r);
  return n < 0 ? nullptr : &m_Slots[size_t(n)]->buffer;
}

void PatchSlotPool::Invalidate(int32_t c, int32_t r)
{
  // Only marks the slot. The buffer keeps its old contents, and Get still returns it, until an
  // Update with the patch in range refills it.
  const int32_t n = FindSlot(c, r);
  if (n >= 0)
    m_Slots[size_t(n)]->bFilled = false;
}

TerrainPatchBuffers* GetTerrainPatchBuffers() { return s_pBuffers.get(); }

namespace {

template <class T, size_t N>
void WriteVertices(VertexBuffer& vb, const T (&data)[N])
{
  // The array type carries the byte count, so the buffer must have been created with the same
  // vertex count and stride.
  if (void* p = vb.Lock(0, 0, 0)) {
    std::memcpy(p, data, sizeof(data));
    vb.Unlock();
  }
}

template <size_t N>
void WriteIndices(IndexBuffer& ib, const uint16_t (&data)[N])
{
  if (void* p = ib.Lock(0, N, 0)) {
    std::memcpy(p, data, sizeof(data));
    ib.Unlock();
  }
}

void FillStaticGrids(TerrainPatchBuffers& b)
{
  // Static storage keeps some 13 Kb of staging data off the stack; the function is therefore not
  // reentrant.
  static float tex[kPatchVertices][4], pos[kPatchVertices][2], water[kWaterGridVertices][4];
  for (int32_t j = 0, n = 0; j <= 16; ++j)
    for (int32_t i = 0; i <= 16; ++i, ++n) {
      // Vertices lie 3 m apart, and the last two values run from 0 to 1 across the patch. The
      // order must match FillPatchVertices, since both streams are read with one index.
      tex[n][0] = pos[n][0] = 3.0f * float(i);
      tex[n][1] = pos[n][1] = 3.0f * float(j);
      tex[n][2] = float(i) / 16.0f;
      tex[n][3] = float(j) / 16.0f;
    }
  for (int32_t blk = 0, n = 0; blk < 16; ++blk) {
    // Even bits of the block number give the column, odd bits the row: block 6 is binary 0110, so
    // column 2, row 1. This inverts the order within a 4 x 4 group in WaterBuffers::TiledIndex, so
    // both water streams line up.
    const int32_t bx = (blk & 1) | ((blk >> 1) & 2), by = ((blk >> 1) & 1) | ((blk >> 2) & 2);
    for (int32_t i = 0; i < 5; ++i)
      for (int32_t j = 0; j < 5; ++j, ++n)
        water[n][0] = 0.01f * float(4800 * bx + 1200 * j), water[n][1] = 0.01f * float(4800 * by + 1200 * i),
        water[n][2] = water[n][3] = 0.0f;
  }
  WriteVertices(b.gridTex, tex);
  WriteVertices(b.gridPos, pos);
  WriteVertices(b.waterGrid, water);
  static uint16_t strip[kPatchStripIndices], tiles[kWaterTileIndices];
  BuildPatchStripIndices(strip);
  BuildWaterTileIndices(tiles);
  WriteIndices(b.strip, strip);
  WriteIndices(b.waterTiles, tiles);
}

void CreateDeclarations(TerrainPatchBuffers& b)
{
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  if (!pDevice)
    return;
  // Stream 0 is the shared grid, stream 1 the packed four bytes of each vertex. The water grid has
  // the same 16-byte layout, so it reuses this list; LOD vertices come from a single stream.
  static const D3DVERTEXELEMENT9 kTex[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                           {0, 8, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                           {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                           D3DDECL_END()};
  static const D3DVERTEXELEMENT9 kPos[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                           {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                           D3DDECL_END()};
  static const D3DVERTEXELEMENT9 kLod[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                           {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                           D3DDECL_END()};
  IDirect3DVertexDeclaration9** targets[4] = {&b.pDeclTex, &b.pDeclPos, &b.pDeclLod, &b.pDeclWater};
  const D3DVERTEXELEMENT9* lists[4] = {kTex, kPos, kLod, kTex};
  // A declaration that fails is logged and the others are still tried; the release code skips null
  // pointers.
  for (int i = 0; i < 4; ++i)
    if (pDevice->CreateVertexDeclaration(lists[i], targets[i]) != S_OK)
      CR_PRINT_ERROR(Corvel::g_chVistra, "Terrain: the video card does not support the terrain's vertex layout\n");
}

} // namespace

void CreateTerrainPatchBuffers()
{
  if (s_pBuffers) {
    ++s_pBuffers->nRefs;
    return;
  }
  s_pBuffers = std::make_unique<TerrainPatchBuffers>();
  TerrainPatchBuffers& b = *s_pBuffers;
  b.nRefs = 1;
  // Managed buffers survive a device reset, so only the default pool slots need the callbacks
  // registered below.
  CreateTerrainVertexBuffer(b.gridTex, kPatchVertices, 16, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __LINE__);
  CreateTerrainVertexBuffer(b.gridPos, kPatchVertices, 8, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __LINE__);
  CreateTerrainVertexBuffer(b.waterGrid, kWaterGridVertices, 16, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __LINE__);
  CreateTerrainIndexBuffer(b.strip, kPatchStripIndices, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __LINE__);
  CreateTerrainIndexBuffer(b.waterTiles, kWaterTileIndices, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __LINE__);
  FillStaticGrids(b);
  CreateDeclarations(b);
  // The slots must exist before CreateBuffers runs, since it only walks those already made. The
  // radius is read here once, so later setting changes wait for the next set.
  b.slots.Create(PatchSlotPool::RadiusFromSettings());
  RenderDevice::AddLostCallback(&ReleaseSlotBuffers);
  RenderDevice::AddResetCallback(&CreateSlotBuffers);
  b.slots.CreateBuffers();
}

void DestroyTerrainPatchBuffers()
{
  // Each create call needs its own destroy call; a call with no set alive is ignored.
  if (!s_pBuffers || --s_pBuffers->nRefs > 0)
    return;
  TerrainPatchBuffers& b = *s_pBuffers;
  for (IDirect3DVertexDeclaration9** pp : {&b.pDeclTex, &b.pDeclPos, &b.pDeclLod, &b.pDeclWater})
    if (*pp) {
      (*pp)->Release();
      *pp = nullptr;
    }
  // The callbacks go before the pool, so that no reset refers to a set being torn down.
  RenderDevice::RemoveResetCallback(&CreateSlotBuffers);
  RenderDevice::RemoveLostCallback(&ReleaseSlotBuffers);
  b.slots.Destroy();
  s_pBuffers.reset();
}

void UpdatePatchSlots(float cx, float cy, const Pelgin::Terrain& terrain)
{
  if (s_pBuffers)
    s_pBuffers->slots.Update(cx, cy, terrain);
}

// Null means either no shared set or no slot for this patch, so callers have to check.
VertexBuffer* GetPatchSlotBuffer(int32_t c, int32_t r) { return s_pBuffers ? s_pBuffers->slots.Get(c, r) : nullptr; }

void InvalidatePatchSlot(int32_t c, int32_t r)
{
  if (s_pBuffers)
    s_pBuffers->slots.Invalidate(c, r);
}

} // namespace Vistra
