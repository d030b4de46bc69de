// The texture manager's reloads, releases, header-sized records and the
// queue of requests made off the render thread.
#include "Vistra/texture/txTextureManager.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/texture/txDtmLua.h"
#include "Vistra/texture/txDtmServices.h"
#include "Vistra/texture/txDtmVars.h"
#include "Vistra/texture/txFallbackTextureSet.h"
#include "Vistra/texture/txTextureLowLevel.h"

namespace Vistra {

using namespace vd3d;

namespace {

// The material bits that pick a kind's first or second factor, by kind:
// diffuse, normal, gloss, colorization, env mask, AO, SI, MT mask, SS mask.
const uint32_t kKindMasks[9][2] = {{0x1, 0x100000}, {0x2, 0x4},     {0x8, 0x10},
                                   {0x800, 0x0},    {0x400, 0x80000}, {0x20, 0x40},
                                   {0x80, 0x100},   {0x1000000, 0x0}, {0x2000000, 0x0}};

} // namespace

// Each kind scales the base by its own factor alone: a kind whose factor is 0
// asks for nothing, and the kinds after it are not affected.
void MaterialTexturePriorities(const MaterialRecord& material, float fPriority, const float* pKindWeights,
                               float* pOut)
{
  float fBase = std::fabs(material.TextureRequestFactor) * fPriority;
  uint32_t uBits = material.Key.MaterialBits;
  for (int i = 0; i < 9; ++i) {
    pOut[i] = -1.0f;
    if (material.Textures[i] == -1 || !(pKindWeights[i] > 0.0f))
      continue;
    float fFactor = 0.0f;
    if (uBits & kKindMasks[i][0])
      fFactor = material.Factors[0];
    else if (uBits & kKindMasks[i][1])
      fFactor = material.Factors[1];
    pOut[i] = pKindWeights[i] * fBase * fFactor;
  }
}

void TextureManager::RequestMaterialTextures(const MaterialRecord* pMaterial, float fPriority)
{
  if (!pMaterial)
    return;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  float fPriorities[9];
  MaterialTexturePriorities(*pMaterial, fPriority, m_fKindWeights, fPriorities);
  for (int32_t i = 0; i < 9; ++i)
    if (fPriorities[i] >= 0.0f)
      SetTexturePriority(pMaterial->Textures[i], fPriorities[i], i);
}

const char* TextureManager::ReloadTexture(int32_t h, const char* pPath, bool bWatch)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!Valid(h))
    return "Path Not Found";
  if (OnRenderThread()) {
    if (bWatch)
      m_WatchList.push_back(h);
    return ReloadNow(h, pPath);
  }
  TextureRecord& record = m_pStore->RawRecord(h);
  if (record.nRead != -1)
    return "Texture in use";
  record.name = m_pStore->ResolvePath(pPath);
  if (record.name.IsEmpty())
    return "Path Not Found";
  (bWatch ? m_ReloadAndWatch : m_ForcedReloads).push_back(h);
  return nullptr;
}

const char* TextureManager::ReloadNow(int32_t h, const char* pPath)
{
  Corvel::StrID path = m_pStore->ResolvePath(pPath);
  if (path.IsEmpty())
    return "Path Not Found";
  TextureRecord& record = m_pStore->RawRecord(h);
  if (path == record.path)
    return nullptr;
  if (const char* pWhy = m_pStore->VerifyCustomLoad(h, path))
    return pWhy;
  int32_t nRead = -1;
  {
    std::lock_guard<std::recursive_mutex> storeLock(m_pStore->StoreLock());
    nRead = m_pStore->SelectedReader().StartRead(path.c_str(), record.pTexture2D, true);
  }
  record.nRead = nRead;
  if (nRead == -1)
    return "LoadTexture failed";
  record.path = path;
  return nullptr;
}

