// libFuzzer target: the image readers over the input: the decoder of PNG,
// TGA, BMP and JPEG files (a decoded image must hold width x height pixels,
// and the size probe must agree with it), the DDS head reader, and a
// terrain brush pattern made from the bytes, sampled at a few points.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Pelgin/editor/edBrushPattern.h"
#include "Vistra/device/vdDds.h"
#include "Vistra/device/vdImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  using namespace Vistra::vd3d;
  ImageRGBA image;
  uint32_t uChannels = 0;
  std::string why;
  if (DecodeImage(pData, uSize, &image, &uChannels, &why)) {
    if (uint64_t(image.uWidth) * image.uHeight * 4 != image.pixels.size())
      abort();
    uint32_t uWidth = 0, uHeight = 0;
    if (ImageSizeInMemory(pData, uSize, &uWidth, &uHeight) && (uWidth != image.uWidth || uHeight != image.uHeight))
      abort();
  }
  DdsHead head;
  if (ParseDdsHead(pData, uSize, head))
    DdsLevelBytes(DdsTexelFormat(head), head.uWidth, head.uHeight);
  EDIT::BrushPattern pattern;
  if (!pattern.Decode(pData, uSize)) {
    if (uint64_t(pattern.width) * pattern.height != pattern.pixels.size())
      abort();
    for (int32_t p : {0, 1, -7, 1000})
      pattern.Sample(p, -p);
  }
  return 0;
}
