// Save games: the next free save name, the header, the save image and its
// limit, the game state's steps, and a whole save, load and save again.
#include "Pelgin/app/appSaveGame.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPool.h"
#include "Corvel/fs/fsUtil.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edTerrainOps.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Vistra/camera/camController.h"
#include "Vistra/frame/frViewsLayout.h"
#include "common/testFullDisk.h"
#include "common/testGameWorld.h"
#include "common/testLogCapture.h"

namespace {

using Pelgin::GameState;

// Save games pass through an image mounted as Savegame. WriteInit makes it, files are written into
// it and WriteDone puts it compressed on disk; ReadInit mounts a save again and ReadDone drops it.
// Game state is saved into or loaded from a mounted image by a request, which DoPendingSave or
// DoPendingLoad then carries out.
class SaveGames : public GameAppTest
{
protected:
  // Reads through the engine's file system, so it sees files inside the mounted image, which
  // ReadDisk does not. Open and ReadBlockToString return null on success; either failing gives
  // "<missing>", which cannot be confused with an empty file.
  std::string EngineFile(const char* pPath)
  {
    std::string bytes;
    Corvel::RCPtr<Corvel::IBlock> block;
    if (Corvel::FS::Open(block, pPath, Corvel::FS::OPEN_READ) || Corvel::FS::ReadBlockToString(block, bytes))
      return "<missing>";
    return bytes;
  }
  std::string ThreadError() const
  {
    const char* pText = Corvel::GetThreadErrorText();
    // Building a std::string from a null pointer is undefined, so no error text becomes an empty
    // string.
    return pText ? pText : "";
  }
};

TEST_F(SaveGames, NextSaveNamesFollowTheGreatestName)
{
  // The number follows the greatest save name: 10 gives 0011. Digits are read up to the first
  // other character, so save12ab counts as 12 and gives 0013, while saveabcd counts as 0 and gives
  // 0001. Only a folder without saves starts at 0000; notes.txt and quick.sav have no effect.
  const struct
  {
    std::vector<const char*> files;
    const char* pNext;
  } cases[] = {
      {{"save0003.sav", "save0010.sav", "notes.txt"}, "save0011.sav"},
      {{}, "save0000.sav"},
      {{"saveabcd.sav"}, "save0001.sav"},
      {{"save12ab.sav", "quick.sav"}, "save0013.sav"},
  };
  int nCase = 0;
  for (const auto& c : cases) {
    // Each case has its own folder, so files of an earlier case cannot raise the number.
    std::string folder = "saves" + std::to_string(nCase++);
    std::filesystem::create_directories(m_Dir / folder);
    for (const char* pFile : c.files)
      WriteDisk(folder + "/" + pFile, "x");
    std::string name;
    ASSERT_EQ(Pelgin::NextSaveFileName(("t/" + folder + "/").c_str(), name), nullptr);
    EXPECT_EQ(name, "t/" + folder + "/" + c.pNext);
  }
  char buffer[Pelgin::kSaveNameSize];
  Pelgin::FormatSaveName(buffer, "save%04d.sav", 7);
  EXPECT_STREQ(buffer, "save0007.sav");
}

TEST_F(SaveGames, AHeaderReadsBackAsWritten)
{
  ASSERT_EQ(m_State.SetRealmName("Maps/Demo/"), nullptr);
  Pelgin::SavegameHeader header;
  m_State.FillSavegameHeader(header);
  header.m_User = "Ada";
  header.m_Mission = "Build a harbour";
  std::filesystem::create_directories(m_Dir / "h");
  // The path is a prefix, not a file: the header is spread over files such as one_ini, one_mission
  // and one_comment, whose folder has to exist.
  ASSERT_EQ(Pelgin::WriteSavegameHeader("t/h/one", header), nullptr);
  Pelgin::SavegameHeader read;
  // A wrong version is put in first, so the check below proves that reading overwrites it.
  read.m_uSgVersion = 99;
  ASSERT_EQ(Pelgin::ReadSavegameHeader("t/h/one", read), nullptr);
  EXPECT_EQ(read.m_Game, header.m_Game);
  EXPECT_EQ(read.m_Version, header.m_Version);
  EXPECT_EQ(read.m_uSgVersion, Pelgin::kSavegameVersion);
  EXPECT_FALSE(read.m_bCheckpointsSaved);
  EXPECT_TRUE(read.m_bEditorDataSaved);
  EXPECT_EQ(read.m_World, "Maps/Demo/");
  EXPECT_EQ(read.m_User, "Ada");
  EXPECT_EQ(read.m_Mission, "Build a harbour");
  EXPECT_TRUE(m_State.CheckSavegameVersion(read));

  // Older saves keep the game time under Game and may lack the flags.
  WriteDisk("h/old_ini", "[Control]\ngame=Old\n[Game]\ngtime=4321\n");
  WriteDisk("h/old_mission", "");
  WriteDisk("h/old_comment", "");
  // The header object filled above is used again on purpose: the version must drop to 0 and the
  // editor flag fall back to true because the old file names neither.
  ASSERT_EQ(Pelgin::ReadSavegameHeader("t/h/old", read), nullptr);
  EXPECT_EQ(read.m_nGameTime, 4321);
  EXPECT_TRUE(read.m_bEditorDataSaved);
  EXPECT_EQ(read.m_uSgVersion, 0u);
  // No "_ini" at all: a reset header, which no game takes.
  ASSERT_EQ(Pelgin::ReadSavegameHeader("t/h/none", read), nullptr);
  EXPECT_TRUE(read.m_Game.IsEmpty());
  EXPECT_FALSE(m_State.CheckSavegameVersion(read));
}

TEST_F(SaveGames, TheImageIsCompressedAndRespectsItsLimit)
{
  ASSERT_EQ(Eval("savegame.WriteInit(65536)"), "0");
  ASSERT_EQ(Corvel::FS::WriteFile("Savegame/note", std::string(3000, 'n')), nullptr);
  EXPECT_EQ(Eval("savegame.WriteDone('t/full.sav', -5)"), "2") << "a negative limit is 0: Disk Full";
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "full.sav"));
  // The image is dropped even when writing it fails. A second try needs a new WriteInit, as the
  // next call shows.
  EXPECT_FALSE(Pelgin::HasSaveImage());
  EXPECT_EQ(Eval("savegame.WriteDone('t/full.sav')"), "1") << "no image left to write";

  ASSERT_EQ(Eval("savegame.WriteInit(65536)"), "0");
  ASSERT_EQ(Corvel::FS::WriteFile("Savegame/note", std::string(3000, 'n')), nullptr);
  ASSERT_EQ(Eval("savegame.WriteDone('t/small.sav', 65536)"), "0");
  std::string bytes = ReadDisk("small.sav");
  EXPECT_EQ(bytes.substr(0, 4), "ZLIB");
  // 3000 equal bytes shrink well, so a file smaller than the note itself shows that the image was
  // compressed.
  EXPECT_LT(bytes.size(), 3000u);
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "small.sav.new"));

  // ReadInit with ReadDone and MountInit with MountDone are two ways to open the same save. Both
  // show its files under Savegame, and both closing calls take them away.
  ASSERT_EQ(Eval("savegame.ReadInit('t/small.sav')"), "0");
  EXPECT_EQ(EngineFile("Savegame/note"), std::string(3000, 'n'));
  Eval("savegame.ReadDone()");
  EXPECT_FALSE(Corvel::FS::Exists("Savegame/note"));
  EXPECT_EQ(Eval("savegame.MountInit('t/small.sav')"), "0");
  EXPECT_EQ(EngineFile("Savegame/note"), std::string(3000, 'n'));
  Eval("savegame.MountDone()");
  EXPECT_FALSE(Corvel::FS::Exists("Savegame/note"));
  EXPECT_EQ(Eval("savegame.ReadInit('t/missing.sav')"), "5");
  EXPECT_EQ(Eval("savegame.ReadInit()"), "1");

  // A read that fails leaves no earlier image or save file behind it.
  for (const char* pInit : {"savegame.ReadInit('t/small.sav')", "savegame.MountInit('t/small.sav')"}) {
    // A good save is mounted first, so that the failing read has something it could leave behind.
    ASSERT_EQ(Eval(pInit), "0") << pInit;
    ASSERT_TRUE(Corvel::FS::Exists("Savegame/note")) << pInit;
    EXPECT_EQ(Eval("savegame.ReadInit('t/missing.sav')"), "5") << pInit;
    EXPECT_FALSE(Corvel::FS::Exists("Savegame/note")) << "still mounted after " << pInit;
    EXPECT_FALSE(Pelgin::HasSaveImage()) << pInit;
  }
}

