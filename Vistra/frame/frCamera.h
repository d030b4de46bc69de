// The camera of a view: its transform (orientation rows, position in metres,
// uniform scale), its projection settings and the matrices built from them,
// and the conversions between world points (1/100 m) and screen pixels.
// A camera is a plain value; its owner guards it.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crVector.h"

namespace Vistra {

struct Transform
{
  Corvel::Vec3F right{1.0f, 0.0f, 0.0f};
  Corvel::Vec3F up{0.0f, 1.0f, 0.0f};
  Corvel::Vec3F forward{0.0f, 0.0f, 1.0f};
  Corvel::Vec3F position; // metres; a NaN x: not placed yet
  float fScale = 1.0f;

  // Looks from the eye at the target with the up direction; keeps the scale.
  void LookAt(const Corvel::Vec3F& target, const Corvel::Vec3F& eye, const Corvel::Vec3F& upHint);
};

class Camera
{
public:
  float m_fFovY = 1.287f;      // radians
  float m_fFovX = 1.5707964f;  // radians, 2 atan(tan(fovY / 2) aspect)
  float m_fAspect = 1.0f;      // width / height
  float m_fNearZ = 1.0f;       // metres
  float m_fFarZ = 2047.0f;     // metres
  float m_fOffsetX = 0.0f;     // added after projection, clip-space units
  float m_fOffsetY = 0.0f;
  Transform m_Transform;
  Corvel::Mat4F m_View, m_ViewRotation, m_Projection, m_ProjectionCopy;

  // The defaults (position NaN) and their matrices.
  void Init();
  // Rebuilds the matrices after any change of the fields above.
  void UpdateMatrices();
  // Sets the vertical field of view from a horizontal one at the camera's aspect.
  void SetHorizontalFov(float fFovX);

  // The world point on a screen of the size; false for a point behind or on
  // the camera plane (output untouched) or not in front of the near plane.
  bool GameToScreen(const Corvel::Point& pt, int32_t nWidth, int32_t nHeight, int32_t& nX, int32_t& nY) const;
  // The same as seen from another eye with this camera's heading and no roll.
  bool GameToScreenFrom(const Corvel::Point& eye, const Corvel::Point& pt, int32_t nWidth, int32_t nHeight,
                        int32_t& nX, int32_t& nY) const;
  // The point in metres under the pixel, halfway through the depth range.
  Corvel::Vec3F Unproject(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight) const;
  // The eye in world units.
  Corvel::Point GetEyePoint() const;

private:
  bool ProjectWith(const Corvel::Vec3F& p, const Corvel::Mat4F& view, int32_t nWidth, int32_t nHeight, int32_t& nX,
                   int32_t& nY) const;
  Corvel::ViewportF Viewport(int32_t nWidth, int32_t nHeight) const;
};

// A render coordinate in metres to world units: trunc(v x 100 + 0.1).
int32_t ToWorldUnits(float fMetres);
Corvel::Point ToWorldPoint(const Corvel::Vec3F& metres);

} // namespace Vistra
