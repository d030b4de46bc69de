// The texture manager's records as the look-up texture's slots (kept apart
// so that the slot logic builds on its own).
#include "Vistra/frame/frLutTexture.h"

#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

int32_t TextureManagerLutStore::CreateRecord(const char* pName)
{
  (void)pName; // the file is named again by Reload
  return m_Manager.NewCustomTextureRecord();
}

bool TextureManagerLutStore::IsLoading(int32_t h)
{
  return m_Manager.IsTextureReading(h);
}

void TextureManagerLutStore::FinishLoad(int32_t h)
{
  // The record is loaded again at once, so the old read is simply ended.
  m_Manager.CancelTextureRead(h);
}

const char* TextureManagerLutStore::Reload(int32_t h, const char* pName)
{
  return m_Manager.ReloadTexture(h, pName, false);
}

void TextureManagerLutStore::PollLoad(int32_t h)
{
  m_Manager.PollAsyncLoad(h);
}

bool TextureManagerLutStore::HasDeviceTexture(int32_t h)
{
  return m_Manager.GetLoadedTexture(h) != nullptr;
}

} // namespace Vistra
