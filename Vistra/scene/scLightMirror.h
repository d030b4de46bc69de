// The scene's side of the light registry: the owner of each light object
// the map visit meets is refreshed from the game object under the game lock
// (and registered there when the object was made while no renderer
// listened) and released when the object leaves the map;
// at the end of a build the lights the culler met are marked seen, the
// registry is updated and the frame's visible lights are gathered.
// Build thread.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Corvel/core/crStats.h"
#include "Vistra/scene/scLightGather.h"

namespace Pelgin {
class GameObject;
class SceneParams;
}

namespace Vistra {

struct SceneObject;
struct SceneView;

class LightMirror
{
public:
  LightMirror();
  ~LightMirror();

  // Game lock held: the object's words, placement and flags; its slot goes
  // back into the object for the script functions.
  void Sync(Pelgin::GameObject& object, const SceneObject& o);
  void Drop(const void* pSource);
  // Where the culler lists the lights it meets in the main view.
  std::vector<SceneObject*>& Seen() { return m_Seen; }
  // Marks the met lights seen, advances the light frame, updates every
  // active light and gathers the frame's lights for the view.
  void EndBuild(Lights::LightFrame& frame, const SceneView& view, int32_t nGameTime, int32_t nRealTime);

private:
  // The lights' statistics line among the renderer's (order 200).
  class Stats final : public Corvel::StatsSender
  {
  public:
    Stats() : StatsSender(200) {}
    uint32_t PrintStats(float, uint32_t, int32_t, char* pBuffer, uint32_t uSize) override
    {
      return Lights::PrintLightStats(false, pBuffer, uSize);
    }
    const char* GetName() override { return "Lights"; }
  };

  void LogStatsChange();

  Stats m_Stats;
  std::string m_LastLogged;
  std::unordered_set<const void*> m_Known; // the light objects this scene refreshed
  std::vector<SceneObject*> m_Seen;
};

// The object's words, placement and flags into its light owner. Game lock held.
void FillLightOwner(Lights::LightOwner& owner, Pelgin::GameObject& object);
// A light object is made (script thread, game lock held): its light gets a
// slot at once, so that the scripts' flags and type go to its record.
void OnLightObjectMade(Pelgin::GameObject* pObject);
// A light object left the world: its slot is freed.
void OnLightObjectGone(Pelgin::GameObject* pObject);

// The scene colours of a parameter set at the time, with the light overbright.
Lights::SceneColors ReadLightSceneColors(const Pelgin::SceneParams* pParams, int32_t nTime);

} // namespace Vistra
