// The sound system's construction, its library and the loading of the sound
// description: settings, types with their channel ranges, entities.
#include "Corvel/snd/sndSystem.h"

#include <algorithm>
#include <new>

#include "Corvel/core/crChannels.h"
#include "Corvel/snd/sndNullLib.h"
#include "Corvel/snd/sndScript.h"

namespace Corvel {

// Builds the tables of sound types and entities from the description script and ties them to a
// library. Construction loads the description first, since AttachLibrary passes the channel limit
// read there to Init and then applies the rolloff and compressor settings. Types take consecutive
// channel ranges in script order, with m_anChannelType leading back from channel to type. Reload
// empties and refills the same tables while the library stays attached.
CSoundSystem::CSoundSystem()
{
  std::fill(std::begin(m_anChannelType), std::end(m_anChannelType), -1);
  LoadDescription();
}

CSoundSystem::~CSoundSystem() = default;

void CSoundSystem::AttachLibrary(ISoundLib* pLib, const uint32_t* pDriverData, bool bRecording, int32_t nSpeakerMode)
{
  m_pLib.reset(pLib);
  // The system owns pLib from here on; when Init fails, the reset below deletes it. If the silent
  // library fails as well, m_pLib stays null, which is why its users here test it.
  if (!m_pLib || !m_pLib->Init(m_uMaxChannels, pDriverData, bRecording, nSpeakerMode)) {
    m_pLib.reset(CreateNullSoundLib());
    if (m_pLib && !m_pLib->Init(m_uMaxChannels, pDriverData, bRecording, nSpeakerMode))
      m_pLib.reset();
  }
  if (!m_pLib)
    return;
  m_pLib->Setup();
  ApplyLibrarySettings();
}

void CSoundSystem::ApplyLibrarySettings()
{
  if (!m_pLib)
    return;
  m_pLib->Set3DSettings(m_fRolloff);
  m_pLib->SetCompressorParams(m_afCompressor);
}

void CSoundSystem::LoadDescription()
{
  ISoundScript* pScript = GetSoundScript();
  SoundSettings settings;
  if (pScript) {
    pScript->Run(kScriptPath);
    settings = pScript->ReadSettings();
  }
  // Without a script the default settings apply and the tables below are still emptied.
  m_bEnabled = settings.bEnable;
  // A configured 200 becomes 128 and a negative count becomes 0.
  m_uMaxChannels = uint32_t(std::clamp<int32_t>(settings.nMaxChannels, 0, kMaxChannels));
  if (settings.nMaxChannels > int32_t(kMaxChannels))
    CR_PRINT(g_chDebug, "[SND] sound.config.max_channels %d cut to %u", settings.nMaxChannels, kMaxChannels);
  m_fRolloff = settings.fRolloff;
  std::copy(std::begin(settings.afCompressor), std::end(settings.afCompressor), m_afCompressor);
  std::fill(std::begin(m_Types), std::end(m_Types), SoundType());
  std::fill(std::begin(m_anChannelType), std::end(m_anChannelType), -1);
  m_uAssignedChannels = 0;
  m_uTypeCount = 0;
  // Drops only the map's references; an entity that a caller still holds lives on.
  m_Sounds.clear();
  if (pScript) {
    LoadTypes(*pScript);
    LoadEntities(*pScript);
  }
}

void CSoundSystem::LoadTypes(ISoundScript& script)
{
  int32_t nCount = script.GetTypeCount();
  // Script entries count from 1. The first type that cannot be read or does not fit ends the
  // loading, so later types never move into its channels.
  for (int32_t i = 1; i <= nCount; ++i) {
    SoundTypeDesc desc;
    if (!script.ReadType(i, desc))
      break;
    if (!AddType(desc)) {
      CR_PRINT(g_chDebug, "[SND] sound type %s and the %d after it are ignored: at most %u types and %u channels",
               desc.id.c_str(), nCount - i, kMaxTypes, kMaxChannels);
      break;
    }
  }
}

bool CSoundSystem::AddType(const SoundTypeDesc& desc)
{
  uint32_t uChannels = uint32_t(std::max<int32_t>(desc.nChannels, 0));
  // The assigned count never exceeds kMaxChannels, so the subtraction cannot wrap. With 120
  // assigned, a type asking for 10 is refused because 8 are left, and nothing has been changed
  // yet.
  if (m_uTypeCount == kMaxTypes || uChannels > kMaxChannels - m_uAssignedChannels)
    return false;
  SoundType& type = m_Types[m_uTypeCount];
  type.id = StrID(desc.id.c_str());
  type.uFirstChannel = m_uAssignedChannels;
  type.uChannelCount = uChannels;
  type.nDefaultVolume = type.nVolume = std::clamp<int32_t>(desc.nVolume, 0, 100);
  type.nMinDistance = std::clamp<int32_t>(desc.nMinDistance, 10, 10000);
  type.bEnable = desc.bEnable;
  type.bReplace = desc.bReplace;
  type.bPositional = desc.bPositional;
  type.bStereo = desc.bStereo;
  type.bReverb = desc.bReverb;
  type.bCompressor = desc.bCompressor;
  type.nPauseFlags = desc.nPauseFlags;
  // If the first type has 4 channels and the second 8, they own 0..3 and 4..11.
  for (uint32_t c = type.uFirstChannel; c < type.uFirstChannel + uChannels; ++c)
    m_anChannelType[c] = int32_t(m_uTypeCount);
  m_uAssignedChannels += uChannels;
  ++m_uTypeCount;
  return true;
}

void CSoundSystem::LoadEntities(ISoundScript& script)
{
  int32_t nCount = script.GetEntityCount();
  for (int32_t i = 1; i <= nCount; ++i) {
    SoundEntityDesc desc;
    // An unreadable entity is skipped and the loop goes on, unlike with types.
    if (script.ReadEntity(i, desc))
      Register(desc);
  }
  script.Finish();
}

void CSoundSystem::Register(const SoundEntityDesc& desc)
{
  RCPtr<CSound> entity = new (std::nothrow) CSound(desc);
  if (!entity)
    return;
  // try_emplace leaves an existing entry alone, so a duplicate can be reported before the newer
  // entity replaces it: the last description of a name wins.
  auto [it, bInserted] = m_Sounds.try_emplace(StrID(desc.name.c_str()), entity);
  if (!bInserted) {
    CR_PRINT(g_chDebug, "Warning: Sound already registered: %s", desc.name.c_str());
    it->second = entity;
  }
}

bool CSoundSystem::RegisterEntity(int32_t nIndex)
{
  ISoundScript* pScript = GetSoundScript();
  SoundEntityDesc desc;
  if (!pScript || !pScript->ReadEntity(nIndex, desc))
    return false;
  Register(desc);
  return true;
}

void CSoundSystem::Reload()
{
  // Must run before LoadDescription, which may change m_uMaxChannels; the channels to stop are
  // those of the old description.
  for (int32_t c = 0; c < int32_t(m_uMaxChannels); ++c) {
    m_Volumes[c].nVolume = 100;
    m_Fades.erase(c);
    if (m_pLib)
      m_pLib->Stop(c);
  }
  std::fill(std::begin(m_Tags), std::end(m_Tags), SoundChannelTag());
  LoadDescription();
  ApplyLibrarySettings();
  if (m_pLib)
    m_pLib->Reload();
}

RCPtr<CSound> CSoundSystem::FindSound(StrID name) const
{
  auto it = m_Sounds.find(name);
  // The caller gets its own reference, so the entity outlasts a Reload that clears the map.
  return it != m_Sounds.end() ? it->second : RCPtr<CSound>();
}

SoundType* CSoundSystem::FindType(StrID id)
{
  // With duplicate IDs the first type wins. The pointer leads into m_Types, whose slots a Reload
  // refills, so it should not be kept across one.
  for (uint32_t i = 0; i < m_uTypeCount; ++i)
    if (m_Types[i].id == id)
      return &m_Types[i];
  return nullptr;
}

const SoundType* CSoundSystem::GetTypes(uint32_t* pCount) const
{
  *pCount = m_uTypeCount;
  return m_Types;
}

int32_t CSoundSystem::GetChannelType(int32_t nChannel) const
{
  // -1 stands both for a number outside the table and for a channel that no type owns.
  return IsValidChannel(nChannel) ? m_anChannelType[nChannel] : -1;
}

} // namespace Corvel
