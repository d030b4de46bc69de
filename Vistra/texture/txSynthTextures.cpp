// Synthetic texture requests and their work on the render thread.
#include "Vistra/texture/txSynthTextures.h"

#include <atomic>
#include <cstdio>

#include "Corvel/core/crText.h"
#include "Vistra/texture/txBlendImages.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Queues texture requests and carries them out later with the device, so the callers never touch
// it themselves. Create registers the record and fills in its size and format at once, but its
// texture appears only when Process runs the request. Process holds the queue's lock while Run
// takes the manager's lock for each request, so code that needs both must take them in that order.
// One table of formats serves the lookups by name and by value.
struct NamedFormat
{
  const char* pName;
  D3DFORMAT format;
};

constexpr NamedFormat kSynthFormats[] = {
    {"argb32", D3DFMT_A8R8G8B8}, {"dxt1", D3DFMT_DXT1}, {"dxt3", D3DFMT_DXT3}, {"dxt5", D3DFMT_DXT5}};

// Shared by all instances, so two of them cannot hand out the same name; atomic because requests
// may come from several threads.
std::atomic<int32_t> g_nNextSynth{0};

} // namespace

D3DFORMAT SynthTextures::FormatFromName(const char* pName)
{
  // A null name matches no entry and ends as UNKNOWN.
  for (const NamedFormat& f : kSynthFormats) {
    if (pName && Corvel::CompareNoCase(pName, f.pName) == 0)
      return f.format;
  }
  return D3DFMT_UNKNOWN;
}

const char* SynthTextures::FormatName(uint32_t uFormat)
{
  for (const NamedFormat& f : kSynthFormats) {
    if (uint32_t(f.format) == uFormat)
      return f.pName;
  }
  return "unknown";
}

int32_t SynthTextures::Create(int32_t nWidth, int32_t nHeight, D3DFORMAT format, bool bMipmaps)
{
  char szName[32];
  std::snprintf(szName, sizeof szName, ":synth_%d", int(g_nNextSynth++));
  int32_t h = m_Manager.GetTextureHandle(szName);
  if (h < 0)
    return -1;
  {
    // The inner scope lets go of the manager's lock before the queue's lock is taken. Holding both
    // here would reverse the order used by Process and could deadlock.
    std::lock_guard<std::recursive_mutex> lock(m_Manager.Lock());
    TextureRecord& record = m_Manager.Store().RawRecord(h);
    // Both flags keep GetRecord from looking for a file to describe this record.
    record.bCodeCreated = record.bDescribed = true;
    record.nWidth = nWidth;
    record.nHeight = nHeight;
    record.uFormat = uint32_t(format);
    // Direct3D takes 0 as a request for the whole chain: a 64x64 texture gets 7 levels, from 64
    // down to 1.
    record.nMipLevels = bMipmaps ? 0 : 1;
  }
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Requests.push_back({Op::Create, h, {}, 0});
  return h;
}

void SynthTextures::Destroy(int32_t h)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  // Only the textures will go; the record, its name and its handle stay registered.
  m_Requests.push_back({Op::Destroy, h, {}, 0});
}

void SynthTextures::Blend(int32_t h, std::vector<int32_t> images, int32_t nOption)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Requests.push_back({Op::Blend, h, std::move(images), nOption});
}

void SynthTextures::Process(IDirect3DDevice9* pDevice)
{
  // Held until the queue is cleared, so a request arriving meanwhile waits instead of being
  // cleared without having run.
  std::lock_guard<std::mutex> lock(m_Lock);
  for (const Request& request : m_Requests)
    Run(request, pDevice);
  m_Requests.clear();
}

void SynthTextures::Run(const Request& request, IDirect3DDevice9* pDevice)
{
  std::lock_guard<std::recursive_mutex> lock(m_Manager.Lock());
  if (!m_Manager.Store().IsValid(request.h))
    return;
  TextureRecord& record = m_Manager.Store().RawRecord(request.h);
  switch (request.op) {
  case Op::Create: {
    // Drops the reference from an earlier creation before the pointer is overwritten.
    m_Manager.Store().ReleaseRecordTextures(request.h);
    IDirect3DTexture9* pTexture = nullptr;
    // Without a device, or when creation fails, the record ends with no texture and later blends
    // into it do nothing.
    if (pDevice && pDevice->CreateTexture(UINT(record.nWidth), UINT(record.nHeight), UINT(record.nMipLevels), 0,
                                          D3DFORMAT(record.uFormat), D3DPOOL_MANAGED, &pTexture, nullptr) != S_OK)
      pTexture = nullptr;
    record.pTexture = pTexture;
    // The same object under its 2D type; it adds no reference, so only pTexture is ever released.
    record.pTexture2D = pTexture;
    break;
  }
  case Op::Destroy: m_Manager.Store().ReleaseRecordTextures(request.h); break;
  case Op::Blend:
    if (record.pTexture)
      m_Images.Blend(record.pTexture, request.nOption, request.images);
    break;
  }
}

} // namespace Vistra
