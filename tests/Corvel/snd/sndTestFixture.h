// Sound system tests: a description given as C++ records instead of a
// script, a recording library per start, and the log for the messages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvel/snd/sndFacade.h"
#include "Corvel/snd/sndScript.h"
#include "Corvel/snd/sndSystem.h"
#include "common/testLogCapture.h"
#include "common/testSoundLib.h"

namespace SndTest {

using Corvel::SoundEntityDesc;
using Corvel::SoundTypeDesc;

// Feeds the sound system from C++ records and gives the tests a common start and end. The fake
// script hands out its vectors through the script interface, whose indexes start at 1. The fixture
// installs it before a test runs, and a test fills `m_Script` and calls `Start`, which reads the
// records. Records changed later count only once the system reads them again.
class FakeSoundScript : public Corvel::ISoundScript
{
public:
  void Run(const char* pPath) override { runs.emplace_back(pPath); }
  Corvel::SoundSettings ReadSettings() override { return settings; }
  int32_t GetTypeCount() override { return int32_t(types.size()); }
  // The index has to lie within 1 and `GetTypeCount()`. An empty name returns false, which the
  // system takes as the end of the list.
  bool ReadType(int32_t i, SoundTypeDesc& out) override
  {
    out = types[size_t(i - 1)];
    return !out.id.empty();
  }
  int32_t GetEntityCount() override { return int32_t(entities.size()); }
  // Checks its range, because tests register single entries by index and also ask for one that
  // does not exist.
  bool ReadEntity(int32_t i, SoundEntityDesc& out) override
  {
    if (i < 1 || size_t(i) > entities.size())
      return false;
    out = entities[size_t(i - 1)];
    return true;
  }
  void Finish() override { ++nFinished; }

  // Enabled, 32 channels, rolloff 1.5 and the four compressor values that the start-up test
  // expects back.
  Corvel::SoundSettings settings{true, 32, 1.5f, {-10.0f, 20.0f, 30.0f, 2.0f}};
  std::vector<SoundTypeDesc> types;
  std::vector<SoundEntityDesc> entities;
  std::vector<std::string> runs;
  int nFinished = 0;
};

// Sets only what most tests vary, and enables the type; the other fields keep the defaults of the
// record.
inline SoundTypeDesc Type(const char* pId, int32_t nChannels, int32_t nVolume = 100)
{
  SoundTypeDesc t;
  t.id = pId;
  t.nChannels = nChannels;
  t.nVolume = nVolume;
  t.bEnable = true;
  return t;
}

inline SoundEntityDesc Entity(const char* pName, const char* pType, std::vector<Corvel::SoundFileDesc> files,
                              int32_t nSilence = 0)
{
  SoundEntityDesc e;
  e.name = pName;
  e.type = pType;
  e.files = std::move(files);
  e.nSilenceFrequency = nSilence;
  return e;
}

class SoundSystemTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Needed before any start, since starting reads the script.
    Corvel::SetSoundScript(&m_Script);
    // The flag is global and would otherwise carry over from one test into the next.
    Corvel::g_bSoundMuteRequest = false;
  }
  void TearDown() override
  {
    // The system goes first, while the script it may use is still installed. A test may have shut
    // it down already, so this call has to work without a system too.
    Corvel::DoneSoundSystem();
    Corvel::SetSoundScript(nullptr);
    Corvel::g_bSoundMuteRequest = false;
  }

  // Starts a system over a new recording library (owned by the system).
  Corvel::Test::RecordingSoundLib* Start(bool bRecording = false)
  {
    // A second start in the same test replaces the running system, so use the pointer returned
    // last and drop earlier ones.
    auto* pLib = new Corvel::Test::RecordingSoundLib;
    Corvel::InitSoundSystem(pLib, nullptr, bRecording);
    return pLib;
  }

  // The library of the running system, or null.
  static Corvel::ISoundLib* CurrentLib()
  {
    // Covers reading the global pointer and asking it for its library. The lock is released on
    // return, so the result holds only until the next start or shutdown.
    std::lock_guard<std::recursive_mutex> lock(Corvel::GetSoundLock());
    Corvel::CSoundSystem* pSystem = Corvel::g_pSoundSystem.load();
    return pSystem ? pSystem->GetLib() : nullptr;
  }

  FakeSoundScript m_Script;
};

} // namespace SndTest
