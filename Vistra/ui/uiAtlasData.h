// The image, text and atlas records the UI layer's sources share; guarded
// by the UI lock.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Vistra/ui/uiImages.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiRectPacker.h"

namespace Vistra::UIL {

constexpr int32_t kImageOwnerBase = 0x7fffffff;

struct AtlasData
{
  std::vector<ImageRecord> images;
  std::unordered_map<std::string, int32_t> imageMap;
  std::vector<TextRecord> texts;
  std::unordered_map<std::string, int32_t> textMap;
  std::unique_ptr<RectPacker> pPacker;
  int32_t nOwnerBase = kImageOwnerBase;
  size_t uPlacedImages = 0, uPlacedTexts = 0;
  std::vector<Corvel::Box> oldBoxes;
  std::vector<int32_t> oldPlacements;
  uint64_t uFileReads = 0;
  // Own textures of images and texts a flush took out of the cache. A flush
  // runs in a rebuild, which may be on the script thread, and device objects
  // go only on the render thread: ReleaseDroppedTextures lets them go there.
  std::vector<vd3d::IDirect3DTexture9*> dropped;
};

AtlasData& Atlas();
// Render thread, under the UI lock: releases the textures a flush dropped.
void ReleaseDroppedTextures(AtlasData& a);
// The drawing state's second texture resolved for a command (-1 none), clearing it,
// and a command carrying the state's clip, blend and transition (uiLayer.cpp).
int32_t ResolveSecond(const Corvel::Box& reference);
// Makes the second texture inactive and removes its placement function.
void ClearSecond();
// Installs the placement function and its reference size (nine-slice frames, texts).
void PlaceSecond(SecondPlacement place, const Corvel::Point& refSize);
Command MakeStateCommand(int32_t nKind, uint32_t uColor, uint8_t nDesat);
// The atlas pixels an image command shows (maximum exclusive), animated cell applied.
Corvel::Box GetAtlasSourceBox(const struct Command& c);
// The current cell of a sprite sheet laid over the box.
Corvel::Box ApplyAnimationFrame(const Corvel::Box& box, const struct FrameAnim& anim);

} // namespace Vistra::UIL
