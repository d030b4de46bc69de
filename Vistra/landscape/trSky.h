// The sky cylinder's state: the sky shown, the sky being prefetched in the
// background, the cross-fade to a new sky, and the sprites drawn with the
// sky. Scripts change it on the script thread, the frame side reads it on
// the render thread: every operation takes the sky's own lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Corvel/core/crBox.h"

namespace Vistra {

class SkyCylinder
{
public:
  // The cross-fade from the previous sky to the current one.
  struct Fade
  {
    std::string previous;   // the sky faded from; empty when none
    int32_t nStartTime = 0; // game ms
    int32_t nDuration = 0;  // ms; 0 = no fade
    int32_t nOpacity = 255; // 0..255 reached at the end
    int32_t nAngle = 0;     // degrees the sky is turned
  };

  // Switches to the prefetched sky under the name: at once with fade 0 and
  // opacity 255, otherwise fading from now. False (nothing changes) while no
  // prefetched sky is ready.
  bool SetSkybox(const char* pName, int32_t nAngle, int32_t nFadeMs, int32_t nOpacity, int32_t nNow);
  // Starts loading a sky; an empty name asks for the cross-fade to be reset.
  void Prefetch(const char* pName);
  // The renderer's signal that the prefetched sky's textures are loaded.
  void CompletePrefetch();
  bool IsPrefetchDone() const;
  // Empty when none.
  std::string GetPrefetchedName() const;
  std::string GetName() const;
  Fade GetFade() const;
  // Clears the cross-fade.
  void Reset();

private:
  mutable std::mutex m_Lock;
  std::string m_Name;
  std::string m_Prefetched;
  bool m_bPrefetchDone = false;
  Fade m_Fade;
};

// The sprites drawn with the sky, in the order they were added.
class SkySprites
{
public:
  struct Sprite
  {
    int32_t nTexture = -1;
    Corvel::Box first, second;
    int32_t values[5] = {};
    int32_t nID = 0;
  };

  // Returns the new sprite's ID (0 for the first).
  int32_t Add(const Sprite& sprite);
  // An ID not in the list changes nothing; the others keep their order.
  void Remove(int32_t nID);
  void Clear();
  std::vector<Sprite> GetSprites() const;

private:
  mutable std::mutex m_Lock;
  std::vector<Sprite> m_Sprites;
  int32_t m_nNextID = 0;
};

} // namespace Vistra
