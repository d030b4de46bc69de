// The camera of a view: its transform (orientation rows, position in metres,
// uniform scale), its projection settings and the matrices built from them,
// and the conversions between world points (1/100 m) and screen pixels.
// A camera is a plain value; its owner guards it.
#pragma once

#include <cstdint>

#include "Corvel/core/crError.h"
#include "Corvel/core/crPoint.h"
#include "Corvel/core/crVector.h"

namespace Corvel {
struct Box;
class IPersistStream;
} // namespace Corvel

namespace Vistra {

// A 3x3 orientation: three rows.
struct Orientation3
{
  float m[3][3] = {};
};

struct Transform
{
  Corvel::Vec3F right{1.0f, 0.0f, 0.0f};
  Corvel::Vec3F up{0.0f, 1.0f, 0.0f};
  Corvel::Vec3F forward{0.0f, 0.0f, 1.0f};
  Corvel::Vec3F position; // metres; a NaN x: not placed yet
  float fScale = 1.0f;

  // Looks from the eye at the target with the up direction; keeps the scale.
  void LookAt(const Corvel::Vec3F& target, const Corvel::Vec3F& eye, const Corvel::Vec3F& upHint);
  // Rows right, up, forward (times the scale unless it is exactly 1 or
  // bSkipScale), then the position.
  Corvel::Mat4F ToMatrix(bool bSkipScale = false) const;
  // Takes the scale out of the rows: the first row's length, computed in
  // double; rows within 0.00001 of unit length are copied as they are.
  void FromMatrix(const Corvel::Mat4F& m);
  static Orientation3 GetOrientation(const Corvel::Mat4F& m);
  static Corvel::Mat4F OrientationToMatrix(const Orientation3& o);
  // The rows, the position, then the scale; stops at the first group whose
  // first value fails and returns that error.
  Corvel::ErrorCategory Persist(Corvel::IPersistStream* pStream);
};

// Width and height of the render targets the aspect is fitted to: target 0
// (the back buffer) and the scene target.
struct AspectTargets
{
  int32_t nBackWidth = 0, nBackHeight = 0;
  int32_t nSceneWidth = 0, nSceneHeight = 0;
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
  // Fits the aspect (and fovX) to a viewport box in pixels; an empty box
  // takes the back buffer's proportion. The matrices are left alone.
  void UpdateAspect(const Corvel::Box& viewport, const AspectTargets& targets);
  // The same with the sizes of the current render device's targets as the
  // render thread last set them up (any thread).
  void UpdateAspect(const Corvel::Box& viewport);

  // The world point on a screen of the size; false for a point behind or on
  // the camera plane (output untouched) or not in front of the near plane.
  bool GameToScreen(const Corvel::Point& pt, int32_t nWidth, int32_t nHeight, int32_t& nX, int32_t& nY) const;
  // The same on the main window's client area (0 x 0 without a window).
  bool GameToScreen(const Corvel::Point& pt, int32_t& nX, int32_t& nY) const;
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
