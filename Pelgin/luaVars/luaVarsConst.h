// Tuning constants, family "const." (camera controller, file-change
// notification, game time, passability, placement and roads, map editor).
// One table, in declaration order: kind, name after the prefix, default,
// change callback. Engine code reads Pelgin::Var::const_::<name> directly.
#pragma once

#include "Pelgin/luaVars/luaVarsDecl.h"

// Supplies the "const." variables from a single table, which is expanded here into extern
// declarations and in luaVarsConst.cpp into definitions and an address list. A new row therefore
// reaches all three at once, and renaming a row changes both the C++ name and the script name.
// Despite the prefix the values are not constant: SetVar can change them, and no row has a
// callback, so a change shows only where code reads the variable again. Comments between rows must
// use the block form, because a line comment would run on through the backslashes and swallow the
// rows below it.
#define PELGIN_VARS_CONST(X) \
  /* File-system change notification */ \
  X(Int, FSChangeNotifyTimeMs, 2000, nullptr) \
  /* Camera controller */ \
  X(Float, CameraControllerStateUpdateTime, 500.0f, nullptr) \
  X(Int, EditorCameraBorder, 10, nullptr) \
  X(Int, GameCameraBorder, 150, nullptr) \
  X(Int, CameraVerticalOffset, 1800, nullptr) \
  X(Int, CameraHorizontalOffset, 3500, nullptr) \
  X(Int, CameraStartUpPitch, 12, nullptr) \
  X(Int, CameraDistModAtMaxPitch, 100, nullptr) \
  X(Int, CameraDistModAtMinPitch, 40, nullptr) \
  X(Int, CameraMaxPitch, 60, nullptr) \
  X(Int, CameraMinPitch, -15, nullptr) \
  X(Int, CameraCharSpeedTreshold, 1000, nullptr) \
  X(Int, CameraMinLookAtDist, 10, nullptr) \
  X(Int, CameraMinObstacleDist, 0, nullptr) \
  X(Int, CameraMinTerrainDist, 30, nullptr) \
  X(Int, CameraResetPitchSpeed, 6, nullptr) \
  X(Int, CameraResetTriggerTime, 1000, nullptr) \
  X(Bool, CameraControlInvertRotation, false, nullptr) \
  X(Bool, CameraControlInvertLook, false, nullptr) \
  X(Int, CameraControlRotationSpeed, 240, nullptr) \
  X(Int, CameraControlMouseSensitivityX, 1300, nullptr) \
  X(Int, CameraControlMouseSensitivityY, 1300, nullptr) \
  X(Int, CameraControlPitchTreshold, 25000, nullptr) \
  X(Int, CameraDefaultCharacterDistanceX, 300, nullptr) \
  X(Int, CameraDefaultCharacterDistanceY, 200, nullptr) \
  /* Shader statistics and fog ranges */ \
  X(Float, FogDistanceRange, 500.0f, nullptr) \
  X(Float, FogDensityRange, 0.3f, nullptr) \
  /* Fade culling */ \
  X(Int, FadeCullRadius, 90, nullptr) \
  /* Game time */ \
  X(Int, MaxGameTimeDelta, 1000, nullptr) \
  X(Int, DefaultTimeFactor, 1000, nullptr) \
  X(Int, MinTimeFactor, 100, nullptr) \
  X(Int, MaxTimeFactor, 100000, nullptr) \
  /* Object surfaces and collision */ \
  X(Int, ObjSurfaceCache, 1, nullptr) \
  X(Int, WalkableMaxRadius, 3000, nullptr) \
  X(Int, BridgeHeightTreshold, 100, nullptr) \
  X(Int, CameraDebugCollision, 0, nullptr) \
  /* Passability and terrain slopes */ \
  X(Int, ApplyTypeMaxSlope, 30, nullptr) \
  X(Int, MaxPassableTerrainSlope, 0, nullptr) \
  X(Int, MaxPassableWaterDepth, 0, nullptr) \
  X(Int, MaxPassableHeightDiff, 60, nullptr) \
  /* Map editor: brush types */ \
  X(Int, ebtTerrainType, 0, nullptr) \
  X(Int, ebtRoadType, 0, nullptr) \
  X(Int, ebtTerrainSetHeight, 0, nullptr) \
  X(Int, ebtTerrainChangeHeight, 0, nullptr) \
  X(Int, ebtTerrainSmoothHeight, 0, nullptr) \
  X(Int, ebtAddWater, 0, nullptr) \
  X(Int, ebtRemoveWater, 0, nullptr) \
  X(Int, ebtObjects, 0, nullptr) \
  X(Int, ebtDeleteObjects, 0, nullptr) \
  X(Int, ebtPlaceObjects, 0, nullptr) \
  X(Int, ebtPlaceSingleObject, 0, nullptr) \
  X(Int, ebtGizmoMove, 0, nullptr) \
  X(Int, ebtGizmoScale, 0, nullptr) \
  X(Int, ebtGizmoRotate, 0, nullptr) \
  X(Int, ebtSelectPrefab, 0, nullptr) \
  X(Int, ebtEnrichTerrain, 0, nullptr) \
  X(Int, ebtVertexPushHeight, 0, nullptr) \
  X(Int, ebtTerrainMakePath, 0, nullptr) \
  X(Int, ebtTerrainRamp, 0, nullptr) \
  X(Int, ebtPassability, 0, nullptr) \
  X(Int, ebtNull, 0, nullptr) \
  X(Int, ebtCombine, 0, nullptr) \
  /* Map editor: gizmo geometry and colours */ \
  X(Int, SphereColor, 0x00C0C0C0, nullptr) \
  X(Float, RenderGizmoScreenDist, 20.0f, nullptr) \
  X(Float, AxisCylinderRadius, 0.1f, nullptr) \
  X(Float, AxisCylinderHeight, 4.0f, nullptr) \
  X(Int, AxisCylinderSlices, 10, nullptr) \
  X(Float, AxisConusRadius, 0.45f, nullptr) \
  X(Float, AxisConusHeight, 1.0f, nullptr) \
  X(Int, AxisConusSlices, 10, nullptr) \
  X(Float, PlaneLineRadius, 0.05f, nullptr) \
  X(Float, PlaneLineHeight, 1.0f, nullptr) \
  X(Int, PlaneLineSlices, 10, nullptr) \
  X(Int, XAxisColor, int32_t(0xFFC00000U), nullptr) \
  X(Int, YAxisColor, int32_t(0xFF00C000U), nullptr) \
  X(Int, ZAxisColor, int32_t(0xFF0000BFU), nullptr) \
  X(Int, XAxisColorSelected, int32_t(0xFFFF0000U), nullptr) \
  X(Int, YAxisColorSelected, int32_t(0xFF00FF00U), nullptr) \
  X(Int, ZAxisColorSelected, int32_t(0xFF0000FFU), nullptr) \
  X(Int, PlaneColor, int32_t(0xC8FFFF00U), nullptr) \
  X(Int, WorldDirections, 8, nullptr) \
  X(Int, AxisSlices, 10, nullptr) \
  X(Float, AxisRadius, 0.1f, nullptr) \
  X(Float, AxisLength, 2.0f, nullptr) \
  X(Int, TorusRings, 10, nullptr) \
  X(Int, TorusSlices, 10, nullptr) \
  X(Float, TorusRadius1, 5.0f, nullptr) \
  X(Float, TorusRadius2, 0.3f, nullptr) \
  X(Float, TangentLength, 2.0f, nullptr) \
  X(Int, TangentColor, int32_t(0xFFFFFF00U), nullptr) \
  X(Int, TangentSlices, 3, nullptr) \
  X(Float, TangentRadius, 0.1f, nullptr) \
  X(Float, TangentConusHeight, 0.5f, nullptr) \
  X(Float, TangentConusRadius, 0.225f, nullptr) \
  X(Int, SphereRings, 30, nullptr) \
  X(Int, SphereSlices, 20, nullptr) \
  X(Float, BigTorusRadius, 3.0f, nullptr) \
  X(Float, BigTorusRadius2, 0.3f, nullptr) \
  X(Int, BigTorusRings, 15, nullptr) \
  X(Int, BigTorusSlices, 15, nullptr) \
  X(Int, BigTorusColor, int32_t(0xFFC0C000U), nullptr) \
  X(Int, BigTorusColorSelected, int32_t(0xFFFFFF00U), nullptr) \
  X(Int, MaxScale, 200, nullptr) \
  X(Float, MaxSingleScale, 3.0f, nullptr) \
  X(Float, PyramidSize, 1.5f, nullptr) \
  X(Float, PyramidSideRadius, 0.1f, nullptr) \
  X(Int, PyramidSideSlices, 10, nullptr) \
  X(Int, PyramidColor, int32_t(0xFF00C0C0U), nullptr) \
  X(Int, SelectedSideColor, int32_t(0xC8FFFF00U), nullptr) \
  /* Map editor: placement filters, snapping and status */ \
  X(Float, VerticalTextureZThreshold, 0.0f, nullptr) \
  /* Building placement and roads */ \
  X(Int, PlaceMaxHeightDiversion, 300, nullptr) \
  X(Int, PlaceBlurRadius, 4, nullptr) \
  X(Int, PlaceNeightboursTiles, 4, nullptr) \
  X(Int, PlaceBlockedTolerance, 250, nullptr) \
  X(Int, PlaceBlockedToleranceEntrnaces, 100, nullptr) \
  X(Int, RoadBlurRadius, 6, nullptr) \
  X(Int, RoadSmoothStep, 1500, nullptr) \
  X(Int, RoadMaxSlopeAngle, 1800, nullptr) \
  X(Int, RoadMaxTiltAngle, 1200, nullptr) \
  X(Int, TerrainTypeCheckTolerance, 50, nullptr) \
  X(Int, UnitsPlaceBorder, 250, nullptr) \
  X(Int, RoadWidth, 400, nullptr) \
  X(Int, EdgeSnapDistance, 200, nullptr) \
  X(Int, PlaceBorder, 0, nullptr) \
  X(Int, PlaceToleranceZ, 50, nullptr) \
  X(Int, PlacePlatformToleranceZ, 300, nullptr)

namespace Pelgin::Var::const_ {
// Only kind and name are used here: X(Int, RoadWidth, 400, nullptr) becomes extern
// ::Pelgin::LuaInt RoadWidth; while the default and callback are dropped until the definition. The
// namespace is const_ because const is a keyword; scripts still see "const.RoadWidth". Colours
// with the top bit set are cast because LuaInt holds an int32_t: 0xFFC00000U keeps its bits but
// reads as -4194304, so convert to unsigned before shifting channels out. The variables are built
// by constructors during static initialisation, so a global initialiser in another translation
// unit may run first and must not count on finding the defaults.
PELGIN_VARS_CONST(PELGIN_VAR_EXTERN)
} // namespace Pelgin::Var::const_

namespace Pelgin::Var {
// The extern matters: a const object at namespace scope is otherwise private to its file, and the
// catalogue could not take its address. Its definition points to a table that is itself private to
// luaVarsConst.cpp, so this object is the way to reach the list from elsewhere. The list follows
// the row order above, unlike LuaVar::ForEach, which goes by name, and its count comes from
// std::size, so added rows need no number changed. The pointers in the list are const but the
// variables behind them are not, so code walking the family can still modify them.
extern const VarFamily g_VarsConst;
} // namespace Pelgin::Var
