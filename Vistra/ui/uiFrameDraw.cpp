// Named images, nine-slice frames, centre rectangles read from marker
// pixels, the safe area and the RGB/HSV conversions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsFacade.h"
#include "Vistra/texture/txTextureManager.h"
#include "Vistra/ui/uiAtlasData.h"
#include "Vistra/ui/uiLayerData.h"

namespace Vistra::UIL {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// GetCenterRectangle returns this when it gets no name, cannot read the file or cannot decode it.
// Marker positions are never negative, so a maximum of -1 cannot be mistaken for a real result.
const Corvel::Box kNoCentre(Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(-1, -1, Corvel::InvalidZ));

// Doubles as the test for "a rectangle was given": AddImage and DrawFrame take the whole image
// when it fails.
bool IsUsable(const Corvel::Box& b) { return b.IsValid() && !b.IsEmpty(); }

Corvel::Box MakeBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
  return Corvel::Box(Corvel::Point(x0, y0, Corvel::InvalidZ), Corvel::Point(x1, y1, Corvel::InvalidZ));
}

// More tiles than a piece of any screen-sized frame needs.
constexpr int64_t kMaxFrameTiles = 1 << 16;

// The cut points of one axis of a frame: destination and source edges.
struct Axis
{
  // The two middle cuts may cross when the destination is narrower than both corners. With 0..10
  // and corners of 8 the cuts are 0, 8, 2, 10: Lay drops the middle piece and the corners overlap.
  int32_t d[4]; // destination: start, end of the first part, start of the last part, end
  int32_t s[4]; // source likewise, 0 .. image size
};

// Corner sizes come from the source margins, and the middle takes whatever is left. An image 64
// wide with centre 16..48 on destination 100..300 gives d = 100, 116, 284, 300 and s = 0, 16, 48,
// 64. At scale 3/2 the corners grow to 24 and d becomes 100, 124, 276, 300.
Axis MakeAxis(int32_t nDst0, int32_t nDst1, int32_t nC0, int32_t nC1, int32_t nSize, int32_t nNum, int32_t nDen,
              bool bUnit)
{
  int32_t nFirst = nC0, nLast = nSize - nC1;
  if (!bUnit) {
    // Multiplying before dividing keeps the fraction: 16 * 3 / 2 is 24. nDen must not be 0, which
    // DrawFrame ensures.
    nFirst = nFirst * nNum / nDen;
    nLast = nLast * nNum / nDen;
  }
  // Only the destination cuts are scaled. The source cuts stay in image pixels, so a scaled corner
  // is stretched.
  return Axis{{nDst0, nDst0 + nFirst, nDst1 - nLast, nDst1}, {0, nC0, nC1, nSize}};
}

// What the pieces of one frame share. DrawFrame makes one for the corners, which never tile, and
// one for the edges and the middle, which may.
struct FramePiece
{
  int32_t nImage;
  bool bTile;
  uint32_t uColor;
  uint8_t nDesat;

  // Source columns sx of rows sy onto destination columns dx of rows dy (index i, i+1).
  void Lay(const Axis& x, int i, const Axis& y, int j) const
  {
    Corvel::Box src = MakeBox(x.s[i], y.s[j], x.s[i + 1], y.s[j + 1]);
    Corvel::Box dst = MakeBox(x.d[i], y.d[j], x.d[i + 1], y.d[j + 1]);
    int32_t pw = src.max.x - src.min.x, ph = src.max.y - src.min.y;
    // DrawFrame relies on this test: it lays all its pieces without checking which of them the
    // centre or a small destination has left empty.
    if (pw <= 0 || ph <= 0 || dst.max.x <= dst.min.x || dst.max.y <= dst.min.y)
      return; // an empty piece appends nothing
    if (!bTile) {
      AddImage(src, dst, nImage, uColor, nDesat, 0.0f, nullptr);
      return;
    }
    // Sizes come from scripts: a tiny piece over a huge box would append
    // commands without end, so such a piece is refused.
    const int64_t nAcross = (int64_t(dst.max.x) - dst.min.x + pw - 1) / pw;
    // Rounded up, so that a cut-off last tile counts too: 100 pixels over tiles of 16 make (100 +
    // 15) / 16 = 7, the last one 4 wide.
    const int64_t nDown = (int64_t(dst.max.y) - dst.min.y + ph - 1) / ph;
    // Each count is compared before the product is formed, because two counts near 2^32 would
    // overflow even 64 bits.
    const int64_t nTiles = nAcross > kMaxFrameTiles || nDown > kMaxFrameTiles ? kMaxFrameTiles + 1 : nAcross * nDown;
    if (nTiles > kMaxFrameTiles) {
      CR_PRINT_ERROR(Corvel::g_chVistra, "UIL.DrawFrame: %lld tiles for one piece, at most %lld\n", (long long)nTiles,
                     (long long)kMaxFrameTiles);
      return;
    }
    // The counters are 64-bit so that the step past the last tile cannot wrap when the box ends
    // near the int32_t limit.
    for (int64_t y0 = dst.min.y; y0 < dst.max.y; y0 += ph) {
      // The last row and column are cut to what remains. The source box is cut by the same amount,
      // so tiles are cropped and never squeezed.
      int32_t h = int32_t(std::min<int64_t>(ph, dst.max.y - y0));
      for (int64_t x0 = dst.min.x; x0 < dst.max.x; x0 += pw) {
        int32_t w = int32_t(std::min<int64_t>(pw, dst.max.x - x0));
        AddImage(MakeBox(src.min.x, src.min.y, src.min.x + w, src.min.y + h),
                 MakeBox(int32_t(x0), int32_t(y0), int32_t(x0) + w, int32_t(y0) + h), nImage, uColor, nDesat, 0.0f,
                 nullptr);
      }
    }
  }
};

