// Geometry of the billboard atlas and the entity billboard value. A class
// drawn as a billboard gets one slot in the atlas, eight sprites side by
// side that look at it from eye level up to overhead. The colour and normal atlases share the
// layout; the index file maps class names to (state, slot).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Vistra {

constexpr int32_t kBillboardSprites = 8; // sprites per slot
constexpr float kBillboardPitchStep = 0.2244f; // radians between sprites
constexpr int32_t kNoBillboard = -1;

struct BillboardLayout
{
  int32_t m_atlasWidth = 2048, m_atlasHeight = 2048; // texels
  int32_t m_spriteWidth = 128, m_spriteHeight = 128; // texels

  // Slots side by side in one atlas row; 0 when a row cannot hold eight sprites.
  int32_t ClassesPerRow() const;
  int32_t SlotCount() const;
  // Top-left texel of sprite i of the slot.
  void SpriteOrigin(int32_t nSlot, int32_t i, int32_t* pX, int32_t* pY) const;
};

// Atlas corners of a slot's first sprite in 1/256 of the atlas size, as the
// billboard vertices carry them; the bottom edge stops at 255 (a byte).
struct BillboardQuadUV
{
  uint8_t u0, u1, vTop, vBottom;
};
BillboardQuadUV BillboardSlotUV(const BillboardLayout& layout, int32_t nSlot);

// state x 65536 + slot; a negative value means "no billboard".
int32_t EncodeBillboardValue(int32_t nState, int32_t nSlot);
// Both halves rounded toward zero; false for a negative value.
bool DecodeBillboardValue(int32_t nValue, int32_t* pSlot, int32_t* pState);

// Half the largest integer extent (world units) and the scale that maps it
// to 1 in metres; empty when the half-extent is 0, which would divide by zero.
struct BillboardScale
{
  int32_t h;
  float k;
};
std::optional<BillboardScale> BillboardScaleForExtent(int32_t nLargestExtent);

// Row-vector view matrix of sprite i for an object centred at c (metres),
// scaled by k: x' = k(px - cx), y' and z' rotated by the sprite's pitch.
void BillboardSpriteView(int32_t i, const float c[3], float k, float out[16]);

// One class of a generation run: the name and the state its static mesh is in.
struct BillboardClassInput
{
  std::string m_name;
  bool m_bHasBillboard = false; // class flag 4
  int32_t m_staticState = -1; // -1: the class has no static mesh state
  int32_t m_largestExtent = 0; // world units
  bool m_bHasRenderData = true;
};

struct BillboardAssignment
{
  std::string m_name;
  int32_t m_slot = 0, m_value = 0;
};

// Slots handed out in byte-wise name order; classes that do not fit or can't
// be drawn get a message and leave their slot to the next class.
struct BillboardPlan
{
  std::vector<BillboardAssignment> m_assigned; // in slot order
  std::vector<std::string> m_messages;
};
BillboardPlan PlanBillboardSlots(std::vector<BillboardClassInput> classes, const BillboardLayout& layout);

// The index file's text: "[BillboardMap]", one "name=value" line per class
// in name order, CR LF endings and a closing blank line.
std::string FormatBillboardIndex(const std::vector<BillboardAssignment>& assigned);
// Writes the index beside its final name and renames it over; false on any I/O failure.
bool WriteBillboardIndex(const std::string& path, const std::vector<BillboardAssignment>& assigned);
// Reads the "BillboardMap" section's keys; empty when the text has none.
// Values that do not parse as integers are left out.
std::vector<std::pair<std::string, int32_t>> ParseBillboardIndex(const std::string& text);

} // namespace Vistra
