// The session in save games: its record in the "_state" file, followed by
// the persisted script world.
#include "Pelgin/app/appGameSession.h"

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crPersist.h"
#include "Corvel/core/crRandom.h"
#include "Corvel/fs/fsFacade.h"
#include "Pelgin/app/appApp.h"
#include "Pelgin/app/appGameState.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/luaPersist/luaSaveGame.h"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;

// Saves and loads a session by running the same steps over one stream, whose direction decides
// whether a step writes or reads. The order is the file format: clocks, random generator, object
// handles, application data, realm, then the script world that Save and Load add after Persist. A
// change to one direction therefore has to hold for the other. The real time, its base, the
// remainders and the local and animation pauses are not stored.
ErrorCategory PersistClocks(Corvel::IPersistStream* pStream, ClockRecord& clock)
{
  uint32_t uGame = uint32_t(clock.nGameTime), uFactor = uint32_t(clock.nTimeFactor);
  uint32_t uLocal = uint32_t(clock.nLocalTime), uAnim = uint32_t(clock.nAnimTime);
  uint32_t uSpeed = uint32_t(clock.nAnimSpeed);
  bool bGamePaused = clock.bGamePaused;
  ErrorCategory err = pStream->PersistUInt(uGame);
  if (!err) err = pStream->PersistUInt(uFactor);
  if (!err) err = pStream->PersistBool(bGamePaused);
  if (!err) err = pStream->PersistUInt(uLocal);
  if (!err) err = pStream->PersistUInt(uAnim);
  if (!err) err = pStream->PersistUInt(uSpeed);
  // The clocks are written back only after all six values came through, so a file cut off here
  // leaves them as they were.
  if (err)
    return err;
  clock.nGameTime = int32_t(uGame);
  clock.bGamePaused = bGamePaused;
  clock.nTimeFactor = int32_t(uFactor);
  clock.nLocalTime = int32_t(uLocal);
  clock.nAnimTime = int32_t(uAnim);
  clock.nAnimSpeed = int32_t(uSpeed);
  return nullptr;
}

ErrorCategory PersistHandles(Corvel::IPersistStream* pStream)
{
  // A writer always stores the table. A reader skips it unless the save's header, which
  // GameState::Load reads beforehand, says it is there; a wrong answer would misalign everything
  // read after it.
  if (!pStream->IsWriting() && !IsEditorDataSaved())
    return nullptr;
  HandleManager* pHandles = HandleManager::Get();
  if (!pHandles)
    return Corvel::SetError(Corvel::Err::InvalidParameter, "%s", "no object handle table");
  return pHandles->Persist(pStream);
}

int32_t SizeOf(Corvel::IBlock* pFile)
{
  return int32_t(pFile->GetSize());
}

// The details the failing step left in the thread's error text.
const char* ErrorDetails()
{
  const char* pText = Corvel::GetThreadErrorText();
  return pText ? pText : "no other information available";
}

} // namespace

ErrorCategory GameSession::Persist(Corvel::IPersistStream* pStream)
{
  if (ErrorCategory err = PersistClocks(pStream, m_Clock))
    return err;
  if (ErrorCategory err = m_pRandom ? m_pRandom->Persist(pStream) : nullptr)
    return err;
  if (ErrorCategory err = PersistHandles(pStream))
    return err;
  if (g_pApp)
    if (ErrorCategory err = g_pApp->PersistGameData(pStream))
      return err;
  return PersistRealm(pStream);
}

// Reading destroys the attached world first, so a failure leaves the session with none. Unlike
// SetRealm it leaves the clocks alone, as Persist has just read them.
ErrorCategory GameSession::PersistRealm(Corvel::IPersistStream* pStream)
{
  Corvel::IPersistent* pObject = m_pRealm;
  if (pStream->IsWriting())
    return pStream->PersistObject(pObject);
  DoneRealm();
  ErrorCategory err = pStream->PersistObject(pObject);
  Realm* pRealm = dynamic_cast<Realm*>(pObject);
  // The stream holds nothing before the realm, so what it made is new and ours.
  if (pObject && !pRealm) {
    delete pObject;
    return err ? err : Corvel::SetError(Err::FileCorrupt, "%s", "the session holds no realm");
  }
  if (err) {
    delete pRealm;
    return err;
  }
  m_pRealm = pRealm;
  SetCurrentRealm(pRealm);
  return nullptr;
}

ErrorCategory GameSession::Save(const char* pFile)
{
  Corvel::RCPtr<Corvel::IBlock> file;
  // Truncation drops the contents of an earlier save at once, so a step that fails later leaves an
  // incomplete file under this name.
  uint32_t uMode = Corvel::FS::OPEN_READ | Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE;
  if (ErrorCategory err = Corvel::FS::Open(file, pFile, uMode)) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "Save game failed (open file %s), error is %s", pFile, err);
    return err;
  }
  Corvel::RCPtr<Corvel::IPersistStream> stream;
  Corvel::CreatePersistWriter(stream, file);
  if (!stream)
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", "save stream");
  if (ErrorCategory err = Persist(stream)) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "Save game failed (GameSession), error is %s (%s), stream size is %d", err,
                   ErrorDetails(), SizeOf(file));
    return err;
  }
  if (ErrorCategory err = SaveScriptWorld(stream)) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "Save game failed (GameLuaState), error is %s (%s), stream size is %d", err,
                   ErrorDetails(), SizeOf(file));
    return err;
  }
  // Taken before the stream goes, so the size printed can be larger than that of the finished
  // file.
  CR_PRINT(Corvel::g_chDebug, "Save game succeeded, stream size is %d", SizeOf(file));
  // The stream cuts the file back to what it wrote when it goes.
  stream.Reset();
  // Has to follow the end of the stream, which still changes the file. Its result decides whether
  // the save counts as done.
  return file->Flush();
}

// Leaves setting the wall-clock base to GameState::Start. If the script world fails to load, the
// new realm is already attached, and GameState::UndoFailedLoad destroys it.
ErrorCategory GameSession::Load(const char* pFile)
{
  if (HandleManager* pHandles = HandleManager::Get()) {
    HandleManager::PrintStats();
    pHandles->InitFreeLists();
  }
  ResetAnimTime();
  ResetLocalTime();
  ResetGameTime();
  Corvel::RCPtr<Corvel::IBlock> file;
  if (ErrorCategory err = Corvel::FS::Open(file, pFile, Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ))
    return err;
  Corvel::RCPtr<Corvel::IPersistStream> stream;
  // Flag bit 0: the objects' handles and editor data are in the stream.
  Corvel::CreatePersistReader(stream, file, IsEditorDataSaved() ? 1 : 0);
  if (!stream)
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", "load stream");
  if (ErrorCategory err = Persist(stream))
    return err;
  // The road system rebuilds its meshes here once it exists.
  return LoadScriptWorld(stream);
}

} // namespace Pelgin
