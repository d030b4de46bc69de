// The editor's copy of the "EditorState." variables: scripts write settings,
// the editor writes status texts and icons back.
#pragma once

#include <cstdint>
#include <string>

namespace EDIT {

struct EditorState
{
  bool Active = false;
  int32_t Mode = 0;  // 0: brushes take the mouse
  int32_t BrushSize = 0;
  int32_t BrushType = 0;
  int32_t LockedCollection = 0;
  int32_t InnerRadius = 0;  // BrushSize / 2
  int32_t BrushPattern = 1;
  int32_t BrushHorizontalTerrainType = 0;
  int32_t BrushVerticalTerrainType = 0;
  int32_t BrushSecHorizontalTerrainType = 0;
  int32_t BrushSecVerticalTerrainType = 0;
  int32_t OuterRadius = 0;  // BrushSize
  int32_t BrushStrength = 0;
  int32_t BrushHeightChange = 0;
  int32_t BrushObjectsDensity = 0;
  std::string ObjClassList, ObjIgnoreClassList;
  std::string StatusText1, StatusText2, StatusText3;
  std::string StatusIcon1, StatusIcon2;

  // Copies every variable in; LockedCollection is kept.
  void ReadVars();
  // Writes back the numbers that differ, then the seven strings.
  void PublishVars() const;
  bool ClassListsChanged() const;
};

} // namespace EDIT