TEST_F(SaveGames, InitNeedsASession)
{
  // The fixture has already made a session, so it is taken away, and a GameState of the test's own
  // is used because m_State is past its Init.
  Pelgin::DestroyGameSession();
  GameState state;
  EXPECT_EQ(state.Init(), Pelgin::Err::GameStateError);
  EXPECT_NE(ThreadError().find("g_pGameSession is a nil"), std::string::npos);
  // The failed Init leaves the state at its first step.
  EXPECT_EQ(state.GetState(), GameState::kMade);
}

TEST_F(SaveGames, ASaveOfAnotherApplicationIsRefused)
{
  Pelgin::SavegameHeader header;
  m_State.FillSavegameHeader(header);
  header.m_Game = Corvel::StrID("SomeOtherGame");
  header.m_World = "Maps/Demo/";
  std::filesystem::create_directories(m_Dir / "other");
  ASSERT_EQ(Pelgin::WriteSavegameHeader("t/other/game", header), nullptr);
  // The running name differs from the world in the header, so the last check shows that a refused
  // save does not put its own name in.
  ASSERT_EQ(m_State.SetRealmName("Maps/Mine/"), nullptr);
  EXPECT_EQ(m_State.Load("t/other/game"), Pelgin::Err::GameStateError);
  EXPECT_NE(ThreadError().find("IsValidSavegame"), std::string::npos);
  EXPECT_EQ(m_State.GetState(), GameState::kNamed);
  EXPECT_EQ(m_State.GetRealmName(), "Maps/Mine/");
}

