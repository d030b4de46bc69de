// The behaviour classes of this engine, registered by one explicit call at
// boot (a static library would drop objects that register themselves).
#include "Vistra/particles/parBehavior.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parFacing.h"
#include "Vistra/particles/parForces.h"
#include "Vistra/particles/parGround.h"
#include "Vistra/particles/parRename.h"
#include "Vistra/particles/parShapes.h"
#include "Vistra/particles/parVisual.h"

namespace Vistra::Particles {

namespace {

// Fills the behaviour registry with a name and a factory for each class. RegisterBehaviors is the
// entry point: it registers the emitter and Rename itself and calls one helper per group, each of
// which goes through RegisterClass. The factory, Make, returns a new object that its caller then
// owns.
template <class T> Behavior* Make()
{
  return new T();
}

// Each class under the name it answers, so the name is written once.
template <class T> void RegisterClass()
{
  // GetClassName is virtual and needs an object, so a temporary one is built; each class must
  // therefore be default-constructible, as Make requires too. Rename, for one, is registered as
  // "Rename".
  T sample;
  Register(sample.GetClassName(), &Make<T>);
}

void RegisterShapes()
{
  RegisterClass<DisplacerCircle>();
  RegisterClass<DisplacerCircleRegular>();
  RegisterClass<DisplacerSphere>();
  RegisterClass<DisplacerLine>();
  RegisterClass<DisplacerPolyLine>();
}

void RegisterGround()
{
  RegisterClass<DisplacerTerrainBirth>();
  RegisterClass<DisplacerWaterBirth>();
  RegisterClass<DisplacerSurfaceBirth>();
  RegisterClass<DisplacerTerrain>();
  RegisterClass<DisplacerWater>();
  RegisterClass<DisplacerSurface>();
  RegisterClass<TerrainGradient>();
  RegisterClass<Emanate>();
}

void RegisterForces()
{
  RegisterClass<Gravity>();
  RegisterClass<RandomSpeed>();
  RegisterClass<RandomSpeedSpray>();
  RegisterClass<GravityWell>();
  RegisterClass<Friction>();
  RegisterClass<Tornado>();
  RegisterClass<Wind>();
}

void RegisterVisual()
{
  RegisterClass<Resize>();
  RegisterClass<Colorize>();
  RegisterClass<FadeInOut>();
  RegisterClass<Rotate>();
  RegisterClass<TexturePickFrame>();
  RegisterClass<TextureAnimate>();
}

void RegisterFacing()
{
  RegisterClass<FaceMovement>();
  RegisterClass<FacePoint>();
  RegisterClass<FaceTerrain>();
  RegisterClass<FaceDirection>();
  RegisterClass<FaceAlongConstDir>();
  RegisterClass<FaceAlongMovement>();
}

} // namespace

// The helpers above are local to this source, so a new behaviour class has to be added to one of
// them or here to be registered.
void RegisterBehaviors()
{
  RegisterClass<PlainEmitter>();
  RegisterClass<Rename>();
  RegisterShapes();
  RegisterGround();
  RegisterForces();
  RegisterVisual();
  RegisterFacing();
}

} // namespace Vistra::Particles
