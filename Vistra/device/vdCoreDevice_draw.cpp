// Clears, copies, read-backs and draws: the checks every back end shares,
// and CPU versions of the work for the back end that does not rasterise.
#include "Vistra/device/vdCoreDevice.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/device/vdFormats.h"
#include "Vistra/device/vdPixels.h"

namespace Vistra::vd3d {

namespace {

RECT Intersect(const RECT& a, const RECT& b)
{
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.right < r.left)
    r.right = r.left;
  if (r.bottom < r.top)
    r.bottom = r.top;
  return r;
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT WholeOf(const Surface& s) { return {0, 0, int32_t(s.Desc().Width), int32_t(s.Desc().Height)}; }

bool Inside(const RECT& r, const Surface& s)
{
  return !IsEmpty(r) && r.left >= 0 && r.top >= 0 && uint32_t(r.right) <= s.Desc().Width &&
         uint32_t(r.bottom) <= s.Desc().Height;
}

// The rectangle is the whole of a flat surface.
bool Covers(const RECT& r, const Surface& s)
{
  return r.left == 0 && r.top == 0 && uint32_t(r.right) == s.Desc().Width && uint32_t(r.bottom) == s.Desc().Height &&
         s.Depth() == 1;
}

// One texel's bytes; the usual sizes move as one word.
inline void CopyTexel(uint8_t* pTo, const uint8_t* pFrom, uint32_t uBytes)
{
  switch (uBytes) {
  case 2: std::memcpy(pTo, pFrom, 2); break;
  case 4: std::memcpy(pTo, pFrom, 4); break;
  case 8: std::memcpy(pTo, pFrom, 8); break;
  default: std::memcpy(pTo, pFrom, uBytes);
  }
}

inline bool SameTexel(const uint8_t* a, const uint8_t* b, uint32_t uBytes)
{
  switch (uBytes) {
  case 4: {
    uint32_t u, v;
    std::memcpy(&u, a, 4);
    std::memcpy(&v, b, 4);
    return u == v;
  }
  case 8: {
    uint64_t u, v;
    std::memcpy(&u, a, 8);
    std::memcpy(&v, b, 8);
    return u == v;
  }
  default: return std::memcmp(a, b, uBytes) == 0;
  }
}

bool HasStencil(const Surface& s)
{
  const FormatInfo* pInfo = FindFormat(s.Desc().Format);
  return pInfo && pInfo->uStencilBits != 0;
}

uint32_t TexelBytes(const Surface& s)
{
  const FormatInfo* pInfo = FindFormat(s.Desc().Format);
  return pInfo && !pInfo->bBlock ? pInfo->uBlockBytes : 0;
}

} // namespace

HRESULT CoreDevice::Clear(DWORD uCount, const D3DRECT* pRects, DWORD uFlags, D3DCOLOR color, float fZ,
                          DWORD uStencil)
{
  AssertRenderThread();
  if ((uCount != 0) != (pRects != nullptr) || !(uFlags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
    return D3DERR_INVALIDCALL;
  Surface* pDepth = m_pState->pDepth;
  if ((uFlags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !pDepth)
    return D3DERR_INVALIDCALL;
  if (m_Loss.IsLost()) {
    ++m_Counters.uDroppedClears;
    return S_OK;
  }
  // Stencil is dropped where the depth surface has none (D16, D24X8).
  if (pDepth && !HasStencil(*pDepth))
    uFlags &= ~D3DCLEAR_STENCIL;
  const D3DVIEWPORT9& v = m_pState->viewport;
  RECT area{int32_t(v.X), int32_t(v.Y), int32_t(v.X + v.Width), int32_t(v.Y + v.Height)};
  if (m_pState->renderStates[D3DRS_SCISSORTESTENABLE])
    area = Intersect(area, m_pState->scissor);
  for (DWORD i = 0; i < std::max<DWORD>(uCount, 1); ++i) {
    RECT r = pRects ? Intersect(area, pRects[i]) : area;
    if (IsEmpty(r) || DoClearBound(r, uFlags, color, fZ, uStencil))
      continue;
    if (uFlags & D3DCLEAR_TARGET) {
      for (Surface* pTarget : m_pState->pTargets) {
        if (pTarget && pTarget->Desc().Format != D3DFMT_NULL)
          DoClear(*pTarget, Intersect(r, WholeOf(*pTarget)), D3DCLEAR_TARGET, color, fZ, uStencil);
      }
    }
    if (uFlags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
      DoClear(*pDepth, Intersect(r, WholeOf(*pDepth)), uFlags & ~D3DCLEAR_TARGET, color, fZ, uStencil);
  }
  return S_OK;
}

void CoreDevice::DoClear(Surface& target, const RECT& area, DWORD uFlags, D3DCOLOR color, float fZ, DWORD uStencil)
{
  FillArea(target, area, uFlags, color, fZ, uStencil);
}

// Fills a rectangle of a surface with one texel: the first row texel by
// texel, the others copied from it.
static void FillRect(Surface& target, const RECT& area, const uint8_t* pTexel, uint32_t uTexel)
{
  std::vector<uint8_t>& bytes = target.Bytes();
  const size_t uPitch = target.Pitch();
  const size_t uSpan = size_t(area.right - area.left) * uTexel;
  auto row = [&](int32_t y) { return bytes.data() + size_t(y) * uPitch + size_t(area.left) * uTexel; };
  uint8_t* pFirst = row(area.top);
  for (size_t x = 0; x < uSpan; x += uTexel)
    std::memcpy(pFirst + x, pTexel, uTexel);
  for (int32_t y = area.top + 1; y < area.bottom; ++y)
    std::memcpy(row(y), pFirst, uSpan);
}

// A clear of a whole flat surface is kept back as a fill: a frame's targets
// are cleared often and read rarely, and the bytes are written out only when
// something needs them (Surface::Bytes).
void CoreDevice::FillArea(Surface& target, const RECT& area, DWORD uFlags, D3DCOLOR color, float fZ, DWORD uStencil)
{
  uint32_t uTexel = TexelBytes(target);
  if (uTexel == 0 || IsEmpty(area))
    return;
  const bool bWhole = Covers(area, target);
  uint8_t texel[16] = {};
  const bool bDepth = target.IsDepth();
  if (!bDepth && !EncodeColor(target.Desc().Format, color, texel))
    return;
  if (bDepth) {
    const D3DFORMAT format = target.Desc().Format;
    const bool bZ = uFlags & D3DCLEAR_ZBUFFER, bS = uFlags & D3DCLEAR_STENCIL;
    // A clear keeps some bits of each texel and sets the others alike
    // everywhere: encoding an all-zero and an all-one texel tells which.
    uint32_t uSet = 0, uKeep = ~0u;
    EncodeDepth(format, reinterpret_cast<uint8_t*>(&uSet), bZ, fZ, bS, uint8_t(uStencil));
    EncodeDepth(format, reinterpret_cast<uint8_t*>(&uKeep), bZ, fZ, bS, uint8_t(uStencil));
    uKeep &= ~uSet;
    if (uTexel < 4)
      uKeep &= (1u << (8 * uTexel)) - 1; // bytes past the texel are no part of it
    if (uKeep == 0) {
      // Nothing of a texel kept: filled like a colour.
      std::memcpy(texel, &uSet, uTexel);
    } else if (bWhole && target.IsFilled()) {
      // A uniform surface stays uniform: its one texel is cleared.
      std::memcpy(texel, target.FillTexel(), uTexel);
      EncodeDepth(format, texel, bZ, fZ, bS, uint8_t(uStencil));
      target.SetFill(texel, uTexel);
      return;
    } else {
      std::vector<uint8_t>& bytes = target.Bytes();
      const size_t uPitch = target.Pitch();
      for (int32_t y = area.top; y < area.bottom; ++y) {
        uint8_t* p = bytes.data() + size_t(y) * uPitch + size_t(area.left) * uTexel;
        for (uint8_t* pEnd = p + size_t(area.right - area.left) * uTexel; p < pEnd; p += uTexel) {
          if (uTexel == 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            v = (v & uKeep) | uSet;
            std::memcpy(p, &v, 4);
          } else {
            EncodeDepth(format, p, bZ, fZ, bS, uint8_t(uStencil));
          }
        }
      }
      return;
    }
  }
  if (bWhole)
    target.SetFill(texel, uTexel);
  else
    FillRect(target, area, texel, uTexel);
  if (!bDepth && bWhole)
    target.m_bUndefined = false;
}

HRESULT CoreDevice::StretchRect(IDirect3DSurface9* pSource, const RECT* pSourceRect, IDirect3DSurface9* pDest,
                                const RECT* pDestRect, D3DTEXTUREFILTERTYPE filter)
{
  AssertRenderThread();
  auto* pSrc = static_cast<Surface*>(pSource);
  auto* pDst = static_cast<Surface*>(pDest);
  if (!pSrc || !pDst || pSrc == pDst || pSrc->Desc().Pool != D3DPOOL_DEFAULT ||
      pDst->Desc().Pool != D3DPOOL_DEFAULT || filter > D3DTEXF_LINEAR)
    return D3DERR_INVALIDCALL;
  RECT src = pSourceRect ? *pSourceRect : WholeOf(*pSrc);
  RECT dst = pDestRect ? *pDestRect : WholeOf(*pDst);
  if (!Inside(src, *pSrc) || !Inside(dst, *pDst))
    return D3DERR_INVALIDCALL;
  bool bSameSize = src.right - src.left == dst.right - dst.left && src.bottom - src.top == dst.bottom - dst.top;
  if (pSrc->IsDepth() || pDst->IsDepth()) {
    // Depth copies (our resolve of a multisampled depth surface into a depth
    // texture) take whole surfaces of one size, unfiltered.
    if (!pSrc->IsDepth() || !pDst->IsDepth() || !bSameSize || filter != D3DTEXF_NONE || pSourceRect || pDestRect)
      return D3DERR_INVALIDCALL;
  } else if (!(pDst->Desc().Usage & D3DUSAGE_RENDERTARGET) || pDst->Desc().Format == D3DFMT_NULL ||
             pSrc->Desc().Format == D3DFMT_NULL) {
    return D3DERR_INVALIDCALL;
  }
  if (pSrc->Desc().MultiSampleType != D3DMULTISAMPLE_NONE && !bSameSize)
    return D3DERR_INVALIDCALL;
  if (m_Loss.IsLost())
    return S_OK;
  DoCopy(*pSrc, src, *pDst, dst, filter);
  return S_OK;
}

// Nearest texels, converted through D3DCOLOR when the formats differ; rows
// of one format and width are copied whole. Depth formats of one texel size
// share their layout (24 bits of depth over 8 of stencil, or 16 of depth):
// a depth surface copied into a depth texture keeps its bytes.
void CoreDevice::DoCopy(Surface& source, const RECT& s, Surface& dest, const RECT& d, D3DTEXTUREFILTERTYPE)
{
  uint32_t uSrcTexel = TexelBytes(source), uDstTexel = TexelBytes(dest);
  if (uSrcTexel == 0 || uDstTexel == 0)
    return;
  const D3DFORMAT srcFormat = source.Desc().Format, dstFormat = dest.Desc().Format;
  bool bSame = srcFormat == dstFormat || (source.IsDepth() && dest.IsDepth() && uSrcTexel == uDstTexel);
  if (source.IsFilled()) {
    // A uniform source gives one texel, converted once; a copy over the
    // whole of the other surface passes the fill on.
    uint8_t texel[16] = {};
    D3DCOLOR c;
    if (bSame)
      std::memcpy(texel, source.FillTexel(), uDstTexel);
    else if (!DecodeColor(srcFormat, source.FillTexel(), c) || !EncodeColor(dstFormat, c, texel)) {
      dest.m_bUndefined = source.m_bUndefined;
      return;
    }
    if (Covers(d, dest))
      dest.SetFill(texel, uDstTexel);
    else
      FillRect(dest, d, texel, uDstTexel);
    dest.m_bUndefined = source.m_bUndefined;
    return;
  }
  if (bSame && Covers(d, dest))
    dest.DropFill(); // every byte is written below
  const std::vector<uint8_t>& in = source.Bytes();
  std::vector<uint8_t>& out = dest.Bytes();
  const size_t uSrcPitch = source.Pitch(), uDstPitch = dest.Pitch();
  int32_t sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
  uint8_t lastIn[16], lastOut[16];
  bool bLast = false, bLastWrites = false;
  // The source texel of each column, found once for all rows.
  std::vector<size_t> columns;
  if (!(bSame && sw == dw)) {
    columns.resize(size_t(dw));
    for (int32_t x = 0; x < dw; ++x)
      columns[size_t(x)] = size_t(s.left + int32_t((int64_t(x) * 2 + 1) * sw / (int64_t(dw) * 2))) * uSrcTexel;
  }
  // A target row whose source span holds the bytes of the one before's is
  // that row again (a stretch repeats rows; a frame's rows are often alike),
  // as long as every texel converts.
  D3DCOLOR probe;
  uint8_t probeOut[16];
  const uint8_t zero[16] = {};
  const bool bRowsRepeat = bSame || (DecodeColor(srcFormat, zero, probe) && EncodeColor(dstFormat, probe, probeOut));
  const size_t uInSpan = size_t(sw) * uSrcTexel, uOutSpan = size_t(dw) * uDstTexel;
  const uint8_t* pPrevIn = nullptr;
  const uint8_t* pPrevOut = nullptr;
  for (int32_t y = 0; y < dh; ++y) {
    int32_t sy = s.top + int32_t((int64_t(y) * 2 + 1) * sh / (int64_t(dh) * 2));
    const uint8_t* pInRow = in.data() + size_t(sy) * uSrcPitch;
    uint8_t* pOutRow = out.data() + size_t(d.top + y) * uDstPitch + size_t(d.left) * uDstTexel;
    if (bSame && sw == dw) {
      std::memcpy(pOutRow, pInRow + size_t(s.left) * uSrcTexel, uOutSpan);
      continue;
    }
    const uint8_t* pInSpan = pInRow + size_t(s.left) * uSrcTexel;
    if (bRowsRepeat && pPrevIn && (pInSpan == pPrevIn || std::memcmp(pInSpan, pPrevIn, uInSpan) == 0)) {
      std::memcpy(pOutRow, pPrevOut, uOutSpan);
      continue;
    }
    pPrevIn = pInSpan;
    pPrevOut = pOutRow;
    if (bSame) {
      for (int32_t x = 0; x < dw; ++x)
        CopyTexel(pOutRow + size_t(x) * uDstTexel, pInRow + columns[size_t(x)], uDstTexel);
      continue;
    }
    // Runs of one colour are converted once; the common texel sizes get a
    // loop of their own.
    auto convert = [&](auto srcBytes, auto dstBytes) {
      const uint32_t uIn = srcBytes() ? srcBytes() : uSrcTexel, uOut = dstBytes() ? dstBytes() : uDstTexel;
      for (int32_t x = 0; x < dw; ++x) {
        const uint8_t* pIn = pInRow + columns[size_t(x)];
        if (!bLast || !SameTexel(pIn, lastIn, uIn)) {
          D3DCOLOR c;
          bLast = true;
          CopyTexel(lastIn, pIn, uIn);
          bLastWrites = DecodeColor(srcFormat, pIn, c) && EncodeColor(dstFormat, c, lastOut);
        }
        if (bLastWrites)
          CopyTexel(pOutRow + size_t(x) * uOut, lastOut, uOut);
      }
    };
    using Any = std::integral_constant<uint32_t, 0>;
    using Two = std::integral_constant<uint32_t, 2>;
    using Four = std::integral_constant<uint32_t, 4>;
    if (uSrcTexel == 4 && uDstTexel == 4)
      convert(Four{}, Four{});
    else if (uSrcTexel == 4 && uDstTexel == 2)
      convert(Four{}, Two{});
    else if (uSrcTexel == 2 && uDstTexel == 4)
      convert(Two{}, Four{});
    else
      convert(Any{}, Any{});
  }
  dest.m_bUndefined = source.m_bUndefined;
}

HRESULT CoreDevice::GetRenderTargetData(IDirect3DSurface9* pTarget, IDirect3DSurface9* pDest)
{
  AssertRenderThread();
  auto* pSrc = static_cast<Surface*>(pTarget);
  auto* pDst = static_cast<Surface*>(pDest);
  if (!pSrc || !pDst || !(pSrc->Desc().Usage & D3DUSAGE_RENDERTARGET) ||
      pSrc->Desc().MultiSampleType != D3DMULTISAMPLE_NONE || pDst->Desc().Pool != D3DPOOL_SYSTEMMEM ||
      pSrc->Desc().Width != pDst->Desc().Width || pSrc->Desc().Height != pDst->Desc().Height ||
      pSrc->Desc().Format != pDst->Desc().Format || pDst->IsLocked())
    return D3DERR_INVALIDCALL;
  if (m_Loss.IsLost())
    return D3DERR_DEVICELOST;
  DoReadBack(*pSrc, *pDst);
  return S_OK;
}

void CoreDevice::DoReadBack(Surface& target, Surface& dest)
{
  if (target.IsFilled() && dest.Depth() == 1) {
    dest.SetFill(target.FillTexel(), TexelBytes(target));
  } else {
    dest.DropFill();
    dest.Bytes() = target.Bytes();
  }
  dest.m_bUndefined = target.m_bUndefined;
}

HRESULT CoreDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT uPrimitives, const void* pVertices, UINT uStride)
{
  AssertRenderThread();
  if (!pVertices || uPrimitives == 0 || uStride == 0 || type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN ||
      (!m_pState->pDecl && m_pState->uFVF == 0))
    return D3DERR_INVALIDCALL;
  ForgetStreamZero(false);
  if (m_Loss.IsLost()) {
    ++m_Counters.uDroppedDraws;
    return S_OK;
  }
  WarnLockedTextures();
  CountDraw(VertexCountOf(type, uPrimitives), uPrimitives, 1);
  DoDraw(type, VertexCountOf(type, uPrimitives), pVertices, uStride);
  return S_OK;
}

// The vertex count is what the draw names: the vertices it reads, or for an
// indexed draw the range its indices use.
void CoreDevice::CountDraw(UINT uVertices, UINT uPrimitives, UINT uInstances)
{
  ++m_Counters.uDraws;
  m_Counters.uVertices += uint64_t(uVertices) * uInstances;
  m_Counters.uPrimitives += uint64_t(uPrimitives) * uInstances;
}

void CoreDevice::WarnLockedTextures() const
{
  for (Texture* pTexture : m_pState->pTextures) {
    for (uint32_t i = 0; pTexture && i < pTexture->GetLevelCount() * pTexture->FaceCount(); ++i) {
      if (pTexture->Level(i % pTexture->GetLevelCount(), i / pTexture->GetLevelCount())->IsLocked())
        CR_PRINT_ERROR(Corvel::g_chDX9, "draw reads %s while it is locked\n", pTexture->Describe().c_str());
    }
  }
}

// Nothing is rasterised here: the targets' bytes are no longer known.
void CoreDevice::DoDraw(D3DPRIMITIVETYPE, UINT, const void*, UINT)
{
  for (Surface* pTarget : m_pState->pTargets) {
    if (pTarget)
      pTarget->m_bUndefined = true;
  }
}

} // namespace Vistra::vd3d