// Objects read back carry the flags that have their ground height and
// visuals refreshed at the next tick, so the world saved here has none.
TEST_F(SaveGames, SaveLoadAndSaveAgainGiveTheSameState)
{
  WriteMap("maps/Small", 33, 33);
  ASSERT_TRUE(Pelgin::ChangeWorld("t/maps/Small", nullptr));
  EXPECT_EQ(m_State.GetState(), GameState::kRunning);
  // A new world starts with both clocks paused. Without the Resume calls below, Advance would not
  // move the game time and the saved time would stay 0.
  EXPECT_TRUE(Clock().bGamePaused && Clock().bAnimPaused) << "the scripts resume the clocks";
  Run("Resume() ResumeAnim() world.note = 'placed'");
  Advance(40);
  Advance(30);

  ASSERT_EQ(Eval("savegame.WriteInit(1048576)"), "0");
  // This only files the request; DoPendingSave does the writing. The image has to be mounted
  // before that, because the save goes to a path inside it.
  Run("savegame.StartWriteGameState('Savegame/one')");
  EXPECT_EQ(Eval("IsGameSaving()"), "true");
  Pelgin::DoPendingSave();
  ASSERT_EQ(Pelgin::GetLastSaveError(), nullptr) << ThreadError();
  EXPECT_EQ(Eval("IsGameSaving()"), "false");
  // Kept in a string because the image is closed and replaced before the two saves are compared.
  std::string first = EngineFile("Savegame/one_state");
  for (const char* pPart : {"_camera", "_ini", "_mission", "_comment"})
    EXPECT_TRUE(Corvel::FS::Exists((std::string("Savegame/one") + pPart).c_str())) << pPart;
  ASSERT_EQ(Eval("savegame.WriteDone('t/game.sav')"), "0");
  EXPECT_EQ(ReadDisk("game.sav").substr(0, 4), "ZLIB");
  int32_t nSavedTime = Clock().nGameTime;
  ASSERT_GT(nSavedTime, 0);

  // Time and note move away from the saved values, so the checks after the load cannot pass on
  // leftovers.
  Advance(50);
  Run("world.note = 'changed'");
  ASSERT_EQ(Eval("savegame.ReadInit('t/game.sav')"), "0");
  Run("LoadGame('Savegame/one')");
  Pelgin::DoPendingLoad();
  ASSERT_EQ(Pelgin::GetLastSaveError(), nullptr) << ThreadError();
  // The image may be closed only now: LoadGame files a request, and DoPendingLoad still needs the
  // files under Savegame.
  EXPECT_EQ(Eval("savegame.ReadDone()"), "0");
  EXPECT_EQ(Clock().nGameTime, nSavedTime);
  EXPECT_EQ(m_State.GetRealmName(), "t/maps/Small/");
  EXPECT_EQ(m_State.GetState(), GameState::kRunning);
  EXPECT_EQ(Eval("GetMapPath(), world.note, autodone"), "Small|placed|1");

  ASSERT_EQ(Eval("savegame.WriteInit(1048576)"), "0");
  Pelgin::SetSaveName("Savegame/two");
  Pelgin::DoPendingSave();
  ASSERT_EQ(Pelgin::GetLastSaveError(), nullptr);
  std::string second = EngineFile("Savegame/two_state");
  // The sizes have to agree first, since this form of std::mismatch reads as many bytes from the
  // second string as the first one holds.
  ASSERT_EQ(second.size(), first.size());
  auto diff = std::mismatch(first.begin(), first.end(), second.begin());
  // Reports the place of the first difference, which is of more use than two binary states printed
  // in full.
  EXPECT_TRUE(diff.first == first.end()) << "the second save differs at byte " << (diff.first - first.begin());

}

