// Reading and publishing the "EditorState." variables.
#include "Pelgin/editor/edEditorState.h"

#include "Pelgin/luaVars/luaVarsEditorState.h"

namespace EDIT {

namespace V = Pelgin::Var::EditorState;

namespace {

// Moves the editor settings between the script variables and an EditorState. ReadVars takes a
// snapshot that the brushes and the status code can work on, and PublishVars pushes fields back.
// String variables are read through a helper that turns a null pointer into an empty string, so
// the fields and the comparison in ClassListsChanged need no null case.
std::string Text(const Pelgin::LuaStr& var)
{
  auto p = var.Get();
  return p ? *p : std::string();
}

} // namespace

void EditorState::ReadVars()
{
  Active = V::Active != 0;
  Mode = V::Mode;
  BrushSize = V::BrushSize;
  BrushType = V::BrushType;
  // Both radii are derived here, not read from variables; integer division drops the fraction, so
  // a BrushSize of 25 gives 12 inside and 25 outside.
  InnerRadius = BrushSize / 2;
  OuterRadius = BrushSize;
  BrushPattern = V::BrushPattern;
  BrushHorizontalTerrainType = V::BrushHorizontalTerrainType;
  BrushVerticalTerrainType = V::BrushVerticalTerrainType;
  BrushSecHorizontalTerrainType = V::BrushSecHorizontalTerrainType;
  BrushSecVerticalTerrainType = V::BrushSecVerticalTerrainType;
  BrushStrength = V::BrushStrength;
  BrushHeightChange = V::BrushHeightChange;
  BrushObjectsDensity = V::BrushObjectsDensity;
  ObjClassList = Text(V::ObjClassList);
  ObjIgnoreClassList = Text(V::ObjIgnoreClassList);
  StatusText1 = Text(V::StatusText1);
  StatusText2 = Text(V::StatusText2);
  StatusText3 = Text(V::StatusText3);
  StatusIcon1 = Text(V::StatusIcon1);
  StatusIcon2 = Text(V::StatusIcon2);
}

void EditorState::PublishVars() const
{
  // LuaInt::Set marks and notifies only when the value differs.
  V::Active.Set(Active ? 1 : 0);
  V::Mode.Set(Mode);
  V::BrushType.Set(BrushType);
  V::BrushSize.Set(BrushSize);
  V::BrushPattern.Set(BrushPattern);
  V::BrushHorizontalTerrainType.Set(BrushHorizontalTerrainType);
  V::BrushVerticalTerrainType.Set(BrushVerticalTerrainType);
  V::BrushStrength.Set(BrushStrength);
  V::BrushHeightChange.Set(BrushHeightChange);
  V::BrushObjectsDensity.Set(BrushObjectsDensity);
  V::ObjClassList.SetValue(ObjClassList);
  V::ObjIgnoreClassList.SetValue(ObjIgnoreClassList);
  V::StatusText1.SetValue(StatusText1);
  V::StatusText2.SetValue(StatusText2);
  V::StatusText3.SetValue(StatusText3);
  V::StatusIcon1.SetValue(StatusIcon1);
  V::StatusIcon2.SetValue(StatusIcon2);
}

bool EditorState::ClassListsChanged() const
{
  // The held lists are compared with the live variables, so ask before ReadVars, after which both
  // sides are equal.
  return ObjClassList != Text(V::ObjClassList) || ObjIgnoreClassList != Text(V::ObjIgnoreClassList);
}

} // namespace EDIT