void TextureManager::ReleaseTexture(int32_t h)
{
  if (h == -1)
    return;
  if (!OnRenderThread()) {
    std::lock_guard<std::mutex> lock(m_ReleaseLock);
    m_ReleaseQueue.push_back(h);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!Valid(h))
    return;
  // A streamed texture owns no device texture of its own: its slots are
  // emptied by streaming's next update, unless a draw still wants it.
  if (m_bStreaming && m_pDtm && m_pStore->RawRecord(h).bStreamed) {
    m_pDtm->QueueUncache(h);
    return;
  }
  // A read in progress fills the texture's locked levels: it ends before the texture goes.
  CancelTextureRead(h);
  m_pStore->ReleaseRecordTextures(h);
}

void TextureManager::ReleaseTextureByName(const char* pName)
{
  if (pName && *pName)
    ReleaseTexture(FindTexture(pName));
}

void TextureManager::CancelTextureRead(int32_t h)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (Valid(h))
    m_pStore->CancelRecordRead(h);
}

int32_t TextureManager::PollAsyncLoad(int32_t h)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!Valid(h) || m_pStore->RawRecord(h).nRead == -1)
    return 0;
  TextureRecord& record = m_pStore->RawRecord(h);
  if (record.bFileRead)
    return 1; // a whole-file read: the per-frame update finishes it
  int32_t nResult = m_pStore->PollDDSRead(record.nRead);
  if (nResult == 1)
    return 1;
  if (nResult != 2)
    record.path = Corvel::StrID();
  record.nRead = -1;
  return nResult;
}

int32_t TextureManager::NewTextureRecord(const char* pPath)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  int32_t h = m_pStore->AppendRecord();
  if (h == -1)
    return -1;
  TextureRecord& record = m_pStore->RawRecord(h);
  record.bCodeCreated = record.bAliasResolved = true;
  Corvel::StrID path = m_pStore->ResolvePath(pPath);
  if (OnRenderThread() && m_pStore->VerifyCustomLoad(h, path)) {
    m_pStore->ReleaseRecordTextures(h);
    m_pStore->PopRecord();
    return -1;
  }
  return h;
}

int32_t TextureManager::NewCustomTextureRecord()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  int32_t h = m_pStore->AppendRecord();
  if (h == -1)
    return -1;
  m_pStore->RawRecord(h).bCodeCreated = m_pStore->RawRecord(h).bAliasResolved = true;
  return h;
}

void TextureManager::SetTexturePriority(int32_t h, float fPriority, int32_t nKind)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_bStreaming && Valid(h) && m_pStore->RawRecord(h).bStreamed) {
    m_pStore->RawRecord(h).nKind = nKind;
    if (m_pDtm)
      m_pDtm->RequestPriority(h, fPriority);
  }
}

void TextureManager::AddHiResObject(const Pelgin::GameObject* pObject)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_pDtm)
    m_pDtm->AddForcedObject(pObject);
}

void TextureManager::RemoveHiResObject(const Pelgin::GameObject* pObject)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_pDtm)
    m_pDtm->RemoveForcedObject(pObject);
}

std::vector<const Pelgin::GameObject*> TextureManager::HiResObjects()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_pDtm ? m_pDtm->ForcedObjects() : std::vector<const Pelgin::GameObject*>();
}

void TextureManager::SetHiResMaterials(const std::vector<ForcedMaterials>& copies)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_pDtm)
    m_pDtm->SetForcedMaterials(copies);
}

void TextureManager::SetMode(bool bStreaming)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (bStreaming == m_bStreaming)
    return;
  m_bStreaming = bStreaming;
  m_pStore->ClearDrawCaches();
  if (!bStreaming) {
    if (m_pDtm) {
      m_pDtm->Flush();
      m_pDtm->OnDeviceLost();
    }
    return;
  }
  if (!m_pDtm) {
    m_pDtmSettings = std::make_unique<DtmSettings>();
    m_pDtmServices = std::make_unique<TextureManagerDtmServices>(*this);
    LoadDtmSettings(*m_pDtmSettings);
    m_pDtm = std::make_unique<CDynamicTextureManager>(*m_pDtmServices, *m_pDtmSettings);
    m_pDtm->RequestReset();
    SetDtmHookTarget(m_pDtm.get());
  } else {
    m_pDtm->OnDeviceRestore();
  }
}