// Closing the world leaves no camera driving a view; loading a save closes
// the running world first and then brings the saved controller back.
TEST_F(SaveGames, ClosingTheWorldStopsTheCamerasALoadRestoresThem)
{
  Pelgin::ViewsLayout views;
  // The local layout takes the global one's place for this test and has to be swapped back before
  // it goes out of scope at the end.
  Pelgin::ViewsLayout* pOld = Pelgin::g_pViewsLayout.exchange(&views);
  views.SetViewCount(1);
  WriteMap("maps/Small", 33, 33);
  ASSERT_TRUE(Pelgin::ChangeWorld("t/maps/Small", nullptr));
  views.SetControllerByKind(0, Vistra::kRtsCamKind);
  // The link runs both ways, from the view to its controller and from the camera to its view. Both
  // ends are checked after the load and again after the world is closed.
  ASSERT_EQ(views.GetView(0).pController, &views.GetView(0).rtsCam);
  ASSERT_EQ(Eval("savegame.WriteInit(1048576)"), "0");
  Run("savegame.StartWriteGameState('Savegame/cams')");
  Pelgin::DoPendingSave();
  ASSERT_EQ(Pelgin::GetLastSaveError(), nullptr) << ThreadError();
  ASSERT_EQ(Eval("savegame.WriteDone('t/cams.sav')"), "0");
  ASSERT_EQ(Eval("savegame.ReadInit('t/cams.sav')"), "0");
  Run("LoadGame('Savegame/cams')");
  Pelgin::DoPendingLoad();
  ASSERT_EQ(Pelgin::GetLastSaveError(), nullptr) << ThreadError();
  EXPECT_EQ(Eval("savegame.ReadDone()"), "0");
  EXPECT_EQ(views.GetView(0).pController, &views.GetView(0).rtsCam);
  EXPECT_EQ(views.GetView(0).rtsCam.GetView(), &views.GetView(0));

  // A running game is stopped before its world is taken down; the cameras are let go by the time
  // DoneRealm returns.
  ASSERT_EQ(m_State.Stop(), nullptr);
  ASSERT_EQ(m_State.DoneRealm(), nullptr);
  EXPECT_EQ(views.GetView(0).pController, nullptr);
  EXPECT_EQ(views.GetView(0).rtsCam.GetView(), nullptr);
  Pelgin::g_pViewsLayout = pOld;
}

// A load brings another world: the editor's undo queue starts empty there,
// as after a change of world. Its edits belonged to the world the load
// replaced; undone or redone in the loaded one they put that world's
// heights and objects into it.
TEST_F(SaveGames, ALoadGivesTheEditorAnEmptyUndoQueue)
{
  Corvel::RCPtr<EDIT::IEditor> pEditor = EDIT::CreateEditor();
  ASSERT_TRUE(pEditor);
  pEditor->Activate();
  // Turns the editor off on each way out, also when an ASSERT returns early. It is declared after
  // pEditor, so its destructor runs first, while the editor is still held.
  struct Off
  {
    EDIT::IEditor* p;
    ~Off() { p->Deactivate(); }
  } off{pEditor.Get()};
  WriteMap("maps/Small", 33, 33);
  ASSERT_TRUE(Pelgin::ChangeWorld("t/maps/Small", nullptr));
  ASSERT_EQ(Eval("savegame.WriteInit(1048576)"), "0");
  Run("savegame.StartWriteGameState('Savegame/undo')");
  Pelgin::DoPendingSave();
  ASSERT_EQ(Pelgin::GetLastSaveError(), nullptr) << ThreadError();
  ASSERT_EQ(Eval("savegame.WriteDone('t/undo.sav')"), "0");

  // An operation made of two empty ones changes nothing in the world but is enough to mark the
  // queue as dirty.
  EDIT::g_pEditor->GetUndo()->Push(EDIT::CreateTupleEditOp(EDIT::EditOpPtr(), EDIT::EditOpPtr()));
  // Without this check the 0 after the load could just mean that the push had no effect.
  ASSERT_NE(EDIT::g_pEditor->GetUndo()->GetDirtyFlag(), 0u);
  ASSERT_EQ(Eval("savegame.ReadInit('t/undo.sav')"), "0");
  Run("LoadGame('Savegame/undo')");
  Pelgin::DoPendingLoad();
  ASSERT_EQ(Pelgin::GetLastSaveError(), nullptr) << ThreadError();
  EXPECT_EQ(EDIT::g_pEditor->GetUndo()->GetDirtyFlag(), 0u) << "the edits of the world before the load are gone";
}

