// The behaviour classes of this engine, registered by one explicit call at
// boot (a static library would drop objects that register themselves).
#include "Vistra/particles/parBehavior.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parRename.h"

namespace Vistra::Particles {

namespace {

template <class T> Behavior* Make()
{
  return new T();
}

// Each class under the name it answers, so the name is written once.
template <class T> void RegisterClass()
{
  T sample;
  Register(sample.GetClassName(), &Make<T>);
}

} // namespace

void RegisterBehaviors()
{
  RegisterClass<PlainEmitter>();
  RegisterClass<Rename>();
}

} // namespace Vistra::Particles
