// The scripts' render mode, frame, screenshot, pixel, Targa, brightness,
// colour, billboard and minimap functions.
#include "Pelgin/app/appRenderApi.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/os/osThread.h"
#include "Pelgin/app/appColour.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appRenderEngine.h"
#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/app/appTarga.h"
#include "Pelgin/app/appThreads.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaGet.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdImageSave.h"
#include "Vistra/frame/frRequests.h"

namespace Pelgin {

namespace {

void SleepOneMs()
{
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The four forms by count: file; file, box; file, width, height; all four.
const char* ReadScreenshotArgs(lua_State* L, Vistra::ScreenshotRequest& request, const char*& pFile, bool& bForm)
{
  const Corvel::Box* pBox = nullptr;
  const char* pError = nullptr;
  bForm = true;
  switch (lua_gettop(L)) {
  case 1: pError = LuaReadArgs<const char*>(L, &pFile).pError; break;
  case 2: pError = LuaReadArgs<const char*, const Corvel::Box*>(L, &pFile, &pBox).pError; break;
  case 3: pError = LuaReadArgs<const char*, int32_t, int32_t>(L, &pFile, &request.nWidth, &request.nHeight).pError; break;
  case 4:
    pError = LuaReadArgs<const char*, int32_t, int32_t, const Corvel::Box*>(L, &pFile, &request.nWidth,
                                                                             &request.nHeight, &pBox).pError;
    break;
  default: bForm = false; break;
  }
  if (pBox)
    request.box = *pBox;
  return pError;
}

// Why a shot of that name could not be written, before it is queued: an
// extension no writer knows, or a folder that cannot be made or written
// to (probed with the temporary file the writer itself makes there).
// Null when a shot can go there.
Corvel::ErrorCategory ShotFileProblem(const char* pFile)
{
  Vistra::vd3d::D3DXIMAGE_FILEFORMAT format;
  if (!Vistra::vd3d::ImageFileFormatOfName(pFile, true, format))
    return Corvel::SetError(Corvel::Err::InvalidParameter, "%s", "not a .png, .tga, .jpg, .bmp or .dds name");
  std::string path(pFile);
  size_t uSlash = path.find_last_of('/');
  if (uSlash != std::string::npos && uSlash > 0 && !Corvel::FS::Exists(path.substr(0, uSlash).c_str()))
    if (Corvel::ErrorCategory err = Corvel::FS::CreateDirectory(path.substr(0, uSlash).c_str()))
      return err;
  std::string probe = path + ".probe";
  Corvel::RCPtr<Corvel::IBlock> file;
  uint32_t uMode = Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE;
  if (Corvel::ErrorCategory err = Corvel::FS::Open(file, probe.c_str(), uMode))
    return err;
  file.Reset();
  Corvel::FS::Delete(probe.c_str());
  return nullptr;
}

bool ModeAllowsScreenshot()
{
  uint32_t uMode = GetRenderMode();
  return uMode == kModeScene || (uMode == kModeUI && Var::vistra::InterfaceInScreenshot != 0);
}

// colour [, max [, power]] through the gamma of the direction.
int ConvertColorArgs(lua_State* L, float fGamma)
{
  int32_t nColour = 0, nMax = 255, nPower = 1;
  if (const char* pError = LuaReadArgsAtLeast<1, int32_t, int32_t, int32_t>(L, &nColour, &nMax, &nPower).pError)
    return LuaFailNil(L, "Pelgin::ConvertColor", pError);
  return LuaPushUInt(L, ConvertColor(uint32_t(nColour), nMax, nPower, fGamma));
}

// One integer, read without a report; nil when it is not there.
int SliderConversion(lua_State* L, int32_t (*pfnConvert)(int32_t))
{
  int32_t nValue = 0;
  if (LuaReadArgs<int32_t>(L, &nValue).pError)
    return LuaPushNil(L);
  return LuaPushInt(L, pfnConvert(nValue));
}

} // namespace

int32_t GetCurrentGameTime()
{
  return ReadGameSessionClock().nGameTime;
}

// A second call keeps the renderer there is.
int l_InitRenderEngine(lua_State*)
{
  EnsureRenderEngine();
  return 0;
}

int l_GetRenderMode(lua_State* L)
{
  lua_pushstring(L, GetRenderModeName());
  return 1;
}

int l_SetRenderMode(lua_State* L)
{
  const char* pName = nullptr;
  if (const char* pError = LuaReadArgs<const char*>(L, &pName).pError)
    return LuaFailNil(L, "Pelgin::l_SetRenderMode", pError);
  if (!RequestRenderMode(pName))
    LuaReportError(L, 1, (std::string("Invalid render mode specified: ") + pName).c_str());
  return 0;
}

// Only the script thread, which holds the game lock once for its loop,
// lets the lock go while it waits; any other caller asks for the frame and
// goes on. Quitting ends the wait.
int l_RenderFrame(lua_State*)
{
  Vistra::IRenderEngine* pEngine = g_pRenderEngine;
  if (!pEngine)
    return 0;
  Vistra::FrameRequests& requests = pEngine->GetRequests();
  while (requests.IsBuildingFrame() && !g_bQuit)
    SleepOneMs();
  requests.RequestOneFrame();
  uint32_t uPresented = pEngine->GetPresentCount();
  if (Corvel::OS::GetCurrentThreadId() != g_nLuaThreadId)
    return 0;
  g_GameLock.unlock();
  while (pEngine->GetPresentCount() == uPresented && !g_bQuit)
    SleepOneMs();
  g_GameLock.lock();
  return 0;
}

int l_WriteScreenshot(lua_State* L)
{
  Vistra::ScreenshotRequest request;
  const char* pFile = nullptr;
  bool bForm = false;
  if (const char* pError = ReadScreenshotArgs(L, request, pFile, bForm))
    return LuaFailNil(L, "Pelgin::l_WriteScreenshot", pError);
  Vistra::IRenderEngine* pEngine = g_pRenderEngine;
  if (!bForm || !pFile || !*pFile || !pEngine || !ModeAllowsScreenshot())
    return LuaPushBool(L, false);
  if (Corvel::ErrorCategory err = ShotFileProblem(pFile)) {
    const char* pDetails = Corvel::GetThreadErrorText();
    CR_PRINT_ERROR(Corvel::g_chVistra, "screenshot %s not written: %s (%s)\n", pFile, err, pDetails ? pDetails : "");
    return LuaPushBool(L, false);
  }
  request.file = pFile;
  pEngine->GetRequests().RequestScreenshot(request);
  return LuaPushBool(L, true);
}

// True once the last shot asked for is written; false while it waits, and
// false with the cause as a second result when it could not be written.
int l_ScreenshotWritten(lua_State* L)
{
  Vistra::IRenderEngine* pEngine = g_pRenderEngine;
  std::string why;
  if (pEngine && pEngine->GetRequests().IsScreenshotWritten(&why))
    return LuaPushBool(L, true);
  lua_pushboolean(L, 0);
  if (why.empty())
    return 1;
  lua_pushstring(L, why.c_str());
  return 2;
}

int l_RequestPixel(lua_State* L)
{
  int32_t nX = 0, nY = 0;
  Vistra::IRenderEngine* pEngine = g_pRenderEngine;
  if (pEngine && !LuaReadArgs<int32_t, int32_t>(L, &nX, &nY).pError)
    pEngine->GetRequests().RequestPixel(nX, nY);
  return 0;
}

int l_ReturnPixel(lua_State* L)
{
  uint32_t uColour = 0;
  Vistra::IRenderEngine* pEngine = g_pRenderEngine;
  if (!pEngine || !pEngine->GetRequests().GetPixel(uColour))
    return 0;
  return LuaPushUInt(L, uColour);
}

int l_RotateTarga(lua_State* L)
{
  if (lua_gettop(L) != 2)
    return 0;
  const char* pFile = nullptr;
  const char* pMode = nullptr;
  if (const char* pError = LuaReadArgs<const char*, const char*>(L, &pFile, &pMode).pError)
    return LuaFailNil(L, "Pelgin::l_RotateTarga", pError);
  RotateTargaFile(pFile, pMode);
  return 0;
}

int l_CalcSliderPosFromBrightness(lua_State* L)
{
  return SliderConversion(L, &CalcSliderPosFromBrightness);
}

int l_CalcBrightnessFromSliderPos(lua_State* L)
{
  return SliderConversion(L, &CalcBrightnessFromSliderPos);
}

int l_ColorLin2SRGB(lua_State* L)
{
  return ConvertColorArgs(L, kGammaLin2SRGB);
}

int l_ColorSRGB2Lin(lua_State* L)
{
  return ConvertColorArgs(L, kGammaSRGB2Lin);
}

int l_GenerateBillboards(lua_State*)
{
  if (Vistra::IRenderEngine* pEngine = g_pRenderEngine)
    pEngine->GetRequests().RequestBillboards();
  return 0;
}

// The point goes to the loaded world's minimap change box. Without a world,
// or without a point, there is nothing to note and nothing is reported.
int l_InvalidateMinimap(lua_State* L)
{
  Corvel::Point p;
  IMap* pMap = GetRealmMap();
  if (pMap && lua_gettop(L) >= 1 && !LuaGetPoint(L, 1, &p))
    pMap->NoteMinimapChange(p);
  return 0;
}

} // namespace Pelgin