TEST_F(SaveGames, ADamagedStateReleasesTheWorld)
{
  WriteMap("maps/Small", 33, 33);
  ASSERT_TRUE(Pelgin::ChangeWorld("t/maps/Small", nullptr));
  ASSERT_EQ(Eval("savegame.WriteInit(1048576)"), "0");
  // Saving directly on the state leaves the image mounted, so one of its files can be damaged in
  // place and loaded without going through the disk.
  ASSERT_EQ(m_State.Save("Savegame/cut"), nullptr);
  std::string state = EngineFile("Savegame/cut_state");
  // Only the state file is cut in half; the header files stay whole. The load therefore passes the
  // header check and fails later, with InvalidRealmSavegame instead of IsValidSavegame.
  ASSERT_EQ(Corvel::FS::WriteFile("Savegame/cut_state", state.substr(0, state.size() / 2)), nullptr);
  m_State.ClearRealmName();
  EXPECT_EQ(m_State.Load("Savegame/cut"), Pelgin::Err::GameStateError);
  EXPECT_NE(ThreadError().find("InvalidRealmSavegame"), std::string::npos);
  EXPECT_EQ(m_State.GetState(), GameState::kNamed);
  // What was read of the world before the failure is released, not left as a half-filled realm.
  EXPECT_EQ(Pelgin::GetRealm(), nullptr);
}

// A world the persister cannot write must never cost the save already on disk.
TEST_F(SaveGames, AFailedSaveLeavesTheOldFileAsItWas)
{
  Corvel::Test::LogCapture log;
  WriteMap("maps/Small", 33, 33);
  ASSERT_TRUE(Pelgin::ChangeWorld("t/maps/Small", nullptr));
  ASSERT_EQ(Eval("savegame.WriteInit(1048576)"), "0");
  Pelgin::SetSaveName("Savegame/good");
  Pelgin::DoPendingSave();
  ASSERT_EQ(Pelgin::GetLastSaveError(), nullptr) << ThreadError();
  ASSERT_EQ(Eval("savegame.WriteDone('t/game.sav')"), "0");
  const std::string before = ReadDisk("game.sav");

  // newproxy makes a userdata value, which the persister cannot write. Kept in the world table, it
  // makes the save of the Lua state fail.
  Run("world.handle = newproxy()");
  ASSERT_EQ(Eval("savegame.WriteInit(1048576)"), "0");
  Pelgin::SetSaveName("Savegame/bad");
  Pelgin::DoPendingSave();
  ASSERT_NE(Pelgin::GetLastSaveError(), nullptr);
  EXPECT_EQ(Eval("LastSaveError() ~= 0"), "true");
  // WriteDone refuses an image whose save failed. Otherwise the incomplete image would replace the
  // good game.sav.
  EXPECT_NE(Eval("savegame.WriteDone('t/game.sav')"), "0");
  // The error text still names the first cause, not merely that WriteDone refused.
  EXPECT_NE(ThreadError().find("Type not literally persistable"), std::string::npos) << ThreadError();
  EXPECT_FALSE(Pelgin::HasSaveImage());
  EXPECT_EQ(ReadDisk("game.sav"), before);
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "game.sav.new"));
  std::string text = log.Text();
  EXPECT_NE(text.find("Save game failed (GameLuaState)"), std::string::npos);
  EXPECT_NE(text.find("Type not literally persistable by default"), std::string::npos) << text;

  // The old save still loads as it was.
  Run("world.handle = nil world.note = 'later'");
  ASSERT_EQ(Eval("savegame.ReadInit('t/game.sav')"), "0");
  Run("LoadGame('Savegame/good')");
  Pelgin::DoPendingLoad();
  ASSERT_EQ(Pelgin::GetLastSaveError(), nullptr) << ThreadError();
  // The note had not been set when the good save was made, so nil shows that the load replaced
  // 'later' with the old state.
  EXPECT_EQ(Eval("world.note, world.name"), "nil|test");
}

