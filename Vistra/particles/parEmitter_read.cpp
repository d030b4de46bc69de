// The keys of an emitter's description, read in their fixed order.
#include "Vistra/particles/parEmitter.h"

#include "Vistra/particles/parScript.h"

namespace Vistra::Particles {

// Fills the emitter from its script entry: the base class's keys first, then the emission keys,
// then those for look and timing. Values are stored nearly raw, with fixed scaling and a check of
// the shader name. Prepare must follow to clamp ranges, and ScaleTimes to turn the lifetimes from
// milliseconds into steps.
void PlainEmitter::ReadParams(const char* pSystem, int32_t nIndex)
{
  Behavior::ReadParams(pSystem, nIndex);
  ReadEmitterKeys(pSystem, nIndex);
  ReadLookKeys(pSystem, nIndex);
}

void PlainEmitter::ReadEmitterKeys(const char* pSystem, int32_t nIndex)
{
  Script::Key key{pSystem, nIndex};
  Script::ReadBool(key, "enabled", m_bEnabled);
  Script::ReadDynamicUnsigned(key, "max_live_count", m_MaxLiveCount);
  Script::ReadDynamic(key, "parts_per_sec", m_PartsPerSec);
  Script::ReadDynamic(key, "parts_per_meter", m_PartsPerMeter);
  Script::ReadInt(key, "lifetime_min", m_nLifetimeMin);
  Script::ReadInt(key, "lifetime_max", m_nLifetimeMax);
  // Written in thousandths, so 2500 is read as 2.5 metres per second; the sizes below use the same
  // scale.
  Script::ReadScaled(key, "velocity_min", 0.001f, m_fVelocityMin);
  Script::ReadScaled(key, "velocity_max", 0.001f, m_fVelocityMax);
  Script::ReadString(key, "texture", m_Settings.texture);
  Script::ReadString(key, "normalmap", m_Settings.normalMap);
  // Copied whether or not the key was read, so the -1 defaults for columns and rows do not survive
  // this method.
  Corvel::Point frames(0, 0, 0);
  Script::ReadPoint(key, "frames", frames);
  m_Settings.nFrameColumns = frames.x;
  m_Settings.nFrameRows = frames.y;
  // Read through an unsigned temporary that is stored only on success. Prepare later limits the
  // order to 0..10, so 25 ends as 10.
  uint32_t uOrder = uint32_t(m_Settings.nDrawingOrder);
  if (Script::ReadUInt(key, "drawing_order", uOrder))
    m_Settings.nDrawingOrder = int32_t(uOrder);
  // One key holds both ends, told apart by the field name.
  Script::ReadInt(key, "emit_fade", m_nFadeFrom, "from");
  Script::ReadInt(key, "emit_fade", m_nFadeTo, "to");
  Script::ReadInt(key, "presim_time", m_Settings.nPresimTime);
}

void PlainEmitter::ReadLookKeys(const char* pSystem, int32_t nIndex)
{
  Script::Key key{pSystem, nIndex};
  Script::ReadBool(key, "world_space", m_Settings.bWorldSpace);
  Script::ReadBool(key, "view_dependent_opacity", m_Settings.bViewDependentOpacity);
  Script::ReadBool(key, "game_time_animated", m_bGameTime);
  Script::ReadBool(key, "depth_write", m_Settings.bDepthWrite);
  uint32_t uValue = uint32_t(m_Settings.nSoftness);
  if (Script::ReadUInt(key, "softness", uValue))
    m_Settings.nSoftness = int32_t(uValue);
  uValue = uint32_t(m_Settings.nAlphaTest);
  if (Script::ReadUInt(key, "alpha_test", uValue))
    m_Settings.nAlphaTest = int32_t(uValue);
  Corvel::StrID shader;
  // A name outside the table gives -1 and leaves the earlier mode in place, so -1 never gets into
  // the settings.
  if (Script::ReadStrID(key, "shader", shader) && ShaderModeOf(shader.c_str()) >= 0)
    m_Settings.nShaderMode = ShaderModeOf(shader.c_str());
  Script::ReadDynamic(key, "position", m_Position);
  Script::ReadScaled(key, "size_min", 0.001f, m_fSizeMin);
  Script::ReadScaled(key, "size_max", 0.001f, m_fSizeMax);
  Script::ReadInt(key, "alpha", m_nAlphaFrom, "from");
  Script::ReadInt(key, "alpha", m_nAlphaTo, "to");
  int32_t nAngle = 0;
  // The script holds whole degrees while the fields are floats, hence the temporary and the store
  // only after a successful read.
  if (Script::ReadInt(key, "angle", nAngle, "from"))
    m_fAngleFrom = float(nAngle);
  if (Script::ReadInt(key, "angle", nAngle, "to"))
    m_fAngleTo = float(nAngle);
  Script::ReadInt(key, "simul_fps", m_Settings.nSimulFps);
  Script::ReadBool(key, "particles_scale_with_object", m_Settings.bScaleWithObject);
  Script::ReadBool(key, "filtering_nearest", m_Settings.bFilteringNearest);
  Script::ReadBool(key, "sort", m_Settings.bSort);
}

} // namespace Vistra::Particles