// The first and second lit pixels along a row or column of ARGB pixels.
void Markers(const std::vector<uint32_t>& px, size_t uStart, size_t uStep, int32_t nCount, int32_t& a, int32_t& b)
{
  // With no lit pixel the result spans the whole run, and with only one the end stays at the last
  // pixel.
  a = 0;
  b = nCount - 1;
  int32_t nFound = 0;
  // Stops at the second lit pixel. In a run of 32 with pixels 5 and 20 lit, a is 5 and b is 20.
  // The mask leaves alpha out, so an opaque black pixel is not lit.
  for (int32_t i = 0; i < nCount && nFound < 2; ++i)
    if (px[uStart + size_t(i) * uStep] & 0x00FFFFFFu)
      (nFound++ == 0 ? a : b) = i;
}

// Folds case and slash direction, so that "UI\A.tga" and "ui/a.tga" share one cache entry. The
// cast matters because std::tolower is undefined for negative values other than EOF.
std::string NormalName(const char* p)
{
  std::string s(p);
  for (char& c : s)
    c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

} // namespace

// Appends one image command with the clip, blend and transition of the current drawing state. The
// second texture stays set afterwards, so each piece of a frame gets it; DrawImage clears it after
// its single command.
void AddImage(const Corvel::Box& src, const Corvel::Box& dest, int32_t nImage, uint32_t uColor, uint8_t nDesat,
              float fAngle, const FrameAnim* pAnim)
{
  LayerData& d = Data();
  Guard guard(d.lock);
  const AtlasData& a = Atlas();
  if (nImage < 0 || size_t(nImage) >= a.images.size())
    return;
  const ImageRecord& r = a.images[size_t(nImage)];
  Command c = MakeStateCommand(kImage, uColor, nDesat);
  c.m_nIndex = nImage;
  c.m_dest = dest;
  c.m_src = IsUsable(src) ? src : MakeBox(0, 0, r.nWidth, r.nHeight);
  c.m_fAngle = fAngle;
  // The command holds only the index of the animation's copy in the layer's list, so the caller's
  // object need not outlive the call.
  if (pAnim)
    c.m_nAnim = AddFrameAnimation(*pAnim);
  AppendCommand(c);
  // Must follow AppendCommand, since it fills in the command at the back of the list. The lock
  // held since the start keeps another thread from appending in between.
  if (d.state.secondName[0])
    d.commands.back().m_nSecondTex = ResolveSecond(d.second.bMapped ? c.m_src : c.m_dest);
}

// Prefers an engine texture of that name and falls back to the UI image cache.
void DrawImage(const char* pName, const Corvel::Box& src, uint32_t uColor, uint8_t nDesat, float fAngle,
               const FrameAnim* pAnim, const Corvel::Box& dest)
{
  LayerData& d = Data();
  Guard guard(d.lock);
  if (!pName || !*pName)
    return;
  int32_t nHandle = -1;
  if (d.pTextures) {
    // The texture lock is taken inside the UI lock and held just for the lookup; other code taking
    // both needs the same order.
    std::lock_guard<std::recursive_mutex> textures(d.pTextures->Lock());
    nHandle = d.pTextures->FindTexture(pName);
    if (nHandle < 0)
      nHandle = d.pTextures->FindOrLoadTexture(pName);
  }
  // AddTexture takes no source rectangle, so a request for part of a picture goes through the
  // image route even when an engine texture was found.
  if (nHandle >= 0 && src.IsEmpty()) {
    AddTexture(pAnim, nHandle, uColor, nDesat, fAngle, dest);
    ClearSecond();
    return;
  }
  int32_t nImage = GetImage(pName);
  if (nImage < 0)
    return;
  AddImage(src, dest, nImage, uColor, nDesat, fAngle, pAnim);
  ClearSecond();
}

