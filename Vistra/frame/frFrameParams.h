// The per-frame step that turns a view's scene parameters into the standard
// shader parameters of the frame being built: fog, shadow range, colours,
// grading, bloom, ambient occlusion, sun and wind, the frame's clear colour
// and the camera's far plane; it also asks for the view's colour look-up
// texture when its time has come. Runs on the build thread with the scene
// parameter set locked for the whole step.
#pragma once

#include <cstdint>

namespace Pelgin {
class SceneParams;
}

namespace Vistra {

class Camera;
struct StandardParams;

// Takes a look-up texture request by name (see LutTextures).
class ILutRequester
{
public:
  virtual ~ILutRequester() = default;
  virtual void RequestLutTexture(const char* pName) = 0;
};

// What the step reads besides the scene parameters and the variables.
struct FrameParamInputs
{
  int32_t nTime = 0;            // game ms the scene parameters are read at
  int32_t nRealTime = 0;        // the game clock's real time, ms
  int32_t nClockGameTime = 0;   // the game clock's game time, ms (wind)
  float fHorizonWater = 0.0f;   // horizon water height, metres
  int32_t nMapWidth = 0;        // the current realm's object map, world units
  int32_t nMapHeight = 0;
  bool bShadowmap = true;       // the render side's copy of vistra.Shadowmap
  float fOffsetX = 0.0f;        // the active camera's projection offset
  float fOffsetY = 0.0f;
  Camera* pCamera = nullptr;    // gets the far plane; may be null
  ILutRequester* pLut = nullptr;
};

// The engine fields the step sets.
struct FrameParamResults
{
  float fShadowRange = 0.0f;   // metres; -10000000 without shadows
  float fShadowRangeSq = 0.0f; // -1e14 without shadows
  uint32_t uClearColor = 0;    // ARGB, alpha from the scene bloom
};

void SetupFrameParams(Pelgin::SceneParams& sp, StandardParams& params, const FrameParamInputs& in,
                      FrameParamResults& out);

} // namespace Vistra