// A process killed while it writes saves over and over leaves a save that
// loads and holds one whole version, never a mix or a cut file; some kills
// land in the middle of writing the file (a cut "game.sav.new" beside it).
TEST_F(SaveGames, AProcessKilledWhileSavingLeavesAWholeSave)
{
  // Bytes that do not compress, so that writing the file takes a while;
  // the version is the first byte.
  auto noteOf = [](char cVersion) {
    std::string note(1 << 18, cVersion);
    // The version seeds the sequence, so the whole note of 262144 bytes can be worked out again
    // from its first byte, and any mix of two versions shows.
    uint32_t x = uint32_t(cVersion);
    // Byte 0 is left alone because it holds the version.
    for (size_t i = 1; i < note.size(); ++i) {
      x = x * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of such a generator repeat after short periods
      // and would compress.
      note[i] = char(x >> 24);
    }
    return note;
  };
  // Runs one whole save. WriteFile returns null on success, hence the negation.
  auto write = [&](char cVersion) {
    return Eval("savegame.WriteInit(8388608)") == "0" && !Corvel::FS::WriteFile("Savegame/note", noteOf(cVersion)) &&
           Eval("savegame.WriteDone('t/game.sav')") == "0";
  };
  // One complete save exists before the first fork, so even the earliest kill leaves something to
  // load.
  ASSERT_TRUE(write('a'));
  for (int nDelayMs : {10, 40, 80, 120, 160, 200}) {
    const pid_t nChild = fork();
    ASSERT_GE(nChild, 0);
    if (nChild == 0) {
      // The child saves versions b to y over and over and never uses 'a' again. It leaves the loop
      // only when a save fails, through _exit, so it does not run the parent's exit handlers or go
      // on with the test.
      for (char c = 'b';; c = c == 'y' ? 'b' : char(c + 1))
        if (!write(c))
          _exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
    // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up the file.
    kill(nChild, SIGKILL);
    int nStatus = 0;
    waitpid(nChild, &nStatus, 0);
    // Tells the kill apart from an exit with code 1, which would mean that a save in the child had
    // failed.
    EXPECT_TRUE(WIFSIGNALED(nStatus)) << "the child stopped by itself: a save failed";
    ASSERT_EQ(Eval("savegame.ReadInit('t/game.sav')"), "0") << "after " << nDelayMs << " ms";
    const std::string note = EngineFile("Savegame/note");
    Eval("savegame.ReadDone()");
    // The size is settled before note[0] is read, since an empty or short note has no version to
    // compare with.
    ASSERT_EQ(note.size(), size_t(1) << 18);
    EXPECT_TRUE(note == noteOf(note[0])) << "one version from end to end";
  }
}

// A load of a damaged save names its cause once in the log.
// A file of the image still open when the image is written and closed (a
// script's file handle, say) keeps the image's bytes: writing, reading and
// letting it go afterwards touch no freed memory (the sanitizer build checks).
TEST_F(SaveGames, AFileLeftOpenOutlivesTheImage)
{
  // The order matters: the WriteDone pass leaves open.sav on disk, and the ReadDone pass opens
  // that file.
  for (const char* pClose : {"savegame.WriteDone('t/open.sav')", "savegame.ReadDone()"}) {
    if (std::string(pClose).find("Read") != std::string::npos) {
      ASSERT_EQ(Eval("savegame.ReadInit('t/open.sav')"), "0");
    } else {
      ASSERT_EQ(Eval("savegame.WriteInit(1048576)"), "0");
    }
    Corvel::RCPtr<Corvel::IBlock> block;
    const uint32_t uMode = Corvel::FS::OPEN_READ | Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE;
    ASSERT_EQ(Corvel::FS::Open(block, "Savegame/held", uMode), nullptr) << pClose;
    const std::string text(5000, 'h');
    ASSERT_EQ(block->SetSize(uint32_t(text.size())), nullptr);
    ASSERT_EQ(block->Write(0, text.data(), uint32_t(text.size())), nullptr);
    // The image is closed here while block still refers to a file inside it.
    EXPECT_EQ(Eval(pClose), "0");
    EXPECT_FALSE(Pelgin::HasSaveImage());
    // The results are not looked at: what counts is that the block still has memory of its own to
    // write to and read from, which the comparison below confirms.
    block->Write(0, text.data(), uint32_t(text.size()));
    std::string back(text.size(), '\0');
    block->Read(0, back.data(), uint32_t(back.size()));
    EXPECT_EQ(back, text) << pClose;
    // The last reference goes only after the image is gone, which is the third case to cover
    // besides writing and reading.
    block.Reset();
  }
}

TEST_F(SaveGames, ADamagedSaveNamesItsCause)
{
  Corvel::Test::LogCapture log;
  WriteMap("maps/Small", 33, 33);
  ASSERT_TRUE(Pelgin::ChangeWorld("t/maps/Small", nullptr));
  ASSERT_EQ(Eval("savegame.WriteInit(1048576)"), "0");
  ASSERT_EQ(m_State.Save("Savegame/cut"), nullptr);
  // Three bytes are too few for a state, while the header files next to it stay whole, so the load
  // gets as far as reading the world.
  ASSERT_EQ(Corvel::FS::WriteFile("Savegame/cut_state", std::string("\1\2\3", 3)), nullptr);
  Run("LoadGame('Savegame/cut')");
  Pelgin::DoPendingLoad();
  EXPECT_EQ(Pelgin::GetLastSaveError(), Pelgin::Err::GameStateError);
  EXPECT_EQ(Pelgin::GetRealm(), nullptr);
  // Exactly one line: the failure passes through several calls on its way up, and they must not
  // each log it again.
  EXPECT_EQ(log.Count("InvalidRealmSavegame"), 1u) << log.Text();
}

// A save file the disk cannot take, or a save file that cannot be read,
// reaches the scripts as the last save error and the log as one line
// naming the file and the cause; the old file on disk stays as it was.
TEST_F(SaveGames, AFullDiskOrABadFileIsReportedToScriptAndLog)
{
  WriteMap("maps/Small", 33, 33);
  ASSERT_TRUE(Pelgin::ChangeWorld("t/maps/Small", nullptr));
  ASSERT_EQ(Eval("savegame.WriteInit(1048576)"), "0");
  Pelgin::SetSaveName("Savegame/good");
  Pelgin::DoPendingSave();
  ASSERT_EQ(Eval("savegame.WriteDone('t/game.sav')"), "0");
  const std::string before = ReadDisk("game.sav");
  // Mounts the test folder a second time as a disk that runs full, so full/game.sav and t/game.sav
  // are the same file. Only thus does the later comparison show that the failed write spared the
  // old save.
  m_pRoot->Mount(Corvel::Test::CreateFullDisk(m_Dir.string() + "/", 200), "full");

  Corvel::Test::LogCapture log;
  ASSERT_EQ(Eval("savegame.WriteInit(1048576)"), "0");
  Pelgin::SetSaveName("Savegame/good");
  Pelgin::DoPendingSave();
  // Saving into the image needs no room on the disk, so the error can appear only when WriteDone
  // writes the file.
  ASSERT_EQ(Eval("LastSaveError()"), "0") << "the image itself was written";
  EXPECT_EQ(Eval("savegame.WriteDone('full/game.sav')"), "2") << "Disk Full";
  EXPECT_EQ(Eval("LastSaveError() ~= 0"), "true");
  // ReadDone hands back the error still standing from the failed write, here 2 for the full disk.
  EXPECT_EQ(Eval("savegame.ReadDone()"), "2");
  EXPECT_EQ(log.Count("Writing save game full/game.sav failed: Disk Full"), 1u) << log.Text();
  EXPECT_EQ(log.Count("Save game written"), 0u) << log.Text();
  EXPECT_EQ(ReadDisk("game.sav"), before);
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "game.sav.new"));

  struct Case
  {
    const char* pInit;
    const char* pLine;  // the log line's beginning
  } cases[] = {
      {"savegame.ReadInit('t/missing.sav')", "Reading save game t/missing.sav failed: File Not Found"},
      {"savegame.ReadInit('t/junk.sav')", "Reading save game t/junk.sav failed: "},
      {"savegame.MountInit('t/junk.sav')", "Reading save game t/junk.sav failed: "},
  };
  WriteDisk("junk.sav", std::string(300, 'j'));
  for (const Case& c : cases) {
    // A new capture for each case, so the count of 1 covers this case's lines alone.
    Corvel::Test::LogCapture lines;
    // Cleared first, or the error of the case before would satisfy the check below.
    Pelgin::SetLastSaveError(nullptr);
    EXPECT_NE(Eval(c.pInit), "0") << c.pInit;
    EXPECT_EQ(Eval("LastSaveError() ~= 0"), "true") << c.pInit;
    EXPECT_EQ(lines.Count(c.pLine), 1u) << lines.Text();
  }
}

