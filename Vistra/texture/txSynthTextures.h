// Synthetic textures: records named ":synth_N" that scripts create with a
// size and format and fill by blending images into them. Scripts queue
// create, destroy and blend requests (any thread, under the queue's lock);
// the render thread carries them out in order at its frame start.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "Vistra/device/vdDevice.h"

namespace Vistra {

class BlendImageSet;
class TextureManager;

class SynthTextures
{
public:
  SynthTextures(TextureManager& manager, BlendImageSet& images) : m_Manager(manager), m_Images(images) {}

  // "argb32", "dxt1", "dxt3" or "dxt5" in any case; UNKNOWN otherwise.
  static vd3d::D3DFORMAT FormatFromName(const char* pName);
  // The lower-case name of one of those formats, "unknown" for any other.
  static const char* FormatName(uint32_t uFormat);

  // Names the next ":synth_N", describes its record (a full chain with
  // bMipmaps, else one level) and queues its creation; the handle.
  int32_t Create(int32_t nWidth, int32_t nHeight, vd3d::D3DFORMAT format, bool bMipmaps);
  void Destroy(int32_t h);
  // Queues a blend of the images into level 0 with the option as quality.
  void Blend(int32_t h, std::vector<int32_t> images, int32_t nOption);
  // Render thread: the queued requests in order, then an empty queue.
  void Process(vd3d::IDirect3DDevice9* pDevice);

private:
  enum class Op { Create, Destroy, Blend };
  struct Request
  {
    Op op;
    int32_t h;
    std::vector<int32_t> images;
    int32_t nOption = 0;
  };
  void Run(const Request& request, vd3d::IDirect3DDevice9* pDevice);

  TextureManager& m_Manager;
  BlendImageSet& m_Images;
  std::mutex m_Lock;
  std::vector<Request> m_Requests;
};

} // namespace Vistra
