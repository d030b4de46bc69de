// Script sound API tests: the engine's script libraries and the sound
// functions over a fresh disk folder, mounted again at the root of the
// engine file system, where each test writes its "Game/Sound/sound.lua"; the
// system runs over a recording library.
#pragma once

#include <string>

#include "Corvel/snd/sndFacade.h"
#include "Corvel/snd/sndScript.h"
#include "Corvel/snd/sndSystem.h"
#include "Pelgin/luaSound/luaSound.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "Pelgin/luaSound/luaSoundLinks.h"
#include "Pelgin/luaVars/luaVarsApi.h"
#include "Pelgin/luaVars/luaVarsSound.h"
#include "common/testSoundLib.h"
#include "../luaLib/luaIoTestState.h"

class SoundScriptTest : public IoLibTest
{
protected:
  void SetUp() override
  {
    IoLibTest::SetUp();
    MountRoot(m_Dir.string());
    ResetSoundVars();
    m_SavedLinks = Pelgin::GetSoundLinks();
    Pelgin::RegisterUtilityLib(L);
    lua_pop(L, 1);
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterBoxType(L);
    Pelgin::RegisterVarFunctions(L);
    Pelgin::RegisterSoundLua(L);
  }
  void TearDown() override
  {
    Corvel::DoneSoundSystem();
    Corvel::SetSoundScript(nullptr);
    Corvel::g_bSoundMuteRequest = false;
    Pelgin::GetSoundLinks() = m_SavedLinks;
    ResetSoundVars();
    IoLibTest::TearDown();
  }

  // Makes a disk folder the root of the engine file system.
  static void MountRoot(const std::string& folder)
  {
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    Corvel::RCPtr<Corvel::IDispatchFS> root = Corvel::CreateDispatchFS();
    root->Mount(Corvel::CreateTransFS((folder + "/").c_str(), disk), "");
    Corvel::FS::Init(root.Get());
  }

  static void ResetSoundVars()
  {
    namespace Cfg = Pelgin::Var::sound::config;
    Cfg::enable.Set(false);
    Cfg::max_channels.Set(0);
    for (Pelgin::LuaFloat* pVar : {&Cfg::rolloff_factor, &Cfg::threshold, &Cfg::attack, &Cfg::release,
                                   &Cfg::gainMakeup, &Cfg::camera_distance, &Cfg::height1, &Cfg::height2,
                                   &Cfg::radius1, &Cfg::radius2})
      pVar->Set(0.0f);
  }

  // Writes the description and starts a system over a recording library.
  Corvel::Test::RecordingSoundLib* Start(const std::string& description)
  {
    WriteDisk("Game/Sound/sound.lua", description);
    auto* pLib = new Corvel::Test::RecordingSoundLib;
    Corvel::InitSoundSystem(pLib, nullptr, false);
    return pLib;
  }

  // The recording library of the running system (tests start it so), or null.
  static Corvel::Test::RecordingSoundLib* CurrentLib()
  {
    std::lock_guard<std::recursive_mutex> lock(Corvel::GetSoundLock());
    Corvel::CSoundSystem* pSystem = Corvel::g_pSoundSystem.load();
    return pSystem ? dynamic_cast<Corvel::Test::RecordingSoundLib*>(pSystem->GetLib()) : nullptr;
  }

  Pelgin::SoundLinks m_SavedLinks;
};

// A description most tests share: Music (2 channels), Sfx (4, positional),
// Ui (1), and the entities Theme, Step, Click.
inline const char* kSharedDescription = R"(
SetVar("sound.config.enable", true)
SetVar("sound.config.max_channels", 8)
sound = { types = {
  { id = "Music", channels = 2, volume = 80, enable = true },
  { id = "Sfx", channels = 4, positional = true, mindistance = 500, enable = true },
  { id = "Ui", channels = 1, enable = true },
} }
DataInstances = { Sound = {
  { name = "Theme", type = "Music", looping = true, { file = "Music/theme.ogg", frequency = 1 } },
  { name = "Step", type = "Sfx", mindistance = 300,
    { file = "Sounds/step1.wav", frequency = 1 }, { file = "Sounds/step2.wav" }, { file = "Sounds/step3.wav" } },
  { name = "Click", type = "Ui", volume = 50, { file = "Sounds/click.wav", frequency = 1 } },
} }
function Sound_ClearAllSoundInstances() cleared = (cleared or 0) + 1 end
)";