// Streaming plans with the priorities the last frame's draws asked for,
// then starts collecting this frame's.
void TextureManager::Update()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_pStore->ProcessPendingReads();
  if (m_pDtm) {
    const auto& post = GetDtmLuaContext().postEvent;
    m_pDtm->Lending().FrameStep([this] { m_pDtm->Flush(); }, [this] { m_pDtm->RequestReset(); },
                                [&post](const char* pName) {
                                  if (post)
                                    post(pName);
                                });
  }
  if (!m_bStreaming || !m_pDtm || !m_pStore->GetDevice())
    return;
  if (m_bDtmFromVars)
    LoadDtmSettings(*m_pDtmSettings);
  if (m_pDtm->IsResetRequested())
    m_pDtm->Reset();
  m_pDtm->Update();
  m_pDtm->BeginFrame();
  LoadKindWeights();
  if (m_bDtmFromVars)
    StoreDtmActiveLoads(*m_pDtmSettings);
}

// Nine weights of 1.0, the first seven then from their percent variables.
void TextureManager::LoadKindWeights()
{
  std::fill(std::begin(m_fKindWeights), std::end(m_fKindWeights), 1.0f);
  if (!m_bDtmFromVars)
    return;
  namespace v = Pelgin::Var::vistra;
  const int32_t nPercent[7] = {v::DtmDiffusePriority, v::DtmNormalPriority, v::DtmGlossPriority,
                               v::DtmColorizationPriority, v::DtmEnvMaskPriority, v::DtmAOPriority,
                               v::DtmSIPriority};
  for (int i = 0; i < 7; ++i)
    m_fKindWeights[i] = float(nPercent[i]) * 0.01f;
}

// Queued reloads carry their resolved path in the record's name until now.
void TextureManager::ApplyQueue(std::vector<int32_t>& queue, bool bForced)
{
  std::vector<int32_t> work;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    work.swap(queue);
  }
  for (int32_t h : work) {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    TextureRecord& record = m_pStore->RawRecord(h);
    std::string path = record.name.c_str();
    record.name = Corvel::StrID();
    if (bForced)
      record.path = Corvel::StrID();
    ReloadNow(h, path.c_str());
    if (!bForced)
      m_WatchList.push_back(h);
  }
}

void TextureManager::ProcessQueuedRequests()
{
  ApplyQueue(m_ReloadAndWatch, false);
  ApplyQueue(m_ForcedReloads, true);
  std::vector<int32_t> releases;
  {
    std::lock_guard<std::mutex> lock(m_ReleaseLock);
    releases.swap(m_ReleaseQueue);
  }
  for (int32_t h : releases)
    ReleaseTexture(h);
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  for (int32_t h : m_WatchList) {
    TextureRecord& record = m_pStore->RawRecord(h);
    if (record.nRead == -1 || record.bFileRead)
      continue;
    int32_t nResult = m_pStore->PollDDSRead(record.nRead);
    if (nResult == 1)
      continue;
    record.nRead = -1;
    if (nResult != 2)
      record.path = Corvel::StrID();
  }
}

void TextureManager::ReleaseAllTextures()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_pDtm) {
    // The slots go with the rest; a later switch-on or reset makes them again.
    m_pDtm->OnDeviceLost();
    m_pDtm->RequestReset();
  }
  m_pStore->ReleaseAllRecordTextures();
}

bool TextureManager::AreFallbacksLoaded()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  bool bDone = m_pSetAtlas->PollLoads();
  return m_bStreaming ? m_pStreamingAtlas->PollLoads() && bDone : bDone;
}

void TextureManager::ReleaseFallbacks()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_pSetAtlas->ReleaseAll();
  if (m_bStreaming)
    m_pStreamingAtlas->ReleaseAll();
}

} // namespace Vistra
