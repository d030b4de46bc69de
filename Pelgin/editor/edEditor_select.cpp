// Choosing the current brush from EditorState.BrushType and filling the
// status texts and icons that the editor's panel shows.
#include <cstdio>
#include <string>

#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edScatterBrush.h"
#include "Pelgin/editor/edPlaceSingle.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/terrain/terTextures.h"

namespace EDIT {

namespace {

namespace C = Pelgin::Var::const_;

// Maps a brush type value to a brush slot and to the status texts and icons that go with it.
// SelectBrush finds the first table row whose value equals BrushType, makes that slot's brush
// current, lets RowStatus fill the status fields from the row and the settings, and publishes the
// state. It works on the values already held in m_pState, so these must be read from the variables
// beforehand. GetBrushForType uses the same table without changing the selection.
enum class Status3 { Keep, Size, SizeStrength, SizeChangeStrength, SizeDensity };

// One row per brush type value, tested in this order; the first equal value wins.
struct BrushRow
{
  // A pointer, so the constant is read at each lookup rather than when the table is built.
  const Pelgin::LuaInt* pType;
  BrushSlot eSlot;
  int32_t nEnrich;      // -1: not the placement brush
  const char* pIcon;    // file in the status folder; null keeps the icon
  const char* pText;    // null keeps the text
  Status3 eText3;
};

const BrushRow s_Rows[] = {
    {&C::ebtTerrainType, kTerrainType, -1, nullptr, nullptr, Status3::Size},
    {&C::ebtTerrainSetHeight, kSetHeight, -1, "set height.tga", "Height", Status3::SizeStrength},
    {&C::ebtTerrainChangeHeight, kChangeHeight, -1, nullptr, "Height change", Status3::SizeChangeStrength},
    {&C::ebtTerrainSmoothHeight, kSmoothHeight, -1, "smooth terrain.tga", "Smooth", Status3::SizeStrength},
    {&C::ebtAddWater, kAddWater, -1, "add water.tga", "Add water", Status3::Keep},
    {&C::ebtSelectPrefab, kSelectPrefab, -1, nullptr, "Select prefab", Status3::Keep},
    {&C::ebtRemoveWater, kRemoveWater, -1, "remove water.tga", "Remove water", Status3::Keep},
    {&C::ebtObjects, kSelectObjects, -1, "select objects.tga", "Select objects", Status3::Keep},
    {&C::ebtDeleteObjects, kDeleteObjects, -1, "delete objects.tga", nullptr, Status3::Size},
    {&C::ebtPlaceObjects, kPlaceObjects, 0, "place objects.tga", nullptr, Status3::SizeDensity},
    {&C::ebtEnrichTerrain, kPlaceObjects, 1, "place objects.tga", "Enrich Terrain", Status3::SizeDensity},
    {&C::ebtPlaceSingleObject, kPlaceSingleObject, -1, "place single object.tga", nullptr, Status3::Keep},
    {&C::ebtGizmoMove, kGizmoMove, -1, "place single object.tga", "Move Gizmo", Status3::Keep},
    {&C::ebtGizmoScale, kGizmoScale, -1, "place single object.tga", "Scale Gizmo", Status3::Keep},
    {&C::ebtGizmoRotate, kGizmoRotate, -1, "place single object.tga", "Rotate Gizmo", Status3::Keep},
    {&C::ebtVertexPushHeight, kVertexPush, -1, "set height.tga", "Vertex Push", Status3::SizeStrength},
    {&C::ebtTerrainMakePath, kMakePath, -1, "set height.tga", "Make Path Tool", Status3::Size},
    {&C::ebtTerrainRamp, kTerrainRamp, -1, "ramp.tga", "Ramp Tool", Status3::Size},
    {&C::ebtPassability, kPassability, -1, "passability.tga", "Passability", Status3::Keep},
    {&C::ebtNull, kNullBrush, -1, nullptr, "Null Brush", Status3::Keep},
    {&C::ebtCombine, kCombineBrush, -1, nullptr, "Combine Brush", Status3::Keep},
};

const BrushRow* FindRow(int32_t nType)
{
  for (const BrushRow& row : s_Rows)
    if (int32_t(*row.pType) == nType)
      return &row;
  return nullptr;
}

std::string Format(const char* pFormat, int32_t a, int32_t b = 0, int32_t c = 0)
  __attribute__((format(printf, 1, 0)));
std::string Format(const char* pFormat, int32_t a, int32_t b, int32_t c)
{
  // The longest line used here has 38 fixed characters and three numbers of at most 11, 71 in all,
  // so it fits; snprintf would cut anything longer.
  char text[128];
  std::snprintf(text, sizeof text, pFormat, a, b, c);
  return text;
}

std::string StatusLine3(Status3 e, const EditorState& s)
{
  switch (e) {
  case Status3::Size: return Format("Brush Size %d", s.BrushSize);
  case Status3::SizeStrength: return Format("Brush Size %d; Strength %d", s.BrushSize, s.BrushStrength);
  case Status3::SizeChangeStrength:
    return Format("Brush Size %d; Height change %d; Strength %d", s.BrushSize, s.BrushHeightChange,
                  s.BrushStrength);
  case Status3::SizeDensity: return Format("Brush Size %d; Density %d", s.BrushSize, s.BrushObjectsDensity);
  case Status3::Keep: break;
  }
  // Keep yields an empty string, and RowStatus assigns it, so the third line ends up blank.
  return std::string();
}

// A type outside the table shows no name and no icon.
void TypeStatus(int32_t nType, std::string& text, std::string& icon)
{
  // Negative values skip the lookup and, like a type without a texture, blank both strings.
  const Pelgin::TerrainTextureDef* pDef = nType >= 0 ? Pelgin::GetTerrainTexture(nType) : nullptr;
  text = pDef ? "Terrain: " + pDef->m_Name : std::string();
  icon = pDef ? pDef->m_EditorIcon : std::string();
}

void RowStatus(const BrushRow& row, EditorState& s)
{
  std::string folder = kStatusFolder;
  // The row's fixed icon and text go in first; the switch below may then replace them for slots
  // whose status depends on the settings.
  if (row.pIcon)
    s.StatusIcon2 = folder + row.pIcon;
  if (row.pText)
    s.StatusText2 = row.pText;
  s.StatusText3 = StatusLine3(row.eText3, s);
  switch (row.eSlot) {
  case kTerrainType:
    TypeStatus(s.BrushVerticalTerrainType, s.StatusText2, s.StatusIcon2);
    TypeStatus(s.BrushHorizontalTerrainType, s.StatusText1, s.StatusIcon1);
    break;
  case kChangeHeight:
    s.StatusIcon2 = folder + (s.BrushHeightChange >= 0 ? "change height up.tga" : "change height down.tga");
    break;
  case kDeleteObjects:
    // A class list of 40 characters shows its first 35 and "..."; one of exactly 35 is shown
    // whole.
    s.StatusText2 = "Delete [" +
                    (s.ObjClassList.size() > 35 ? s.ObjClassList.substr(0, 35) + "..." : s.ObjClassList) + "]";
    break;
  case kPlaceObjects:
    // The enrich row shares this slot and keeps its own text.
    if (row.nEnrich == 0)
      s.StatusText2 = "Place [" + s.ObjClassList + "]";
    break;
  case kPlaceSingleObject:
    // The row has no text and SelectBrush does not clear this field, so an earlier text stays and
    // this name is used only when there is none.
    if (s.StatusText2.empty())
      s.StatusText2 = "Place Single Object";
    break;
  default: break;
  }
}

} // namespace

void Editor::SelectBrush()
{
  EnsureBrushes();
  if (!m_bBrushesReady)
    return;
  // The objects at the cursor go first, whichever brush comes next; choosing the single-object
  // brush makes them anew below.
  PlaceSingleObjectBrush* pPlace = GetPlaceSingleBrush();
  if (pPlace)
    pPlace->DeleteCursorObjects();
  EditorState& s = *m_pState;
  s.StatusIcon1.clear();
  s.StatusText1.clear();
  s.StatusText3.clear();
  if (const BrushRow* pRow = FindRow(s.BrushType)) {
    m_pBrush = m_Brushes[pRow->eSlot];
    // One scatter brush serves two rows, so its mode has to be set again at each selection.
    if (auto* pScatter = dynamic_cast<PlaceObjectsBrush*>(m_pBrush.Get()); pScatter && pRow->nEnrich >= 0)
      pScatter->SetEnrich(pRow->nEnrich == 1);
    if (pRow->eSlot == kPlaceSingleObject && pPlace) {
      pPlace->MoveCursorObjects(m_Cursor);
      pPlace->MakeCursorObjects();
    }
    RowStatus(*pRow, s);
  } else {
    // An unknown type falls back to selecting objects; StatusText2 and StatusIcon2 stay as they
    // were.
    m_pBrush = m_Brushes[kSelectObjects];
  }
  s.PublishVars();
}

// Looks a type up without selecting it. nEnrich is written only for the two placement rows, so the
// caller sets a default first; an unknown type returns the current brush.
BrushPtr Editor::GetBrushForType(int32_t nType, int32_t& nEnrich) const
{
  const BrushRow* pRow = FindRow(nType);
  if (!pRow)
    return m_pBrush;
  if (pRow->nEnrich >= 0)
    nEnrich = pRow->nEnrich;
  return m_Brushes[pRow->eSlot];
}

} // namespace EDIT
