// The texture manager: registration, what draws bind, reloads and releases.
#include "Vistra/texture/txTextureManager.h"

#include <algorithm>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/texture/txDtmDeviceHooks.h"
#include "Vistra/texture/txDtmVars.h"
#include "Vistra/texture/txFallbackTextureSet.h"
#include "Vistra/texture/txTextureLowLevel.h"

namespace Vistra {

using namespace vd3d;

namespace {

const float kWholeTexture[4] = {0, 0, 1, 1};

bool IsUsableName(const char* pName)
{
  if (!pName || !*pName)
    return false;
  return pName[std::strlen(pName) - 1] != '/';
}

} // namespace

TextureManager::TextureManager(Corvel::IAsyncReader* pSyncFiles, Corvel::IAsyncReader* pAsyncFiles,
                               Corvel::IAsyncReader* pHeaderFiles)
    : m_pStore(std::make_unique<CTextureLowLevel>(pSyncFiles, pAsyncFiles, pHeaderFiles)),
      m_pSetAtlas(std::make_unique<FallbackTextureSet>(*this)),
      m_pStreamingAtlas(std::make_unique<FallbackTextureSet>(*this)), m_RenderThread(std::this_thread::get_id())
{
}

TextureManager::~TextureManager()
{
  m_pDtmHooks.reset();
  if (m_pDtm)
    SetDtmHookTarget(nullptr);
  m_pDtm.reset();
  m_pStreamingAtlas.reset();
  m_pSetAtlas.reset();
  m_pStore.reset();
}

void TextureManager::SetDevice(IDirect3DDevice9* pDevice, uint32_t uMaxWidth, uint32_t uMaxHeight)
{
  // The hooks join and leave the statistics list outside our lock: the list's
  // walk prints under its own lock, the particles' print takes their render
  // lock, and a reset holds that while the hooks take ours. The hooks are
  // made and dropped on the render thread only, as here.
  std::unique_ptr<DtmDeviceHooks> pHooks;
  if (pDevice && !m_pDtmHooks)
    pHooks = std::make_unique<DtmDeviceHooks>(*this);
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_pStore->SetDevice(pDevice);
    m_pStore->SetMaxSize(uMaxWidth, uMaxHeight);
    m_RenderThread = std::this_thread::get_id();
    if (!pDevice || pHooks)
      std::swap(pHooks, m_pDtmHooks);
  }
}


int32_t TextureManager::GetTextureHandle(const char* pName, int32_t nMode)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!IsUsableName(pName))
    return -1;
  if (nMode == 1 && !m_bStreaming)
    nMode = 0;
  int32_t h = m_pStore->FindOrAddRecord(pName, nMode, m_bStreaming);
  if (h == -1)
    return -1;
  TextureRecord& record = m_pStore->RawRecord(h);
  // Streamed textures whose substitutes share one atlas region are one image:
  // the later name answers with the earlier handle.
  if (!record.bAliasResolved && m_bStreaming && record.bStreamed) {
    const float* pRect = m_pStreamingAtlas->GetRect(h);
    int32_t nAtlas = m_pStreamingAtlas->GetAtlas(h);
    if (nAtlas != -1 && !std::equal(pRect, pRect + 4, kWholeTexture)) {
      for (int32_t k = 0; k < h; ++k) {
        if (m_pStreamingAtlas->GetAtlas(k) == nAtlas && std::equal(pRect, pRect + 4, m_pStreamingAtlas->GetRect(k))) {
          record.nAlias = k;
          break;
        }
      }
    }
    record.bAliasResolved = true;
  }
  return record.nAlias != -1 ? record.nAlias : h;
}

int32_t TextureManager::FindOrLoadTexture(const char* pName, int32_t nMode)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!IsUsableName(pName))
    return -1;
  if (m_pStore->FindRecord(LowerName(pName)) == -1 && m_pStore->ResolvePath(pName).IsEmpty())
    return -1;
  return GetTextureHandle(pName, nMode);
}

int32_t TextureManager::FindTexture(const char* pName)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return pName ? m_pStore->FindRecord(LowerName(pName)) : -1;
}

