// The renderer's view of meshes and animations, as far as animations need
// it: both carry a type tag, and an animation plays on meshes of its type.
// Shared by reference; loaded once, then only read.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crRefCounted.h"

namespace Vistra {

constexpr int32_t kGrannyResourceType = 50;  // meshes and animations of model files

struct MeshMaterialSet;

class IMesh : public virtual Corvel::IRefCounted
{
public:
  virtual int32_t GetType() const = 0;
  // The instance count the mesh was loaded for.
  virtual int32_t GetInstanceCount() const { return 1; }
  virtual int32_t GetVertexCount() const { return 0; }
  virtual int32_t GetTriangleCount() const { return 0; }
  // Fills the shader kind and key word of the set's entries the mesh uses;
  // false when the mesh does not set materials up.
  virtual bool SetupMaterials(MeshMaterialSet& /*set*/) { return false; }
  // True without a skeleton: such meshes never play animations.
  virtual bool IsStatic() const { return true; }
  // Links the depth-only companion (not counted as a reference).
  virtual void SetDepthMesh(IMesh* /*pDepth*/) {}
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