// A save whose folder gives "_mission" the block of "_comment" is refused,
// never read with the comment's bytes as its mission.
TEST_F(SaveGames, ASaveWhoseEntriesShareABlockIsRefused)
{
  {
    Corvel::RCPtr<Corvel::IBlock> file;
    Corvel::RCPtr<Corvel::IPool> pool;
    const uint32_t uMode = Corvel::FS::OPEN_READ | Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE;
    ASSERT_EQ(Corvel::FS::Open(file, "t/demo.sav", uMode), nullptr);
    ASSERT_EQ(Corvel::CreateBlockPool(pool, file), nullptr);
    // The pack is built by hand instead of through WriteDone, which would compress it and leave no
    // directory to change in place.
    Corvel::RCPtr<Corvel::IFileSystem> pack = Corvel::CreatePackFS(pool);
    Pelgin::SavegameHeader header;
    header.m_Mission = "the mission";
    header.m_Comment = "the comment";
    m_pRoot->Mount(pack, "Crafted");
    ASSERT_EQ(Pelgin::WriteSavegameHeader("Crafted/demo", header), nullptr);
    m_pRoot->Unmount("Crafted");
    // The directory has to be in the root block before it is read and altered, and the pack is let
    // go so that it cannot write its own version over the change.
    ASSERT_EQ(pack->Flush(), nullptr);
    pack.Reset();
    // Root entries: handle (4 bytes), attributes (4), name length (2), name.
    Corvel::RCPtr<Corvel::IBlock> root;
    ASSERT_EQ(pool->OpenBlock(root, pool->GetRootHandle()), nullptr);
    std::vector<uint8_t> v(root->GetSize());
    ASSERT_EQ(root->Read(0, v.data(), uint32_t(v.size())), nullptr);
    // The size of the block means "not found", as no entry can begin there; the asserts after the
    // loop rely on it.
    size_t uMission = v.size(), uComment = v.size();
    // Each step skips the 10 fixed bytes and the name: "demo_mission" has 12 letters, so its entry
    // takes 22. The condition keeps the fixed part, with the length that is read first, inside the
    // block.
    for (size_t uAt = 0, uLength = 0; uAt + 10 <= v.size(); uAt += 10 + uLength) {
      // The length is stored low byte first: the bytes 12 and 0 give 12.
      uLength = size_t(v[uAt + 8] | v[uAt + 9] << 8);
      std::string name(v.begin() + ptrdiff_t(uAt) + 10, v.begin() + ptrdiff_t(uAt + 10 + uLength));
      if (name == "demo_mission")
        uMission = uAt;
      else if (name == "demo_comment")
        uComment = uAt;
    }
    ASSERT_LT(uMission, v.size());
    ASSERT_LT(uComment, v.size());
    // Only the 4 handle bytes are copied. Both names stay in the directory, but "_mission" now
    // leads to the block of "_comment".
    std::copy(v.begin() + ptrdiff_t(uComment), v.begin() + ptrdiff_t(uComment) + 4, v.begin() + ptrdiff_t(uMission));
    ASSERT_EQ(root->Write(0, v.data(), uint32_t(v.size())), nullptr);
  }
  // The image itself still mounts without an error; the shared block is found only when the header
  // is read.
  ASSERT_EQ(Eval("savegame.ReadInit('t/demo.sav')"), "0");
  Pelgin::SavegameHeader read;
  EXPECT_EQ(Pelgin::ReadSavegameHeader("Savegame/demo", read), Corvel::Err::FileCorrupt);
  EXPECT_NE(read.m_Mission, "the comment");
  EXPECT_NE(ThreadError().find("shares its block"), std::string::npos) << ThreadError();
}

} // namespace
