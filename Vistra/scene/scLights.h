// The light registry: one record per light object (a class with cfLight),
// rebuilt every built frame from the nine extended user-data words of its
// owner, with colour animation (fades, flicker, scene colours), and the set
// of lights seen lately that the frame's gathering turns into visible lights.
//
// Records live in chunks that never move, so a record read by slot outside
// the lock stays valid while a registration on another thread grows the
// table. The bit sets, the owners' slots and every record write are guarded
// by the registry lock; the frame counter is written by the build thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Corvel/core/crPoint.h"
#include "Corvel/core/crVector.h"

namespace Vistra {

class ClipVolume;

namespace Lights {

// Flags a script may set, then those only the renderer sets.
constexpr uint32_t elfCastShadow = 8, elfCastShadowImportant = 16, elfHasSpecular = 32, elfScaleMask = 128,
                   elfVolumeLight = 256;
constexpr uint32_t elfMaskTexture = 0x40, elfOff = 0x10000, elfSeen = 0x20000;
constexpr uint32_t eLightTypePoint = 0, eLightTypeSpot = 1, eLightTypeBox = 2, eLightTypeDir = 3;
constexpr uint32_t kTypeMask = 7;
constexpr int32_t kNever = 0x7fffffff;

// What the registry reads of a light's owner. The scene refreshes it from
// the game object under the game lock, on the thread that runs UpdateAll.
struct LightOwner
{
  uint32_t words[9] = {};          // extended user data 0..8
  Corvel::Point pos{0, 0, 0};      // world units
  Corvel::Point visualPos{0, 0, 0}; // at the object's own clock
  Corvel::Mat4F world = Corvel::Mat4Identity(); // metres
  Corvel::Vec3F axis{0.0f, 0.0f, 4096.0f};     // the integer axis as floats
  int32_t nAngle = 0;              // arc-minutes (the kept one while attached)
  bool bVisible = true;            // enumeration flag Visible
  bool bRealTime = false;          // runs on the real-time clock
  std::string maskTexture;         // empty: none
  int32_t nSlot = -1;              // the light's slot; guarded by the registry lock
  const void* pObject = nullptr;   // the game object, for flags set before it had a slot
};

struct LightRecord
{
  uint32_t m_flags = elfOff;
  Corvel::Vec3F m_pos;
  float m_attenScale = 0.0f;
  Corvel::Vec3F m_dir;
  float m_dirW = 0.0f;
  float m_innerRadius = 0.0f, m_radius = 0.0f, m_shadowRange = 0.0f;
  float m_color[4] = {};
  float m_brightness = 0.0f;
  Corvel::Vec3F m_boxSize;
  int32_t m_maskTexture = -1;
  float m_coneAngle = 0.0f;
  int32_t m_volumeLight = -1;
  // Not copied into visible lights.
  float m_attenInv = 0.0f, m_brightnessCopy = 0.0f;
  Corvel::Point m_ptLastPos{0, 0, kNever};
  Corvel::Vec3F m_colorA, m_colorB;
  LightOwner* m_pOwner = nullptr;
  int32_t m_t0 = 0, m_t1 = 0;
  float m_invPeriod = 0.0f;
  int32_t m_frameReleased = kNever, m_frameSeen = kNever;
  uint32_t m_animMode = 0, m_gameClock = 0, m_moved = 0;
};

// The scene colours and desaturation weights a frame's colours use.
struct SceneColors
{
  float env1[4] = {}, env2[4] = {};
  bool bEnv1 = false, bEnv2 = false;
  float desat[3] = {};
};

class IVisibleLightEnum
{
public:
  virtual void Visit(int32_t nSlot) = 0;
  virtual ~IVisibleLightEnum() = default;
};

// Builds the flicker table and drops every volume-light record.
void Init();
void Done();

void RegisterLight(LightOwner& owner);
void UnregisterLight(LightOwner& owner);
// The owner of a light object, by its game object: made from the initial
// values and registered at once when the object has none yet (as the object
// is made, or when a frame first meets it). Shared, so that a refresh on the
// build thread keeps its owner alive while another thread releases it.
std::shared_ptr<LightOwner> AddLightObject(const void* pObject, const LightOwner& initial);
std::shared_ptr<LightOwner> FindLightObject(const void* pObject);
// The object left the world: its light's slot is freed and its owner forgotten.
void ReleaseLightObject(const void* pObject);
// The culler met the light object: registers it when needed and marks it seen
// unless its sphere is outside the volume.
void OnLightObjectVisible(LightOwner& owner, const ClipVolume& volume);
// The culling sphere of the light's type, metres; false for other types.
bool GetLightSphere(const LightOwner& owner, Corvel::Vec3F& centre, float& fRadius);

// Updates and colours every active light (times in ms).
void UpdateAll(int32_t nGameTime, int32_t nRealTime, const SceneColors& colors);
void EnumActiveLights(IVisibleLightEnum& e);
// Calls pfn with each active slot's record in ascending slot order, under the lock.
void VisitActiveLights(void (*pfn)(const LightRecord& r, void* pUser), void* pUser);
// The active slots in ascending order, each with a copy of its record taken under the lock.
void CopyActiveLights(std::vector<int32_t>& slots, std::vector<LightRecord>& records);

// A copy of the record; false for a slot outside the table.
bool GetRecord(int32_t nSlot, LightRecord& out);
// Flags and type through the owner's slot; false without one.
bool GetFlags(const LightOwner& owner, uint32_t& uFlags);
bool SetFlags(const LightOwner& owner, uint32_t uFlags);
// The same by slot, checked against the table under the lock; SetType
// keeps every flag but the type.
bool GetFlagsOfSlot(int32_t nSlot, uint32_t& uFlags);
bool SetFlagsOfSlot(int32_t nSlot, uint32_t uFlags);
bool SetTypeOfSlot(int32_t nSlot, uint32_t uType);
// Flags (or with bTypeOnly the type bits alone) a script set on a light
// object that has no slot yet: its record takes them when it registers.
// Forgotten when the object's owner goes.
void SetPendingFlags(const void* pObject, uint32_t uValue, bool bTypeOnly);
bool GetPendingFlags(const void* pObject, uint32_t& uFlags);
void ForgetPendingFlags(const void* pObject);
int32_t GetTableSize();
int32_t GetFrame();
void NextFrame();

// Pieces of a light's world matrix (point, spot and box lights).
Corvel::Mat4F GetScaleMatrix(const LightRecord& r);
Corvel::Mat4F GetRotationMatrix(const LightRecord& r);
Corvel::Mat4F ComputeWorldMatrix(const LightRecord& r);

// The light constants a script reads from `const`: elfCastShadow ...
// eLightTypeDir.
struct LightConstant
{
  const char* pName;
  int32_t nValue;
};
extern const LightConstant g_LightConstants[9];

// A packed colour (blue, green, red, intensity percent) in linear light.
Corvel::Vec3F UnpackColor(uint32_t uPacked);
// The colour of the record at the time; mode 3 and 4 follow the scene colours.
void EvaluateColor(LightRecord& r, int32_t nGameTime, int32_t nRealTime, const SceneColors& colors);
// The record from its owner as of the frame (the lock held).
void UpdateRecord(LightRecord& r, int32_t nFrame);

// The mask texture look-up (name to handle, -1 none); the engine installs it.
void SetMaskTextureLookup(int32_t (*pfn)(const std::string& name));
int32_t LookUpMaskTexture(const std::string& name);

// The volume-light records a light may hold (a fixed table of 50).
int32_t AllocVolumeLight(int32_t nOwnerSlot); // -1, with a message, when all are taken
void ReleaseVolumeLight(int32_t n);

// For tests: back to an empty table of 512 fresh records and frame 0.
void ResetForTest();

} // namespace Lights
} // namespace Vistra
