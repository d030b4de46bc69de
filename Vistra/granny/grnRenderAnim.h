// The renderer's view of meshes and animations, as far as animations need
// it: both carry a type tag, and an animation plays on meshes of its type.
// Shared by reference; loaded once, then only read.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crRefCounted.h"

namespace Vistra {

constexpr int32_t kGrannyResourceType = 50;  // meshes and animations of model files

class IMesh : public virtual Corvel::IRefCounted
{
public:
  virtual int32_t GetType() const = 0;
};

class IRenderAnim : public virtual Corvel::IRefCounted
{
public:
  // Displacement of the animated object from t to t + dt (ms), in world units.
  virtual void GetRootMotion(Corvel::Point& out, int32_t nTime, int32_t nDelta) const = 0;
  virtual int32_t GetType() const = 0;
  // True when the mesh is of this animation's type.
  virtual bool IsCompatible(const IMesh* pMesh) const = 0;
};

} // namespace Vistra
