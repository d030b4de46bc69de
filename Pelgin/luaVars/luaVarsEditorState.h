// State of the map editor mirrored for scripts, family "EditorState.".
// One table, in declaration order: kind, name after the prefix, default,
// change callback. Engine code reads Pelgin::Var::EditorState::<name> directly.
#pragma once

#include "Pelgin/luaVars/luaVarsDecl.h"

#define PELGIN_VARS_EDITOR_STATE(X) \
  /* Map editor: brush state */ \
  X(Float, BrushStrengthMultiplier, 0.0f, nullptr) \
  X(Float, PassabilityThreshold, 0.0f, nullptr) \
  X(Int, HeightOperationClearsForcedPassability, 0, nullptr) \
  X(Int, BrushOperationExecuted, 0, nullptr) \
  /* Map editor: placement filters, snapping and status */ \
  X(Int, Active, 0, nullptr) \
  X(Int, Mode, 0, nullptr) \
  X(Int, BrushType, 0, nullptr) \
  X(Int, BrushSize, 0, nullptr) \
  X(Int, BrushPattern, 0, nullptr) \
  X(Int, BrushHorizontalTerrainType, 0, nullptr) \
  X(Int, BrushSecHorizontalTerrainType, 0, nullptr) \
  X(Int, BrushVerticalTerrainType, 0, nullptr) \
  X(Int, BrushSecVerticalTerrainType, 0, nullptr) \
  X(Int, BrushStrength, 0, nullptr) \
  X(Int, BrushHeightChange, 0, nullptr) \
  X(Int, BrushObjectsDensity, 0, nullptr) \
  X(Str, ObjClassList, "", nullptr) \
  X(Str, ObjIgnoreClassList, "", nullptr) \
  X(Str, StatusText1, "", nullptr) \
  X(Str, StatusText2, "", nullptr) \
  X(Str, StatusText3, "", nullptr) \
  X(Str, StatusIcon1, "", nullptr) \
  X(Str, StatusIcon2, "", nullptr)

namespace Pelgin::Var::EditorState {
PELGIN_VARS_EDITOR_STATE(PELGIN_VAR_EXTERN)
} // namespace Pelgin::Var::EditorState

namespace Pelgin::Var {
extern const VarFamily g_VarsEditorState;
} // namespace Pelgin::Var
