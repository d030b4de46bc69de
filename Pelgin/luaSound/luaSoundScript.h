// The sound description read from the main script state: the script file,
// the "sound.config." variables, `sound.types` and `DataInstances.Sound`.
// Used by the sound system under the sound lock, on the thread that holds
// the game lock.
#pragma once

#include "Corvel/snd/sndScript.h"

namespace Pelgin {

class CLuaSoundScript final : public Corvel::ISoundScript
{
public:
  void Run(const char* pPath) override;
  Corvel::SoundSettings ReadSettings() override;
  int32_t GetTypeCount() override;
  bool ReadType(int32_t i, Corvel::SoundTypeDesc& out) override;
  int32_t GetEntityCount() override;
  bool ReadEntity(int32_t i, Corvel::SoundEntityDesc& out) override;
  void Finish() override;
};

} // namespace Pelgin
