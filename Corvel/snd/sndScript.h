// The sound description as the sound system reads it: the settings, the
// sound types and the sound entities that "Game/Sound/sound.lua" defines.
// The script layer implements ISoundScript over the script state and installs
// it once; the sound system calls it only under the sound lock, from the
// thread that starts or reloads the system (which holds the game lock).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvel {

// The "sound.config." values the system copies when it loads.
struct SoundSettings
{
  bool bEnable = false;
  int32_t nMaxChannels = 0;
  float fRolloff = 0.0f;
  float afCompressor[4] = {}; // threshold, attack, release, gain makeup
};

// One entry of `sound.types`, as read; the system clamps and places it.
struct SoundTypeDesc
{
  std::string id;
  int32_t nChannels = 0;
  int32_t nVolume = 100;
  int32_t nMinDistance = 1000; // world units
  bool bEnable = false;
  bool bReplace = false;
  bool bPositional = false;
  bool bStereo = true;
  bool bReverb = false;
  bool bCompressor = false;
  int32_t nPauseFlags = 1;
};

struct SoundFileDesc
{
  std::string file;
  int32_t nFrequency = 0;
};

// One entry of `DataInstances.Sound`, as read.
struct SoundEntityDesc
{
  std::string name;
  std::string type;
  int32_t nOffset = 0;          // ms
  bool bLooping = false;
  int32_t nVolume = 100;        // percent
  int32_t nMinDistance = 1000;  // world units, 0 means 1000
  std::vector<SoundFileDesc> files;
  int32_t nSilenceFrequency = 0;
};

class ISoundScript
{
public:
  virtual ~ISoundScript() = default;
  // Runs the description script; its errors are reported by the script host.
  virtual void Run(const char* pPath) = 0;
  virtual SoundSettings ReadSettings() = 0;
  // The length of `sound.types` (0 when there is none).
  virtual int32_t GetTypeCount() = 0;
  // Entry i (from 1); false when it is no table or has no "id".
  virtual bool ReadType(int32_t i, SoundTypeDesc& out) = 0;
  // The length of `DataInstances.Sound` (0 when there is none).
  virtual int32_t GetEntityCount() = 0;
  // Entry i (from 1); false when it is no table.
  virtual bool ReadEntity(int32_t i, SoundEntityDesc& out) = 0;
  // Tells the scripts that the entities have been read.
  virtual void Finish() = 0;
};

// Installs the reader the system loads through (null: no description, so
// the system loads disabled with no channels).
void SetSoundScript(ISoundScript* pScript);
ISoundScript* GetSoundScript();

} // namespace Corvel
