// Billboard atlas geometry, slot planning and the index file.
#include "Vistra/scene/scBillboardAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Vistra {

// Lays out sprite slots in the billboard atlas, assigns them to classes, and writes and reads the
// index that records the result. Every layout calculation starts from how many eight-sprite slots
// fit side by side: with the default sizes 2048 / (128 * 8) gives 2 per row, and 16 rows give 32
// slots. Planning walks the classes in name order and packs state and slot into one integer. That
// integer is what the index text stores under the class name.
int32_t BillboardLayout::ClassesPerRow() const
{
  const int32_t nRow = m_spriteWidth * kBillboardSprites;
  return nRow > 0 ? m_atlasWidth / nRow : 0;
}

int32_t BillboardLayout::SlotCount() const
{
  return m_spriteHeight > 0 ? (m_atlasHeight / m_spriteHeight) * ClassesPerRow() : 0;
}

void BillboardLayout::SpriteOrigin(int32_t nSlot, int32_t i, int32_t* pX, int32_t* pY) const
{
  // At least 1, so a layout too narrow for a slot does not divide by zero. By default slot 3,
  // sprite 2 starts at x = (2 + 8 * 1) * 128 = 1280 and y = 128.
  const int32_t nPerRow = std::max(ClassesPerRow(), 1);
  *pX = (i + kBillboardSprites * (nSlot % nPerRow)) * m_spriteWidth;
  *pY = m_spriteHeight * (nSlot / nPerRow);
}

BillboardQuadUV BillboardSlotUV(const BillboardLayout& layout, int32_t nSlot)
{
  // Integer steps in 1/256 of the atlas: 128 * 256 / 2048 = 16. Slot 3 then gets u 128 to 144 and
  // v 16 to 32, while the last row's bottom edge, 256, is clamped to 255.
  const int32_t du = layout.m_atlasWidth > 0 ? layout.m_spriteWidth * 256 / layout.m_atlasWidth : 0;
  const int32_t dv = layout.m_atlasHeight > 0 ? layout.m_spriteHeight * 256 / layout.m_atlasHeight : 0;
  const int32_t nPerRow = std::max(layout.ClassesPerRow(), 1);
  const int32_t u0 = (nSlot % nPerRow) * kBillboardSprites * du;
  const int32_t vt = (nSlot / nPerRow) * dv;
  BillboardQuadUV uv;
  uv.u0 = uint8_t(std::clamp(u0, 0, 255));
  uv.u1 = uint8_t(std::clamp(u0 + du, 0, 255));
  uv.vTop = uint8_t(std::clamp(vt, 0, 255));
  uv.vBottom = uint8_t(std::clamp(vt + dv, 0, 255));
  return uv;
}

// The slot must stay within 0..65535 to survive decoding: state 2 with slot 5 gives 131077, which
// splits back into 2 and 5.
int32_t EncodeBillboardValue(int32_t nState, int32_t nSlot) { return nState * 65536 + nSlot; }

bool DecodeBillboardValue(int32_t nValue, int32_t* pSlot, int32_t* pState)
{
  // The outputs are left untouched for a negative value.
  if (nValue < 0)
    return false;
  *pState = nValue / 65536;
  *pSlot = nValue - 65536 * *pState;
  return true;
}

std::optional<BillboardScale> BillboardScaleForExtent(int32_t nLargestExtent)
{
  // Whole-number halving: an extent of 350 gives h = 175 and k = 100 / 175, about 0.571, while an
  // extent of 1 gives 0 and no scale.
  const int32_t h = nLargestExtent / 2;
  if (h <= 0)
    return std::nullopt;
  return BillboardScale{h, 100.0f / float(h)};
}

void BillboardSpriteView(int32_t i, const float c[3], float k, float out[16])
{
  // Sprite 0 has no pitch and sprite 7 reaches 7 * 0.2244 = 1.5708 radians, a quarter turn. The
  // last matrix row is the negated centre under the same rotation and scale, so the object's
  // centre lands on the origin.
  const float a = float(i) * kBillboardPitchStep;
  const float ca = std::cos(a), sa = std::sin(a);
  const float m[16] = {k, 0, 0, 0, //
                       0, k * ca, k * sa, 0, //
                       0, -k * sa, k * ca, 0, //
                       -k * c[0], -k * (ca * c[1] - sa * c[2]), -k * (sa * c[1] + ca * c[2]), 1};
  std::copy(m, m + 16, out);
}

