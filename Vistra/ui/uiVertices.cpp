// Turning the draw list into UI vertices (runs of triangles and lines drawn
// from the atlas) and draw items, and copying the vertices into the device buffer.
#include "Vistra/ui/uiLayer.h"

#include <algorithm>
#include <cstring>

#include "Corvel/core/crMath.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/engine/enFrameWork.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/texture/txTextureManager.h"
#include "Vistra/ui/uiAtlasData.h"
#include "Vistra/ui/uiLayerData.h"
#include "Vistra/ui/uiTransition.h"

namespace Vistra::UIL {

using namespace vd3d;

namespace {

// What one rebuild needs while it walks the list.
struct Builder
{
  LayerData& d;
  int32_t nW = 1, nH = 1;
  float fAtlasU = 1.0f, fAtlasV = 1.0f; // 1 / atlas size
  // bLines has a meaning only while bOpen is set.
  bool bOpen = false, bLines = false;
  uint32_t uFirst = 0;
  // Blend mode of the last command emitted. A change of mode ends the run, so it is also the mode
  // of the whole open run.
  int32_t nPrevBlend = 1;
  bool bHavePrev = false;
  // Colour, desaturation, rotation and aspect for the vertices to come; Put copies it and fills in
  // the position and both coordinate pairs.
  Vertex templ{};

  // Adds the open run to the items. It reads nPrevBlend, so it has to run before that takes the
  // next command's mode. A run whose shapes were all clipped away still gives an item, with a
  // count of 0.
  void CloseRun()
  {
    if (!bOpen)
      return;
    DrawItem item;
    item.nType = bLines ? kItemLines : kItemTriangles;
    item.uFirstVertex = uFirst;
    item.uVertexCount = uint32_t(d.vertices.size()) - uFirst;
    item.nBlend = nPrevBlend;
    d.items.push_back(item);
    bOpen = false;
  }

  // Joins the open run if there is one, without looking at its kind; BuildVertices has already
  // closed a run of the other kind through BreaksRun.
  void OpenRun(bool bLineRun)
  {
    if (!bOpen) {
      bOpen = true;
      bLines = bLineRun;
      uFirst = uint32_t(d.vertices.size());
    }
  }

  void Put(float x, float y, float u, float v, float u2, float v2)
  {
    Vertex w = templ;
    w.x = ToClip(x, nW);
    w.y = ToClip(y, nH);
    w.u = u;
    w.v = v;
    w.u2 = u2;
    w.v2 = v2;
    d.vertices.push_back(w);
  }

