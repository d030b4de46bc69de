// The streaming slots' debug overlay: the layout of the squares and what
// each one shows. The drawing itself goes through the caller's painter.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Vistra/texture/txDynamicTextureManager.h"

namespace Vistra {

namespace {

constexpr uint32_t kBackground = 0xBF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kLoading = 0xFFFF0000u;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr float kGap = 8.0f, kTextBand = 22.0f, kInset = 4.0f;

uint32_t FormatColour(uint32_t uFormat)
{
  switch (uFormat) {
  case kFourDxt1:
    return 0xBF7F00FFu;
  case kFourDxt5:
  case 0x33545844u: // DXT3
    return 0xBF0000FFu;
  case 21u: // A8R8G8B8
    return 0xBFFF00FFu;
  default:
    return 0xBFFFFF00u;
  }
}

// The priority's colour: white while idle, else by how the wanted edge of the
// slot's texture compares with the slot's own.
uint32_t PriorityColour(const DtmSlot& slot, uint32_t uWanted)
{
  if (slot.uState == DtmSlot::Idle)
    return kWhite;
  if (uWanted < slot.uEdge)
    return 0xFF00FF00u;
  return uWanted == slot.uEdge ? 0xFFFFFF3Fu : 0xFFFF3F3Fu;
}

} // namespace

// One row first; more rows while they make the squares larger.
float CDynamicTextureManager::OverlaySquareSide(uint32_t uSlots, float fWidth, float fHeight)
{
  if (uSlots == 0)
    return 0.0f;
  float fSide = std::min(fWidth / float(uSlots) - kGap, fHeight - kTextBand);
  for (uint32_t uRows = 2; uRows <= uSlots; ++uRows) {
    uint32_t uColumns = (uSlots + uRows - 1) / uRows;
    float fNext = std::min(fWidth / float(uColumns) - kGap, fHeight / float(uRows) - kTextBand);
    if (fNext <= fSide)
      break;
    fSide = fNext;
  }
  return fSide;
}

void CDynamicTextureManager::DrawSlots(const float rect[4], uint32_t uEdge, IDtmOverlayPainter& painter)
{
  painter.Fill(rect[0], rect[1], rect[2], rect[3], kBackground);
  auto it = m_SlotsBySize.find(uEdge);
  if (it == m_SlotsBySize.end() || it->second.empty())
    return; // no slots of that edge, or no pool yet: the background alone
  float fWidth = std::max(0.0f, rect[2] - rect[0]), fHeight = std::max(0.0f, rect[3] - rect[1]);
  float fSide = OverlaySquareSide(uint32_t(it->second.size()), fWidth, fHeight);
  if (!(fSide > 0.0f))
    return; // too small a rectangle for any square
  float x = rect[0] + kInset, y = rect[1] + kInset;
  bool bRowStart = true;
  for (uint32_t uSlot : it->second) {
    if (!bRowStart && x + fSide > rect[2]) {
      x = rect[0] + kInset;
      y += fSide + kTextBand;
    }
    bRowStart = false;
    const DtmSlot& slot = m_Slots[uSlot];
    painter.Fill(x - kInset, y - kInset, x + fSide + kInset, y + fSide + 18.0f, FormatColour(slot.uFormat));
    painter.Fill(x, y, x + fSide, y + fSide, slot.uState == DtmSlot::Loading ? kLoading : kBlack);
    if (slot.uState == DtmSlot::Ready && slot.pTexture)
      painter.Texture(x, y, x + fSide, y + fSide, slot.nTexture);
    uint32_t uWanted = slot.nTexture >= 0 ? WantedFor(slot.nTexture, slot.fPriority) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.01f", double(slot.fPriority));
    painter.Text(x, y + fSide + 2.0f, PriorityColour(slot, uWanted), text);
    std::snprintf(text, sizeof text, "%d", slot.nTexture);
    painter.Text(x + fSide * 0.5f, y + fSide + 2.0f, kWhite, text);
    x += fSide + kGap;
  }
}

} // namespace Vistra