// Cuts image and destination into three columns and three rows and lays the nine pieces through
// FramePiece. Corners keep their size, apart from the scale, while the edges and the middle fill
// the rest. Colour and desaturation come from the drawing state.
void DrawFrame(const char* pName, const Corvel::Box& dest, const Corvel::Box& centre, bool bStretch, bool bNoCentre,
               const Corvel::Point& scale)
{
  LayerData& d = Data();
  Guard guard(d.lock);
  if (!pName || !*pName)
    return;
  int32_t nImage = GetImage(pName);
  if (nImage < 0)
    return;
  int32_t w = Atlas().images[size_t(nImage)].nWidth, h = Atlas().images[size_t(nImage)].nHeight;
  if (w <= 0 || h <= 0)
    return;
  // A mapped second texture follows each piece's source box over the image;
  // otherwise each piece's box within the frame.
  PlaceSecond(&ScaleBox, d.second.bMapped ? Corvel::Point(w, h, 0) : dest.Size());
  // Without a centre the whole image is the centre: both margins are 0, the corners and edges come
  // out empty, and only the middle piece is drawn.
  Corvel::Box c = IsUsable(centre) ? centre : MakeBox(0, 0, w, h);
  int32_t nDen = scale.y == 0 ? 1 : scale.y; // a scale of n/0 counts as n/1
  // Compares the scale as given, before the zero is replaced, so 0/0 counts as unscaled too.
  bool bUnit = scale.x == scale.y;
  // The scale is one ratio, x over y, used on both axes; it is not a pair of per-axis factors.
  Axis x = MakeAxis(dest.min.x, dest.max.x, c.min.x, c.max.x, w, scale.x, nDen, bUnit);
  Axis y = MakeAxis(dest.min.y, dest.max.y, c.min.y, c.max.y, h, scale.x, nDen, bUnit);
  FramePiece corner{nImage, false, d.state.uColor, d.state.nDesat};
  // Tiling needs source and destination pixels to match one to one, so a scaled frame stretches
  // its edges and middle even when bStretch is off.
  FramePiece inner{nImage, bUnit && !bStretch, d.state.uColor, d.state.nDesat};
  corner.Lay(x, 0, y, 0);
  corner.Lay(x, 2, y, 0);
  corner.Lay(x, 0, y, 2);
  corner.Lay(x, 2, y, 2);
  if (!bNoCentre)
    inner.Lay(x, 1, y, 1);
  inner.Lay(x, 1, y, 0);
  inner.Lay(x, 1, y, 2);
  inner.Lay(x, 0, y, 1);
  inner.Lay(x, 2, y, 1);
}

// Maps a box from one size to another with integer division: 16..48 in a width of 64 becomes
// 50..150 in a width of 200. DrawFrame installs it as the second texture's placement, where "from"
// is the reference size and "to" the second texture's size. A zero "from" side counts as 1.
void ScaleBox(Corvel::Box& out, const Corvel::Box& box, const Corvel::Point& from, const Corvel::Point& to)
{
  int32_t fx = from.x == 0 ? 1 : from.x, fy = from.y == 0 ? 1 : from.y;
  out = MakeBox(box.min.x * to.x / fx, box.min.y * to.y / fy, box.max.x * to.x / fx, box.max.y * to.y / fy);
}