// The common case, a record that has its own texture, is answered from the
// record's draw cache without the lock; the cache is filled here.
IDirect3DBaseTexture9* TextureManager::GetDeviceTexture(int32_t h)
{
  TextureDrawCache* pCache = m_pStore->FindDrawCache(h);
  if (pCache)
    if (IDirect3DBaseTexture9* pCached = pCache->pTexture.load(std::memory_order_acquire))
      return pCached;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  IDirect3DBaseTexture9* pTexture = nullptr;
  if (Valid(h) && m_bStreaming && m_pDtm && m_pStore->RawRecord(h).bStreamed) {
    pTexture = m_pDtm->GetDeviceTexture(h);
  } else if (Valid(h)) {
    TextureRecord& record = m_pStore->GetRecord(h);
    if (record.pTexture)
      pTexture = record.pTexture;
    else if (record.path.IsEmpty())
      pTexture = m_pSetAtlas->GetDeviceTexture(h);
    else if (record.bImmediate)
      pTexture = m_pStreamingAtlas->GetDeviceTexture(h);
    else
      pTexture = m_pStore->LoadNow(h);
    // The handle may have become valid since the cache was looked for.
    if (pTexture && pTexture == record.pTexture && !record.bStreamed)
      m_pStore->FindDrawCache(h)->pTexture.store(pTexture, std::memory_order_release);
  }
  if (pTexture)
    return pTexture;
  if (m_nErrorTexture == -1)
    m_nErrorTexture = m_pStore->FindOrAddRecord(kErrorTexture, 0, false);
  return m_nErrorTexture == -1 ? nullptr : m_pStore->LoadNow(m_nErrorTexture);
}

const float* TextureManager::GetTexCoordRect(int32_t h)
{
  TextureDrawCache* pCache = m_pStore->FindDrawCache(h);
  if (!pCache)
    return kWholeTexture;
  if (pCache->bWholeRect.load(std::memory_order_acquire))
    return kWholeTexture;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  const TextureRecord& record = m_pStore->RawRecord(h);
  if (m_bStreaming && m_pDtm && record.bStreamed)
    return m_pDtm->GetTexCoordRect(h);
  // The common case decided without reading the path's text.
  if (!record.bImmediate && m_pSetAtlas->GetAtlas(h) == -1) {
    if (!record.bStreamed)
      pCache->bWholeRect.store(true, std::memory_order_release);
    return kWholeTexture;
  }
  if (record.path.IsEmpty())
    return m_pSetAtlas->GetRect(h);
  if (record.bImmediate && !record.pTexture)
    return m_pStreamingAtlas->GetRect(h);
  return kWholeTexture;
}

void TextureManager::GetTextureSize(int32_t h, int32_t* pWidth, int32_t* pHeight, int32_t* pLevels)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  *pWidth = *pHeight = 0;
  *pLevels = 0x7fffffff;
  if (!Valid(h))
    return;
  TextureRecord& record = m_pStore->GetRecord(h);
  if (record.path.IsEmpty()) {
    m_pSetAtlas->GetTextureSize(h, pWidth, pHeight, pLevels);
    return;
  }
  *pWidth = record.nWidth;
  *pHeight = record.nHeight;
  *pLevels = record.nMipLevels;
}

const char* TextureManager::GetTextureName(int32_t h)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return Valid(h) ? m_pStore->RawRecord(h).name.c_str() : "";
}

const char* TextureManager::GetTexturePath(int32_t h)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return Valid(h) ? m_pStore->RawRecord(h).path.c_str() : "";
}

uint32_t TextureManager::GetTextureFormat(int32_t h)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return Valid(h) ? m_pStore->GetRecord(h).uFormat : 0;
}

IDirect3DBaseTexture9* TextureManager::GetLoadedTexture(int32_t h)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return Valid(h) ? m_pStore->RawRecord(h).pTexture : nullptr;
}

// Both read under the lock, though their callers often hold it: the record
// table may grow on another thread.
bool TextureManager::IsTextureReading(int32_t h) const
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return Valid(h) && m_pStore->RawRecord(h).nRead != -1;
}

bool TextureManager::IsTextureReady(int32_t h) const
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return Valid(h) && !m_pStore->RawRecord(h).path.IsEmpty() && m_pStore->RawRecord(h).nRead == -1;
}

void TextureManager::DumpStore()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_pStore->DumpTextures();
}

} // namespace Vistra