namespace {

std::string BbClassMessage(const char* pFormat, const std::string& name)
{
  // Longer messages are cut to fit; the format must hold exactly one %s.
  char text[512];
  std::snprintf(text, sizeof text, pFormat, name.c_str());
  return text;
}

// Why a class gets no slot, or empty when it gets one.
std::optional<std::string> BillboardRefusal(const BillboardClassInput& c, int32_t nSlot, int32_t nSlots)
{
  // The first failing test supplies the message, so once the atlas is full each remaining
  // billboard class reports lack of room, whatever else is wrong with it.
  if (nSlot >= nSlots)
    return BbClassMessage("Class %s not billboarded: no more room left in the billboard atlas", c.m_name);
  if (c.m_staticState < 0)
    return BbClassMessage("Class %s has no static mesh state and can not not have billboard", c.m_name);
  if (!BillboardScaleForExtent(c.m_largestExtent))
    return BbClassMessage("Class %s is under 2 units across and gets no billboard", c.m_name);
  if (!c.m_bHasRenderData)
    return BbClassMessage("Class %s is missing render data in it's default state.", c.m_name);
  return std::nullopt;
}

} // namespace

BillboardPlan PlanBillboardSlots(std::vector<BillboardClassInput> classes, const BillboardLayout& layout)
{
  // The vector was passed by value, so sorting leaves the caller's order alone. Slots follow from
  // the names and not from the input order.
  std::sort(classes.begin(), classes.end(),
            [](const BillboardClassInput& a, const BillboardClassInput& b) { return a.m_name < b.m_name; });
  BillboardPlan plan;
  const int32_t nSlots = layout.SlotCount();
  int32_t nSlot = 0;
  for (const BillboardClassInput& c : classes) {
    if (!c.m_bHasBillboard)
      continue;
    if (auto why = BillboardRefusal(c, nSlot, nSlots)) {
      plan.m_messages.push_back(std::move(*why));
      continue;
    }
    plan.m_assigned.push_back({c.m_name, nSlot, EncodeBillboardValue(c.m_staticState, nSlot)});
    // Advances only after an assignment: if A and C pass and B is refused, A gets slot 0 and C
    // gets slot 1.
    ++nSlot;
  }
  return plan;
}

std::string FormatBillboardIndex(const std::vector<BillboardAssignment>& assigned)
{
  // Sorts pointers, which avoids copying the names and keeps the caller's slot order.
  std::vector<const BillboardAssignment*> order;
  for (const BillboardAssignment& a : assigned)
    order.push_back(&a);
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->m_name < b->m_name; });
  std::string text = "[BillboardMap]\r\n";
  for (const BillboardAssignment* a : order)
    text += a->m_name + "=" + std::to_string(a->m_value) + "\r\n";
  return text + "\r\n";
}

bool WriteBillboardIndex(const std::string& path, const std::vector<BillboardAssignment>& assigned)
{
  const std::string temp = path + ".tmp";
  const std::string text = FormatBillboardIndex(assigned);
  {
    // Binary mode keeps the CR LF endings as formatted. The enclosing block closes the stream
    // before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out.write(text.data(), std::streamsize(text.size())) || !out.flush())
      return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

namespace {

std::string BbIndexTrimmed(std::string s)
{
  const char* pBlank = " \t\r\n";
  const size_t first = s.find_first_not_of(pBlank);
  if (first == std::string::npos)
    return {};
  return s.substr(first, s.find_last_not_of(pBlank) - first + 1);
}

bool BbIndexParseInt(const std::string& s, int32_t* pOut)
{
  if (s.empty())
    return false;
  char* pEnd = nullptr;
  // Parsed in 64 bits so the range test can catch values too big for the result; trailing
  // characters, as in "12a", are rejected through the end pointer.
  const long long n = std::strtoll(s.c_str(), &pEnd, 10);
  if (*pEnd != 0 || n < INT32_MIN || n > INT32_MAX)
    return false;
  *pOut = int32_t(n);
  return true;
}

} // namespace

std::vector<std::pair<std::string, int32_t>> ParseBillboardIndex(const std::string& text)
{
  std::vector<std::pair<std::string, int32_t>> keys;
  std::istringstream in(text);
  std::string line;
  bool bInSection = false;
  while (std::getline(in, line)) {
    // Trimming also removes the CR that getline leaves at the end of a CR LF line.
    line = BbIndexTrimmed(line);
    if (line.empty() || line[0] == ';')
      continue;
    if (line.front() == '[') {
      // Exact, case-sensitive match; any other heading ends the section, and keys before the first
      // heading are ignored.
      bInSection = line == "[BillboardMap]";
      continue;
    }
    const size_t eq = line.find('=');
    int32_t nValue = 0;
    // Splits at the first equals sign. Repeated names are kept, in text order.
    if (bInSection && eq != std::string::npos && BbIndexParseInt(BbIndexTrimmed(line.substr(eq + 1)), &nValue))
      keys.emplace_back(BbIndexTrimmed(line.substr(0, eq)), nValue);
  }
  return keys;
}

} // namespace Vistra