Corvel::Box GetCenterRectangle(const char* pName)
{
  if (!pName || !*pName)
    return kNoCentre;
  // Shared by all threads and touched only under the UI lock. Only successes are stored, so a file
  // that failed is tried again on the next call.
  static std::unordered_map<std::string, Corvel::Box> s_Cache;
  std::string name = NormalName(pName);
  Guard guard(Data().lock);
  auto it = s_Cache.find(name);
  if (it != s_Cache.end())
    return it->second;
  std::vector<uint8_t> data;
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  if (!ReadFile(name.c_str(), data)) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "GetCenterRectangle: cannot read %s\n", name.c_str());
    return kNoCentre;
  }
  if (!DecodeImageArgb(data.data(), data.size(), px, w, h) || w <= 0 || h <= 0)
    return kNoCentre;
  int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  // The first pixel row marks the horizontal extent and the first column the vertical one. Pixel
  // (0, 0) belongs to both, so lighting it starts both ranges at 0.
  Markers(px, 0, 1, w, x0, x1);
  Markers(px, 0, size_t(w), h, y0, y1);
  Corvel::Box box = MakeBox(x0, y0, x1, y1);
  s_Cache[name] = box;
  return box;
}

void WarmCenterRectangles()
{
  for (const char* pFolder : {"UI", "Common/UI"}) {
    Corvel::RCPtr<Corvel::FS::IEnum> entry;
    // A nonzero result from FindFirst means failure; the folder is then skipped and the next one
    // still gets its turn.
    if (!Corvel::FS::Exists(pFolder) || Corvel::FS::FindFirst(entry, pFolder) || !entry)
      continue;
    for (; entry->IsValid(); entry->Next()) {
      // Lower-cased first, so the lower-case tails below also match names stored in capitals.
      std::string name = NormalName(entry->GetName());
      auto endsWith = [&](const char* pTail) {
        size_t n = std::strlen(pTail);
        return name.size() >= n && name.compare(name.size() - n, n, pTail) == 0;
      };
      // The returned box is dropped on purpose: the call is made for the cache entry it leaves
      // behind.
      if (endsWith(".rect.tga") || endsWith(".rect.ptc"))
        GetCenterRectangle(entry->GetPath());
    }
  }
}

Corvel::Box GetSafeArea()
{
  int32_t w = 1, h = 1;
  GetScreenSize(w, h);
  // Both shares are 100 percent, so the margins are 0 and a 1920 x 1080 screen gives (0, 0)-(1920,
  // 1080).
  int32_t sw = w * 100 / 100, sh = h * 100 / 100;
  return MakeBox((w - sw) / 2, (h - sh) / 2, sw, sh);
}

// All six values run over 0..255, hue included: its degrees are multiplied by about 255/360.
// Results are truncated, so pure green at 120 degrees gives h = 84, not 85, with s and v at 255.
void RGBtoHSV(int32_t r, int32_t g, int32_t b, int32_t& h, int32_t& s, int32_t& v)
{
  double fr = r / 255.0, fg = g / 255.0, fb = b / 255.0;
  double fMax = std::max({fr, fg, fb}), fMin = std::min({fr, fg, fb}), fDelta = fMax - fMin;
  double fHue = 0.0;
  // Greys have no hue and would divide by a zero fDelta, so they keep hue 0.
  if (fMax != fMin) {
    // When red is largest and blue exceeds green, the raw angle is negative, and adding 360 brings
    // it into range: (255, 0, 128) goes from about -30 to 330 degrees.
    if (fMax == fr)
      fHue = 60.0 * (fg - fb) / fDelta + (fg < fb ? 360.0 : 0.0);
    else if (fMax == fg)
      fHue = 60.0 * (fb - fr) / fDelta + 120.0;
    else
      fHue = 60.0 * (fr - fg) / fDelta + 240.0;
  }
  h = int32_t(fHue * 0.7083333);
  s = fMax > 0.0 ? int32_t(fDelta / fMax * 255.0) : 0;
  v = int32_t(fMax * 255.0);
}

void HSVtoRGB(int32_t h, int32_t s, int32_t v, int32_t& r, int32_t& g, int32_t& b)
{
  r = g = b = 0;
  // The hue as a position on six sectors of 60 degrees: the whole part picks the table row, the
  // fraction blends within it. For h = 100, s = 128, v = 200, x is about 2.35, so row 2 gives (p,
  // v, t) = (99, 200, 135).
  double x = h * 360.0 / 255.0 / 60.0;
  int32_t i = int32_t(std::floor(x));
  double f = x - i;
  if (i > 5 || i < 0)
    return; // h = 255 lands past the last sector and leaves black
  double S = s / 255.0, V = v / 255.0;
  int32_t p = int32_t(V * (1.0 - S) * 255.0), q = int32_t(V * (1.0 - f * S) * 255.0),
          t = int32_t(V * (1.0 - (1.0 - f) * S) * 255.0);
  const int32_t table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
  r = table[i][0];
  g = table[i][1];
  b = table[i][2];
}

} // namespace Vistra::UIL