  void WhiteQuad(const Command& c);
  void ImageQuad(const Command& c);
  void UprightQuad(const Command& c, int32_t x1, int32_t x2, int32_t y1, int32_t y2, float s[4]);
  void TextPieces(const Command& c, bool bSeparate);
  void ImageItem(const Command& c, bool bSeparate);
  void Triangle(const Command& c);
  void Line(const Command& c);
  void Item(const Command& c, int32_t nType);
  void Emit(const Command& c, bool bSeparate);
};

// Commands that cannot share state with their neighbours: animated, with a second texture, turned
// text, and the mask commands. An index of -1 means none.
bool IsSeparate(const Command& c)
{
  return c.m_nAnim != -1 || c.m_nSecondTex != -1 || (c.m_nKind == kText && c.m_fAngle != 0.0f) ||
         c.m_nKind == kBeginMask || c.m_nKind == kEndMask || c.m_nKind == kDisableMask;
}

// An image with its own texture, or a text without pieces that has one: items of their own.
bool HasOwnTexture(const Command& c)
{
  const AtlasData& a = Atlas();
  if (c.m_nKind == kText)
    return c.m_nIndex >= 0 && size_t(c.m_nIndex) < a.texts.size() && a.texts[size_t(c.m_nIndex)].pieces.empty() &&
           a.texts[size_t(c.m_nIndex)].pTexture;
  return c.m_nKind == kImage && c.m_nIndex >= 0 && size_t(c.m_nIndex) < a.images.size() &&
         a.images[size_t(c.m_nIndex)].pTexture;
}

// A run enters the item list only when it closes. Whatever adds an item of its own must therefore
// close the run first, or that item would come before triangles that precede it in the draw list.
bool BreaksRun(const Command& c, bool bSeparate, bool bLines, int32_t nPrevBlend)
{
  bool bLine = c.m_nKind == kLine;
  return c.m_nKind == kTexture || HasOwnTexture(c) || c.m_nKind == kMinimap || c.m_nKind == kMovie || bSeparate || bLine != bLines ||
         c.m_nBlend != nPrevBlend;
}

// A solid rectangle: the white texel at every corner, clipped like an unrotated image.
void Builder::WhiteQuad(const Command& c)
{
  OpenRun(false);
  int32_t x1 = c.m_dest.min.x, x2 = c.m_dest.max.x, y1 = c.m_dest.min.y, y2 = c.m_dest.max.y;
  float uv[4], fRot = 0, fAspect = 1;
  GetMaskCoords(nullptr, uv, fRot, fAspect);
  // Both atlas corners are the same texel, so clipping leaves s and p unchanged and only the mask
  // coordinates move.
  float s1 = fAtlasU, s2 = fAtlasU, t1 = uv[0], t2 = uv[2];
  if (!ClipSpan(x1, x2, s1, s2, t1, t2, c.m_clip.min.x, c.m_clip.max.x))
    return;
  float p1 = fAtlasV, p2 = fAtlasV, q1 = uv[1], q2 = uv[3];
  if (!ClipSpan(y1, y2, p1, p2, q1, q2, c.m_clip.min.y, c.m_clip.max.y))
    return;
  float fx1 = float(x1), fx2 = float(x2), fy1 = float(y1), fy2 = float(y2);
  // The two triangles share the diagonal from lower left to upper right and wind opposite ways, so
  // the whole quad shows only with culling off.
  Put(fx1, fy2, s1, p2, t1, q2);
  Put(fx2, fy1, s2, p1, t2, q1);
  Put(fx2, fy2, s2, p2, t2, q2);
  Put(fx1, fy2, s1, p2, t1, q2);
  Put(fx2, fy1, s2, p1, t2, q1);
  Put(fx1, fy1, s1, p1, t1, q1);
}

void Builder::Triangle(const Command& c)
{
  OpenRun(false);
  // The third corner travels in m_src.min. Each of the four clip edges adds at most one corner to
  // a convex shape, so at most 7 of the 16 places are used.
  float poly[16][2] = {{float(c.m_dest.min.x), float(c.m_dest.min.y)},
                       {float(c.m_dest.max.x), float(c.m_dest.max.y)},
                       {float(c.m_src.min.x), float(c.m_src.min.y)}};
  float next[16][2];
  // Each row is a, b, c of a*x + b*y + c, which is 0 or more on the inner side: x - min.x for the
  // left edge, max.x - x for the right one.
  const float planes[4][3] = {{1, 0, -float(c.m_clip.min.x)},
                              {0, 1, -float(c.m_clip.min.y)},
                              {-1, 0, float(c.m_clip.max.x)},
                              {0, -1, float(c.m_clip.max.y)}};
  int32_t n = 3;
  for (const auto& pl : planes) {
    if (n < 3)
      break;
    n = ClipPolygon(poly, n, pl[0], pl[1], pl[2], next);
    // ClipPolygon still reads corners of its input while it writes, so it needs a second array and
    // the result is copied back for the next edge.
    std::memcpy(poly, next, sizeof(float) * 2 * size_t(n));
  }
  // A fan around corner 0: five corners give 0 1 2, 0 2 3 and 0 3 4, nine vertices. Fewer than
  // three corners give none.
  for (int32_t i = 1; i + 1 < n; ++i)
    for (int32_t k : {0, i, i + 1})
      Put(poly[k][0], poly[k][1], fAtlasU, fAtlasV, fAtlasU, fAtlasV);
}

void Builder::Line(const Command& c)
{
  OpenRun(true);
  float p[2] = {float(c.m_dest.min.x), float(c.m_dest.min.y)};
  float q[2] = {float(c.m_dest.max.x), float(c.m_dest.max.y)};
  // The ends may come back exchanged, which does not show because both get the same colour and
  // texture coordinates.
  if (!ClipLine(c.m_clip, p, q))
    return;
  Put(p[0], p[1], fAtlasU, fAtlasV, fAtlasU, fAtlasV);
  Put(q[0], q[1], fAtlasU, fAtlasV, fAtlasU, fAtlasV);
}

// An item of its own; quads look their texture up now.
void Builder::Item(const Command& c, int32_t nType)
{
  DrawItem item;
  item.nType = nType;
  item.dest = c.m_dest;
  item.clip = c.m_clip;
  item.src = c.m_src;
  item.uColor = c.m_uColor;
  item.nDesat = c.m_nDesat;
  item.fAngle = c.m_fAngle;
  item.nBlend = c.m_nBlend;
  // Only a turned command sets the centre, and always from the command's whole box; TextPieces
  // relies on this for the pieces of a turned text.
  if (c.m_fAngle != 0.0f) {
    Corvel::Point centre = c.m_dest.Center();
    item.nCenterX = centre.x;
    item.nCenterY = centre.y;
  }
  SecondTexture shown;
  // pSecond may point at the local scratch record, so the item keeps only the texture found
  // through it and never the record's address.
  const SecondTexture* pSecond = ShownSecondTexture(c.m_nSecondTex, shown);
  // An active frame of -1 leaves the animation to the drawing of the item; with other values
  // BuildVertices has already chosen whether the command shows at all.
  bool bAnimated = c.m_nAnim >= 0 && size_t(c.m_nAnim) < d.anims.size() && d.anims[size_t(c.m_nAnim)].m_nActiveFrame == -1;
  if (pSecond || bAnimated) {
    // Points into d.shown, so it is good only until the next rebuild fills that list again. An
    // animated command without a second texture gets the atlas from GetMaskTexture.
    item.pCommand = &c;
    item.pSecond = GetMaskTexture(pSecond);
  }
  // A minimap command carries its mask in the texture field.
  if (nType == kItemMinimap)
    item.nMinimapMask = c.m_nTexture;
  item.pObject = c.m_pObject;
  if (nType == kItemQuad && c.m_nKind == kTexture && c.m_nTexture >= 0 && d.pTextures) {
    // Taken while BuildVertices holds the UI lock. Code that needs both locks must take them in
    // this order, or two threads can block each other. One hold covers both calls, so texture and
    // size belong together.
    std::lock_guard<std::recursive_mutex> textures(d.pTextures->Lock());
    item.pTexture = d.pTextures->GetDeviceTexture(c.m_nTexture);
    int32_t nLevels = 0;
    d.pTextures->GetTextureSize(c.m_nTexture, &item.nTexWidth, &item.nTexHeight, &nLevels);
    // An empty source box stands for the whole texture.
    if (item.src.IsEmpty())
      item.src = Corvel::Box(Corvel::Point(0, 0), Corvel::Point(item.nTexWidth, item.nTexHeight));
  }
  // TextPieces and ImageItem complete the item through d.items.back(), so it has to be the last
  // one added when this returns.
  d.items.push_back(item);
}

// An image drawn from its atlas node inside the common run: clipped when
// upright, turned about its centre (exact corners, no clipping) otherwise.
void Builder::ImageQuad(const Command& c)
{
  OpenRun(false);
  Corvel::Box src = GetAtlasSourceBox(c);
  SecondTexture shown;
  const SecondTexture* pSecond = ShownSecondTexture(c.m_nSecondTex, shown);
  float uv[4], fRot = 0, fAspect = 1;
  GetMaskCoords(pSecond, uv, fRot, fAspect);
  // Put takes rotation and aspect from the template, so they are set before any corner is added.
  templ.fRotation = fRot;
  templ.fAspect = fAspect;
  int32_t x1 = c.m_dest.min.x, x2 = c.m_dest.max.x, y1 = c.m_dest.min.y, y2 = c.m_dest.max.y;
  float s1 = float(src.min.x) * fAtlasU, s2 = float(src.max.x) * fAtlasU;
  float p1 = float(src.min.y) * fAtlasV, p2 = float(src.max.y) * fAtlasV;
  float t1 = uv[0], t2 = uv[2], q1 = uv[1], q2 = uv[3];
  if (c.m_fAngle == 0.0f) {
    float box[4] = {s1, p1, s2, p2};
    UprightQuad(c, x1, x2, y1, y2, box);
    return;
  }
  Corvel::Point centre = c.m_dest.Center();
  // Turns the offset from the centre rather than the point itself, then adds the centre back.
  // Corners shared by the two triangles get the same input and so coincide exactly.
  auto turned = [&](int32_t x, int32_t y, float u, float v, float u2, float v2) {
    float dx = 0, dy = 0;
    RotateOffset(c.m_fAngle, float(x - centre.x), float(y - centre.y), dx, dy);
    Put(float(centre.x) + dx, float(centre.y) + dy, u, v, u2, v2);
  };
  turned(x1, y2, s1, p2, t1, q2);
  turned(x2, y2, s2, p2, t2, q2);
  turned(x2, y1, s2, p1, t2, q1);
  turned(x1, y2, s1, p2, t1, q2);
  turned(x2, y1, s2, p1, t2, q1);
  turned(x1, y1, s1, p1, t1, q1);
}

// An unturned quad of the run over x1..x2, y1..y2 showing the atlas box s
// (left, top, right, bottom in atlas coordinates), clipped to the command's box.
void Builder::UprightQuad(const Command& c, int32_t x1, int32_t x2, int32_t y1, int32_t y2, float s[4])
{
  OpenRun(false);
  SecondTexture shown;
  const SecondTexture* pSecond = ShownSecondTexture(c.m_nSecondTex, shown);
  float uv[4], fRot = 0, fAspect = 1;
  GetMaskCoords(pSecond, uv, fRot, fAspect);
  templ.fRotation = fRot;
  templ.fAspect = fAspect;
  float s1 = s[0], p1 = s[1], s2 = s[2], p2 = s[3], t1 = uv[0], t2 = uv[2], q1 = uv[1], q2 = uv[3];
  // The corners are local copies, so clipping here does not disturb the caller's box. Each call
  // shifts the atlas and mask coordinates together with the edge; the picture is cut, not
  // squeezed.
  if (!ClipSpan(x1, x2, s1, s2, t1, t2, c.m_clip.min.x, c.m_clip.max.x) ||
      !ClipSpan(y1, y2, p1, p2, q1, q2, c.m_clip.min.y, c.m_clip.max.y))
    return;
  float fx1 = float(x1), fx2 = float(x2), fy1 = float(y1), fy2 = float(y2);
  Put(fx1, fy2, s1, p2, t1, q2);
  Put(fx2, fy1, s2, p1, t2, q1);
  Put(fx2, fy2, s2, p2, t2, q2);
  Put(fx1, fy2, s1, p2, t1, q2);
  Put(fx2, fy1, s2, p1, t2, q1);
  Put(fx1, fy1, s1, p1, t1, q1);
}

// A text: its atlas pieces left to right (quads of the run, or items when
// separate), its own texture, or a solid rectangle when it has neither.
void Builder::TextPieces(const Command& c, bool bSeparate)
{
  const AtlasData& a = Atlas();
  const TextRecord* pText =
      c.m_nIndex >= 0 && size_t(c.m_nIndex) < a.texts.size() ? &a.texts[size_t(c.m_nIndex)] : nullptr;
  // The solid rectangle also stands in when the index names no text or there is no packer to find
  // the pieces with.
  if (!pText || !a.pPacker || (pText->pieces.empty() && !pText->pTexture)) {
    WhiteQuad(c);
    return;
  }
  if (pText->pieces.empty()) {
    Item(c, kItemQuad);
    // Item looks textures up only for kTexture commands, so the texture, its size and the source
    // box are filled in here.
    DrawItem& item = d.items.back();
    item.pTexture = pText->pTexture;
    item.nTexWidth = pText->nWidth;
    item.nTexHeight = pText->nHeight;
    item.src = Corvel::Box(Corvel::Point(0, 0), Corvel::Point(pText->nWidth, pText->nHeight));
    return;
  }
  int32_t nDestW = c.m_dest.max.x - c.m_dest.min.x, x = c.m_dest.min.x;
  for (int32_t nNode : pText->pieces) {
    const RectPacker::Node& node = a.pPacker->GetNode(nNode);
    // The last column and row of a node are left out of the drawn area. The width is then scaled
    // to the box: a node 101 wide in a text of 400 drawn 200 wide gives 100 * 200 / 400 = 50. With
    // a zero width on either side the piece keeps its own width.
    int32_t w = node.w - 1;
    if (nDestW > 0 && pText->nWidth > 0)
      w = int32_t(int64_t(w) * nDestW / pText->nWidth);
    Corvel::Box src(Corvel::Point(node.x, node.y), Corvel::Point(node.x + node.w - 1, node.y + node.h - 1));
    if (bSeparate) {
      Item(c, kItemQuad);
      DrawItem& item = d.items.back();
      // Replaces only the box; the centre Item took from the whole text stays, so the pieces of a
      // turned text turn together about one point.
      item.dest = Corvel::Box(Corvel::Point(x, c.m_dest.min.y), Corvel::Point(x + w, c.m_dest.max.y));
      item.pTexture = d.pAtlas;
      GetAtlasSize(item.nTexWidth, item.nTexHeight);
      item.src = src;
    } else {
      float box[4] = {float(src.min.x) * fAtlasU, float(src.min.y) * fAtlasV, float(src.max.x) * fAtlasU,
                      float(src.max.y) * fAtlasV};
      UprightQuad(c, x, x + w, c.m_dest.min.y, c.m_dest.max.y, box);
    }
    // Advancing by the rounded width keeps neighbours touching. Rounding down can end the text
    // early: three pieces of 100 in a text of 300 drawn 100 wide take 33 each, 99 in all.
    x += w;
  }
}

// An image command: a quad of the run, or an item of its own (separate, or
// with its own texture); an image with neither node nor texture shows nothing.
void Builder::ImageItem(const Command& c, bool bSeparate)
{
  const AtlasData& a = Atlas();
  const ImageRecord* pImage =
      c.m_nIndex >= 0 && size_t(c.m_nIndex) < a.images.size() ? &a.images[size_t(c.m_nIndex)] : nullptr;
  // Placed means the image has a node in the atlas and there is a packer to say where.
  bool bPlaced = pImage && pImage->nNode >= 0 && a.pPacker;
  if (bPlaced && !bSeparate) {
    ImageQuad(c);
    return;
  }
  // A separate command goes on even without a texture of its own, since its picture may lie in the
  // atlas.
  if (!bSeparate && !(pImage && pImage->pTexture))
    return;
  Item(c, kItemQuad);
  DrawItem& item = d.items.back();
  if (!pImage)
    return;
  Corvel::Box src = c.m_src.IsEmpty() ? Corvel::Box(Corvel::Point(0, 0), Corvel::Point(pImage->nWidth, pImage->nHeight))
                                      : c.m_src;
  if (pImage->pTexture) {
    item.pTexture = pImage->pTexture;
    item.nTexWidth = pImage->nWidth;
    item.nTexHeight = pImage->nHeight;
    item.src = src;
  } else if (bPlaced) {
    // The source box is relative to the image, so the node's position is added: 0..32 by 0..32 in
    // a node at 100, 40 becomes 100..132 by 40..72.
    Corvel::Point o = a.pPacker->GetPosition(pImage->nNode);
    item.pTexture = d.pAtlas;
    GetAtlasSize(item.nTexWidth, item.nTexHeight);
    item.src = Corvel::Box(Corvel::Point(src.min.x + o.x, src.min.y + o.y), Corvel::Point(src.max.x + o.x, src.max.y + o.y));
  }
}

void Builder::Emit(const Command& c, bool bSeparate)
{
  switch (c.m_nKind) {
  case kSolidRect: WhiteQuad(c); break;
  case kText: TextPieces(c, bSeparate); break;
  case kImage: ImageItem(c, bSeparate); break;
  case kTexture: Item(c, kItemQuad); break;
  case kMinimap: Item(c, kItemMinimap); break;
  case kTriangle: Triangle(c); break;
  case kMovie: Item(c, kItemMovie); break;
  case kLine: Line(c); break;
  // The command kind is handed on as the item type, so the mask kinds must keep the same values in
  // both sets.
  case kBeginMask: case kEndMask: case kDisableMask: Item(c, c.m_nKind); break;
  default: break;
  }
}

// Copies the vertices into the device buffer, growing it when allowed.
void UploadVertices(LayerData& d)
{
  uint32_t uCount = uint32_t(d.vertices.size());
  if (uCount == 0)
    return;
  // The first buffer may always be made; replacing a smaller one needs Developer or UIL_DoGrow.
  bool bMayGrow = !d.buffer.GetDeviceBuffer() || Pelgin::Var::config::Developer || Pelgin::Var::vistra::UIL_DoGrow;
  if (uCount > d.uCapacity && bMayGrow) {
    d.buffer.Free();
    // Set to 0 before the attempt, so a failed creation does not leave the old size behind.
    d.uCapacity = 0;
    // The spare 1024 avoids a new buffer for each small increase: 5000 vertices ask for 6024, or
    // for UIL_NumVertices if that is larger. The inner max keeps a negative setting from becoming
    // a huge unsigned number.
    uint32_t uWant = std::max<uint32_t>(uCount + 1024, uint32_t(std::max(0, int(Pelgin::Var::vistra::UIL_NumVertices))));
    if (CreateDefaultVertexBuffer(d.buffer, uWant, sizeof(Vertex), D3DUSAGE_WRITEONLY, "vistraUIL", __LINE__,
                                  D3DPOOL_MANAGED))
      d.uCapacity = uWant;
  }
  // Without a buffer nothing is copied; a run past the capacity is cut when drawn.
  if (!d.buffer.GetDeviceBuffer())
    return;
  void* pTarget = d.buffer.Lock(0, d.uCapacity, 0);
  if (!pTarget) {
    LogD3DError(D3DERR_INVALIDCALL, "VertexBuffer lock failed");
    return;
  }
  // The smaller count guards the buffer when growing was not allowed; the vertices beyond it stay
  // only in d.vertices.
  std::memcpy(pTarget, d.vertices.data(), sizeof(Vertex) * std::min(uCount, d.uCapacity));
  d.buffer.Unlock();
}

} // namespace

void GetAtlasSize(int32_t& nWidth, int32_t& nHeight)
{
  // At least 1, because callers divide by the size.
  nWidth = std::max(1, int(Pelgin::Var::vistra::uiTextureWidth));
  nHeight = std::max(1, int(Pelgin::Var::vistra::uiTextureHeight));
}

void RotateOffset(float fAngle, float dx, float dy, float& fX, float& fY)
{
  float fSin = 0, fCos = 1;
  // The angle is passed as a whole number of sixtieths, so steps finer than 1/60 are lost: 0.01
  // becomes 0 and turns nothing. A positive angle turns +x towards +y.
  Corvel::SinCosF(int32_t(fAngle * 60.0f), fSin, fCos);
  fX = dx * fCos - dy * fSin;
  fY = dx * fSin + dy * fCos;
}

// Gives the left, top, right and bottom of the second texture's area, from 0 to 1 across the
// texture. The cases must agree with GetMaskTexture, which picks the texture these coordinates are
// meant for. A null record yields the white area of the atlas.
void GetMaskCoords(const SecondTexture* pRecord, float uv[4], float& fRotation, float& fAspect)
{
  LayerData& d = Data();
  int32_t nW = 1, nH = 1;
  GetAtlasSize(nW, nH);
  float fU = 1.0f / float(nW), fV = 1.0f / float(nH);
  fRotation = 0.0f;
  if (pRecord && pRecord->m_bEngineTexture && pRecord->m_nTexture >= 0 && d.pTextures) {
    int32_t nTW = 0, nTH = 0, nLevels = 0;
    {
      std::lock_guard<std::recursive_mutex> textures(d.pTextures->Lock());
      d.pTextures->GetTextureSize(pRecord->m_nTexture, &nTW, &nTH, &nLevels);
    }
    fU = 1.0f / float(std::max(1, nTW));
    fV = 1.0f / float(std::max(1, nTH));
    Corvel::Box place = pRecord->m_place;
    if (place.IsEmpty())
      place = Corvel::Box(Corvel::Point(0, 0), Corvel::Point(nTW, nTH));
    uv[0] = float(place.min.x) * fU;
    uv[1] = float(place.min.y) * fV;
    uv[2] = float(place.max.x) * fU;
    uv[3] = float(place.max.y) * fV;
    // Degrees to radians: 90 becomes about 1.5708.
    fRotation = pRecord->m_fAngle / 360.0f * 6.2831853f;
    // Equals width over height: for 512 by 256 it is (1/256) / (1/512) = 2.
    fAspect = fV / fU;
    return;
  }
  // An engine texture that cannot be looked up covers the full range, with the aspect of the atlas
  // size.
  if (pRecord && pRecord->m_bEngineTexture) {
    uv[0] = uv[1] = 0.0f;
    uv[2] = uv[3] = 1.0f;
    fAspect = fV / fU;
    return;
  }
  const AtlasData& a = Atlas();
  if (pRecord) {
    // A UI image: its atlas box, or its place in its own texture.
    const ImageRecord* pImage = pRecord->m_nImage >= 0 && size_t(pRecord->m_nImage) < a.images.size()
                                    ? &a.images[size_t(pRecord->m_nImage)]
                                    : nullptr;
    fRotation = pRecord->m_fAngle / 360.0f * 6.2831853f;
    Corvel::Box place = pRecord->m_place;
    if (pImage && place.IsEmpty())
      place = Corvel::Box(Corvel::Point(0, 0), Corvel::Point(pImage->nWidth, pImage->nHeight));
    // An image outside the atlas is measured against its own size; one with a node keeps the atlas
    // scale and is moved to the node's position.
    if (pImage && pImage->nNode < 0) {
      fU = 1.0f / float(std::max(1, pImage->nWidth));
      fV = 1.0f / float(std::max(1, pImage->nHeight));
    } else if (pImage && a.pPacker) {
      Corvel::Point o = a.pPacker->GetPosition(pImage->nNode);
      place = Corvel::Box(Corvel::Point(place.min.x + o.x, place.min.y + o.y),
                          Corvel::Point(place.max.x + o.x, place.max.y + o.y));
    }
    // The frame is applied while the box is still in pixels, before the scaling below.
    if (pRecord->m_nAnim >= 0 && size_t(pRecord->m_nAnim) < d.anims.size())
      place = ApplyAnimationFrame(place, d.anims[size_t(pRecord->m_nAnim)]);
    uv[0] = float(place.min.x) * fU;
    uv[1] = float(place.min.y) * fV;
    uv[2] = float(place.max.x) * fU;
    uv[3] = float(place.max.y) * fV;
    fAspect = fV / fU;
    return;
  }
  // The white image's node inset by a pixel; without one the white texel at the origin.
  int32_t nWhite = d.nWhiteImage;
  if (nWhite >= 0 && size_t(nWhite) < a.images.size() && a.images[size_t(nWhite)].nNode >= 0 && a.pPacker) {
    const ImageRecord& r = a.images[size_t(nWhite)];
    Corvel::Point o = a.pPacker->GetPosition(r.nNode);
    // An 8 by 8 image at 10, 20 gives 11..17 by 21..27, so filtering at the rim does not pick up
    // neighbouring images.
    uv[0] = float(o.x + 1) * fU;
    uv[1] = float(o.y + 1) * fV;
    uv[2] = float(o.x + r.nWidth - 1) * fU;
    uv[3] = float(o.y + r.nHeight - 1) * fV;
    fAspect = fV / fU;
    return;
  }
  uv[0] = uv[2] = fU;
  uv[1] = uv[3] = fV;
  fAspect = fU / fV;
}

IDirect3DBaseTexture9* GetMaskTexture(const SecondTexture* pRecord)
{
  LayerData& d = Data();
  if (pRecord && !pRecord->m_bEngineTexture) {
    const AtlasData& a = Atlas();
    int32_t n = pRecord->m_nImage;
    // A node below 0 means the image is not in the atlas, the same test by which GetMaskCoords
    // measures it against its own size.
    if (n >= 0 && size_t(n) < a.images.size() && a.images[size_t(n)].nNode < 0)
      return a.images[size_t(n)].pTexture;
  }
  // No record means the atlas, because GetMaskCoords then points at the white area there.
  if (!pRecord || !pRecord->m_bEngineTexture)
    return d.pAtlas;
  if (pRecord->m_nTexture < 0 || !d.pTextures)
    return nullptr;
  std::lock_guard<std::recursive_mutex> textures(d.pTextures->Lock());
  return d.pTextures->GetDeviceTexture(pRecord->m_nTexture);
}

namespace {

// The commands as their transitions show them now; the draw list keeps the
// values the scripts gave.
void ShowTransitions(LayerData& d)
{
  // Copied afresh each time: blending the commands in place would start every rebuild from the
  // last blended value, and the movement would pile up.
  d.shown = d.commands;
  for (Command& c : d.shown)
    if (c.m_pTransition)
      ApplyTransition(c.m_uColor, c.m_nDesat, c.m_dest, c.m_clip, c.m_fAngle,
                      *static_cast<const UILTransition*>(c.m_pTransition));
}

} // namespace

void BuildVertices()
{
  LayerData& d = Data();
  std::lock_guard<std::recursive_mutex> guard(d.lock);
  // Nothing is rebuilt until something sets bDirty; the items and vertices of the last rebuild
  // stay valid meanwhile.
  if (!d.bDirty)
    return;
  d.items.clear();
  d.vertices.clear();
  Builder b{d};
  GetScreenSize(b.nW, b.nH);
  int32_t nAW = 1, nAH = 1;
  GetAtlasSize(nAW, nAH);
  b.fAtlasU = 1.0f / float(nAW);
  b.fAtlasV = 1.0f / float(nAH);
  // Must come before the loop, which walks d.shown and lets items point into it.
  ShowTransitions(d);
  for (const Command& c : d.shown) {
    if (c.m_nAnim >= 0 && size_t(c.m_nAnim) < d.anims.size()) {
      const FrameAnim& r = d.anims[size_t(c.m_nAnim)];
      // Skipped when another frame is current. The open run and its blend mode are left alone, so
      // the next command can still join it.
      if (r.m_nActiveFrame != -1 && r.m_nActiveFrame != r.m_nFrame)
        continue;
    }
    bool bSeparate = IsSeparate(c);
    if (b.bOpen && BreaksRun(c, bSeparate, b.bLines, b.nPrevBlend))
      b.CloseRun();
    // Set anew for each command, since quads change rotation and aspect. Desaturation goes from
    // 0..255 to 0..1.
    b.templ = Vertex{0, 0, 0, 0, 0, 0, float(c.m_nDesat) / 255.0f, 0.0f, 1.0f, c.m_uColor};
    b.Emit(c, bSeparate);
    // Only after Emit: a CloseRun for this command must still see the mode of the run before it.
    b.nPrevBlend = c.m_nBlend;
  }
  // No later command ends the last run, so it is closed here or its vertices would have no item.
  b.CloseRun();
  d.bDirty = false;
  UploadVertices(d);
}

// These hand out the live data without taking the lock; the next rebuild clears and refills it.
const std::vector<Vertex>& GetVertices() { return Data().vertices; }
const std::vector<DrawItem>& GetItems() { return Data().items; }
uint32_t GetVertexCapacity() { return Data().uCapacity; }

bool ClipSpan(int32_t& a, int32_t& b, float& sa, float& sb, float& ta, float& tb, int32_t nMin, int32_t nMax)
{
  // Clips the span a..b, with a not above b, and moves both texture ranges in step. Spans that
  // only touch the limits are kept.
  if (a >= nMin && b <= nMax)
    return true;
  if (a > nMax || b < nMin)
    return false;
  // The slopes come from the uncut length, so cutting one end does not affect the other. For
  // 0..100 showing 0..1 and limits 25..75, ds is 0.01 and the result is 25..75 showing 0.25..0.75.
  float fLen = float(b - a);
  float ds = fLen != 0.0f ? (sb - sa) / fLen : 0.0f;
  float dt = fLen != 0.0f ? (tb - ta) / fLen : 0.0f;
  if (a < nMin) {
    sa += float(nMin - a) * ds;
    ta += float(nMin - a) * dt;
    a = nMin;
  }
  if (b > nMax) {
    sb -= float(b - nMax) * ds;
    tb -= float(b - nMax) * dt;
    b = nMax;
  }
  return true;
}

namespace {

// One bit per edge crossed; a point exactly on an edge counts as inside, so an end moved there
// passes the next test.
int32_t OutCode(const Corvel::Box& clip, const float p[2])
{
  int32_t n = 0;
  n |= p[0] < float(clip.min.x) ? 1 : 0;
  n |= p[0] > float(clip.max.x) ? 2 : 0;
  n |= p[1] < float(clip.min.y) ? 4 : 0;
  n |= p[1] > float(clip.max.y) ? 8 : 0;
  return n;
}

// Moves p onto the clip edges its code names, x1, x2, y1, y2 in that order.
void MoveOntoEdges(const Corvel::Box& clip, float p[2], const float q[2], int32_t nCode)
{
  // The other coordinate is worked out first, as it needs the old p[0]. ClipLine has ruled out a
  // bit shared by both ends, so q is not beyond the edge named.
  auto atX = [&](float x) {
    p[1] = p[1] + (q[1] - p[1]) * (x - p[0]) / (q[0] - p[0]);
    p[0] = x;
  };
  auto atY = [&](float y) {
    p[0] = p[0] + (q[0] - p[0]) * (y - p[1]) / (q[1] - p[1]);
    p[1] = y;
  };
  // The code is that of the starting point, so the y step can carry p out again. With clip 0..10,
  // p -10,-5 and q 5,10, the x step gives 0,5 and the y step -5,0; the next pass brings it back to
  // 0,5.
  if (nCode & 1)
    atX(float(clip.min.x));
  if (nCode & 2)
    atX(float(clip.max.x));
  if (nCode & 4)
    atY(float(clip.min.y));
  if (nCode & 8)
    atY(float(clip.max.y));
}

} // namespace

bool ClipLine(const Corvel::Box& clip, float p[2], float q[2])
{
  // Each pass puts at least one end on an edge; a handful ends any segment.
  for (int32_t nPass = 0; nPass < 8; ++nPass) {
    int32_t a = OutCode(clip, p), b = OutCode(clip, q);
    // A shared bit means both ends lie beyond the same edge, so no part can show.
    if (a & b)
      return false;
    if ((a | b) == 0)
      return true;
    // Only p is ever moved, so an end that is outside is exchanged into p; callers may get the
    // ends back in the other order.
    if (a == 0) {
      std::swap(p[0], q[0]);
      std::swap(p[1], q[1]);
      std::swap(a, b);
    }
    MoveOntoEdges(clip, p, q, a);
  }
  // A segment still unsettled after eight passes is not drawn.
  return false;
}

int32_t ClipPolygon(const float (*pIn)[2], int32_t n, float a, float b, float c, float (*pOut)[2])
{
  int32_t nOut = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float* p = pIn[i];
    // The last corner pairs with the first, which closes the outline.
    const float* q = pIn[(i + 1) % n];
    float fp = a * p[0] + b * p[1] + c, fq = a * q[0] + b * q[1] + c;
    if (fp >= 0.0f) {
      pOut[nOut][0] = p[0];
      pOut[nOut][1] = p[1];
      ++nOut;
    }
    // Strictly below 0 means the side crosses the edge line. A corner right on the line gives 0
    // and was already kept above, so it is not added twice.
    if (fp * fq < 0.0f) {
      // The share of the way from p to q at which the value reaches 0: with fp 3 and fq -1 it is 3
      // / 4 = 0.75.
      float t = fp / (fp - fq);
      pOut[nOut][0] = p[0] + (q[0] - p[0]) * t;
      pOut[nOut][1] = p[1] + (q[1] - p[1]) * t;
      ++nOut;
    }
  }
  return nOut;
}

} // namespace Vistra::UIL
