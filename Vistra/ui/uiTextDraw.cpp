// The text appenders: texts cut into words and spaces, each drawn from its
// raster record and stretched to the box, with a shadow copy or an outline
// or soft-shadow record under the plain text.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "Vistra/ui/uiAtlasData.h"
#include "Vistra/ui/uiImages.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiLayerData.h"
#include "Vistra/ui/uiText.h"

namespace Vistra::UIL {

namespace {

// At this limit an outline adds 512 pixels to each axis of its record.
constexpr int32_t kMaxEffectSize = 256; // pixels

// The origin of the text being drawn: second textures are placed from it.
Corvel::Point g_textOrigin(0, 0);

// v scaled by num/den; a measured size of 0 divides by 1.
int32_t ScaleBy(int32_t v, int32_t num, int32_t den)
{
  // The product is taken in 64 bits so that it can't overflow before the division, which drops the
  // fraction: 3 * 50 / 40 gives 3.
  return int32_t(int64_t(v) * num / std::max<int64_t>(1, den));
}

Corvel::Box ScaledBox(const Corvel::Box& b, const Corvel::Box& box, const Corvel::Box& measured)
{
  const int32_t bw = box.max.x - box.min.x, bh = box.max.y - box.min.y;
  const int32_t mw = std::max(0, measured.max.x), mh = std::max(0, measured.max.y);
  return Corvel::Box(Corvel::Point(ScaleBy(b.min.x, bw, mw), ScaleBy(b.min.y, bh, mh)),
                     Corvel::Point(ScaleBy(b.max.x, bw, mw), ScaleBy(b.max.y, bh, mh)));
}

// Words and the spaces between them, each space a piece of its own; a turned
// text stays whole.
std::vector<std::string> TextPiecesOf(const std::string& text, float fAngle)
{
  if (fAngle != 0.0f)
    return {text};
  std::vector<std::string> pieces;
  std::string word;
  for (char c : text) {
    if (c != ' ') {
      word += c;
      continue;
    }
    // Neighbouring or leading spaces push an empty word here: two spaces between a and b give a,
    // space, empty, space, b. StretchText skips the empty ones, as they have no record.
    pieces.push_back(word);
    pieces.emplace_back(" ");
    word.clear();
  }
  pieces.push_back(word);
  return pieces;
}

// Needs a valid index, so callers test for a negative one first. What comes back is a copy:
// changes meant for the cache must go to the stored record.
TextRecord RecordCopy(int32_t nText)
{
  return Atlas().texts[size_t(nText)];
}

int32_t PieceWidth(int32_t nWidth, const Corvel::Box& box, const Corvel::Box& measured)
{
  const int32_t bw = box.max.x - box.min.x;
  if (bw <= 0)
    return nWidth;
  // A record 30 wide in text measured at 100 becomes 60 in a box 200 wide. An effect record is
  // wider than the measured text, so it rightly comes out wider than the box. The fraction is
  // dropped for each piece, so the pieces may add up to slightly less than the box.
  return int32_t(uint64_t(uint32_t(nWidth)) * uint32_t(bw) / std::max<uint32_t>(1u, uint32_t(std::max(0, measured.max.x))));
}

// The reference size of a text's second texture: the box's size when it is
// stretched, else the measured size.
Corvel::Point TextSize(const Corvel::Box& box, const Corvel::Box& measured)
{
  if (box.max.x - box.min.x > 0)
    return box.Size();
  return {std::max(0, measured.max.x - measured.min.x), std::max(0, measured.max.y - measured.min.y), 0};
}

} // namespace

void AddText(const FrameAnim* pAnim, int32_t nText, const Corvel::Box& box, int32_t nOffset, int32_t nWidth,
             int32_t nHeight, uint32_t uColor, uint8_t nDesat, float fAngle, const Corvel::Box* pGrowth)
{
  if (nText < 0)
    return;
  std::lock_guard<std::recursive_mutex> guard(Lock());
  Command c = MakeStateCommand(kText, uColor, nDesat);
  c.m_nIndex = nText;
  c.m_fAngle = fAngle;
  const int32_t x1 = box.min.x + nOffset, y1 = box.min.y;
  // The width comes from the caller, never from the box. The height is the box's own unless its
  // top and bottom are equal, when the record's height is used.
  c.m_dest = Corvel::Box(Corvel::Point(x1, y1), Corvel::Point(x1 + nWidth, box.min.y == box.max.y ? y1 + nHeight : box.max.y));
  if (pGrowth) {
    c.m_dest.min.x += pGrowth->min.x;
    c.m_dest.min.y += pGrowth->min.y;
    c.m_dest.max.x += pGrowth->max.x;
    c.m_dest.max.y += pGrowth->max.y;
  }
  if (pAnim)
    c.m_nAnim = AddFrameAnimation(*pAnim);
  AppendCommand(c);
  // The second texture is resolved against this piece's place relative to the whole text's origin,
  // so it can run across all the words instead of starting anew at each one.
  if (State().secondName[0]) {
    const Corvel::Point o = g_textOrigin;
    const Corvel::Box ref(Corvel::Point(c.m_dest.min.x - o.x, c.m_dest.min.y - o.y),
                          Corvel::Point(c.m_dest.max.x - o.x, c.m_dest.max.y - o.y));
    const int32_t nSecond = ResolveSecond(ref);
    // The command is already in the list, so the index goes into the last entry. Nothing may be
    // appended between the two steps.
    Data().commands.back().m_nSecondTex = nSecond;
  }
}

void StretchText(const char* pText, const Corvel::Box& box, int32_t nFont, uint32_t uColor, uint8_t nDesat,
                 float fAngle, const Corvel::Box* pShadow, uint32_t uShadowColor, const FrameAnim* pAnim)
{
  std::lock_guard<std::recursive_mutex> guard(Lock());
  const std::string text = pText ? pText : "";
  if (text.empty()) {
    ClearSecond();
    return;
  }
  const Corvel::Box measured = MeasureText(nFont, text.c_str());
  // The origin and the second texture's placement must be set before the loop, because AddText
  // reads the origin for every piece.
  g_textOrigin = box.min;
  PlaceSecond(&ScaleBox, TextSize(box, measured));
  const bool bStretched = box.max.x - box.min.x > 0;
  int32_t nX = 0, nPrevRight = 0;
  for (const std::string& piece : TextPiecesOf(text, fAngle)) {
    const int32_t nText = GetTextRecord(piece.c_str(), nFont, kEffectNone, 0, 0);
    // A skipped piece leaves the running offset and the previous right value as they were.
    if (nText < 0)
      continue;
    const TextRecord r = RecordCopy(nText);
    const int32_t nWidth = PieceWidth(r.nWidth, box, measured);
    // Only the right value of the piece just before counts; it isn't summed up. If the first word
    // is 30 wide with a right value of -1, a following space with a left value of 0 starts at 29.
    const int32_t nOffset = r.nLeft + nPrevRight + nX;
    if (pShadow && piece != " ") {
      // In a stretched text the shadow's shift is scaled like the glyphs; otherwise it is used in
      // plain pixels.
      const Corvel::Box growth = bStretched ? ScaledBox(*pShadow, box, measured) : *pShadow;
      AddText(pAnim, nText, box, nOffset, nWidth, r.nHeight, uShadowColor, nDesat, fAngle, &growth);
    }
    AddText(pAnim, nText, box, nOffset, nWidth, r.nHeight, uColor, nDesat, fAngle, nullptr);
    nX += nWidth;
    nPrevRight = r.nRight;
  }
  // The empty-text path does the same, so this text's second texture isn't left for the next one.
  ClearSecond();
}

void StretchTextEffect(const char* pText, const Corvel::Box& box, int32_t nFont, uint32_t uColor, int32_t nEffect,
                       uint32_t uEffectColor, int32_t nSize, const Corvel::Point& dir, uint8_t nDesat, float fAngle,
                       const FrameAnim* pAnim)
{
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // Directions beyond one step would grow the record by more than its bitmap holds.
  const int32_t dx = std::clamp(dir.x, -1, 1), dy = std::clamp(dir.y, -1, 1);
  // A script's size could ask for a bitmap of any size; effects wider than this make no sense on screen.
  const int32_t t = std::clamp(nSize, 0, kMaxEffectSize);
  if (nEffect == kEffectHardShadow) {
    // Both corners get the same shift, so the shadow is moved and not grown. Direction (1, -1)
    // with size 2 moves it 2 right and 2 up.
    const Corvel::Point off(dx * t, dy * t);
    const Corvel::Box shadow(off, off);
    StretchText(pText, box, nFont, uColor, nDesat, fAngle, &shadow, uEffectColor, pAnim);
    return;
  }
  if ((nEffect != kEffectOutline && nEffect != kEffectSoftShadow) || !pText || !*pText) {
    ClearSecond();
    return;
  }
  const Corvel::Box measured = MeasureText(nFont, pText);
  Corvel::Box growth;
  int32_t a = t, b = t;
  if (nEffect == kEffectOutline) {
    // The record's width already includes 2t, so both x corners move left by t: text 40 wide with
    // t = 2 spans -2 to 42. The height comes from the box, so there the top and the bottom each
    // move outwards.
    growth = Corvel::Box(Corvel::Point(-t, -t), Corvel::Point(-t, t));
  } else {
    // A shadow to the right needs no change in x, as the record is already wider by t; one to the
    // left moves both x corners. Vertically only the edge on the shadow's side moves.
    growth = Corvel::Box(Corvel::Point(dx < 0 ? -t : 0, dy < 0 ? -t : 0), Corvel::Point(dx < 0 ? -t : 0, dy > 0 ? t : 0));
    // The signed values go into the key, so shadows in opposite directions get separate records.
    a = dx * t;
    b = dy * t;
  }
  g_textOrigin = box.min;
  PlaceSecond(&ScaleBox, TextSize(box, measured));
  const bool bStretched = box.max.x - box.min.x > 0;
  const int32_t nEffectText = GetTextRecord(pText, nFont, nEffect, a, b);
  if (nEffectText >= 0) {
    const TextRecord r = RecordCopy(nEffectText);
    if (bStretched) {
      const Corvel::Box scaled = ScaledBox(growth, box, measured);
      AddText(pAnim, nEffectText, box, r.nLeft, PieceWidth(r.nWidth, box, measured), r.nHeight, uEffectColor, nDesat,
              fAngle, &scaled);
    } else {
      // Both corners move by the same amount, so a box without height stays without one and
      // AddText still uses the record's height, which includes the growth.
      const Corvel::Box moved(Corvel::Point(box.min.x + growth.min.x, box.min.y + growth.min.y),
                              Corvel::Point(box.max.x + growth.min.x, box.max.y + growth.min.y));
      AddText(pAnim, nEffectText, moved, r.nLeft, r.nWidth, r.nHeight, uEffectColor, nDesat, fAngle, nullptr);
    }
    // RenderTextPixels picks the effect from these fields and needs the size to take the growth
    // off again. They are written through a reference because r is only a copy.
    TextRecord& stored = Atlas().texts[size_t(nEffectText)];
    stored.nEffect = nEffect;
    stored.nEffectSize = t;
    stored.effectDir = Corvel::Point(dx, dy, Corvel::InvalidZ);
  }
  // The plain text follows the effect so that it lies on top. Both are drawn as one whole record
  // here, not word by word.
  const int32_t nPlain = GetTextRecord(pText, nFont, kEffectNone, 0, 0);
  if (nPlain >= 0) {
    const TextRecord r = RecordCopy(nPlain);
    AddText(pAnim, nPlain, box, r.nLeft, PieceWidth(r.nWidth, box, measured), r.nHeight, uColor, nDesat, fAngle, nullptr);
  }
  ClearSecond();
}

} // namespace Vistra::UIL
