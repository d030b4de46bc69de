// Double-buffered colour look-up texture.
#include "Vistra/frame/frLutTexture.h"

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"

namespace Vistra {

LutTextures::LutTextures(ILutTextureStore& store, bool (*pIsRenderThread)())
  : m_Store(store), m_pIsRenderThread(pIsRenderThread)
{
}

void LutTextures::RequestLutTexture(const char* pName)
{
  if (!m_pIsRenderThread()) {
    std::lock_guard<std::mutex> lock(m_PendingLock);
    m_PendingName = pName;
    return;
  }
  LoadIntoSpare(pName);
}

void LutTextures::LoadIntoSpare(const char* pName)
{
  if (m_nHandles[0] < 0 && m_nHandles[1] < 0) {
    m_nHandles[0] = m_Store.CreateRecord(pName);
    m_nHandles[1] = m_Store.CreateRecord(pName);
  }
  int32_t h = m_nHandles[1 - m_nCurrent.load()];
  if (h < 0)
    return;
  if (m_Store.IsLoading(h))
    m_Store.FinishLoad(h);
  // The current table stays in use when the new one cannot be had.
  if (const char* pWhy = m_Store.Reload(h, pName)) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "cube map %s not loaded: %s\n", pName, pWhy);
    m_bSwapPending = false;
    return;
  }
  m_SpareName = pName;
  m_bSwapPending = true;
}

void LutTextures::UpdateLutTexture()
{
  std::string pending;
  {
    std::lock_guard<std::mutex> lock(m_PendingLock);
    pending.swap(m_PendingName);
  }
  if (!pending.empty())
    LoadIntoSpare(pending.c_str());
  // Only a slot that was asked to load may take over: the old table, once
  // swapped out, is ready too and must not come back the next frame.
  int b = 1 - m_nCurrent.load();
  int32_t h = m_nHandles[b];
  if (!m_bSwapPending || h < 0)
    return;
  if (m_Store.IsLoading(h))
    m_Store.PollLoad(h);
  if (m_Store.IsLoading(h))
    return;
  if (m_Store.HasDeviceTexture(h)) {
    m_nCurrent.store(b);
    CR_PRINT(Corvel::g_chVistra, "cube map %s in use\n", m_SpareName.c_str());
  } else {
    CR_PRINT_ERROR(Corvel::g_chVistra, "cube map %s not loaded: its file gave no texture\n", m_SpareName.c_str());
  }
  m_bSwapPending = false;
}

int32_t LutTextures::GetCurrentHandle() const
{
  return m_nHandles[m_nCurrent.load()];
}

bool LutTextures::HasPendingName()
{
  std::lock_guard<std::mutex> lock(m_PendingLock);
  return !m_PendingName.empty();
}

void LutTextures::ClearPendingName()
{
  std::lock_guard<std::mutex> lock(m_PendingLock);
  m_PendingName.clear();
}

} // namespace Vistra
