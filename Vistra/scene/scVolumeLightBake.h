// Baking of volume lights: the table of 50 records (grid size, bake and
// reload marks) and the one bake that may run at a time. A bake visits every
// cell of the record's grid once per face (z fastest, then y, x, face); the
// render side draws the view of the current cell, reduces it to one pixel
// and stores it, then calls Advance. While a bake runs, a list of render
// settings is overridden and restored when it ends, however it ends.
//
// Script calls and the render thread's steps reach the table through one
// lock; the frame-building side reads the current cell only between frames.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Vistra {

constexpr int32_t kVolumeLightRecords = 50;
constexpr int32_t kVolumeLightFaces = 6;

// Sides of the reduction targets: r, r/2, ... down to 1 (integer halving).
std::vector<int32_t> VolumeLightReductionChain(int32_t r);

// Look direction of face f: +z, -z, +x, -x, +y, -y; up is the look of face (f + 2) mod 6.
void VolumeLightFaceLook(int32_t nFace, float out[3]);
void VolumeLightFaceUp(int32_t nFace, float out[3]);

// Where the bake reads and writes the render settings it overrides.
class IVolumeBakeSettings
{
public:
  virtual ~IVolumeBakeSettings() = default;
  // The current integer value; 0 for an unknown name.
  virtual int32_t GetInt(const char* pName) const = 0;
  // Sets the value as a script would (changed mark, callback); unknown names are ignored.
  virtual void SetInt(const char* pName, int32_t nValue) = 0;
};

// The settings as the engine's configuration variables.
IVolumeBakeSettings& VolumeBakeConfigSettings();

struct VolumeLightDims
{
  int32_t x = 0, y = 0, z = 0;
  bool operator==(const VolumeLightDims&) const = default;
};

class VolumeLightBaker
{
public:
  using LineSink = std::function<void(const std::string&)>;

  explicit VolumeLightBaker(IVolumeBakeSettings& settings);

  // Where progress lines ("%d%%") go.
  void SetProgressSink(LineSink sink) { m_progress = std::move(sink); }

  // A free record for the light slot, or -1 when all 50 are taken.
  int32_t Allocate(int32_t nOwnerSlot);
  // Frees the record; a bake of it is finished first, restoring the settings.
  void Release(int32_t nRecord);
  // Frees every record (a world change), finishing any bake.
  void Reset();

  // False when the size is unchanged (nothing will reload) or the record is not in use.
  bool SetDims(int32_t nRecord, VolumeLightDims dims);
  VolumeLightDims GetDims(int32_t nRecord) const;
  void Invalidate(int32_t nRecord);
  void StopBaking(int32_t nRecord);

  // Render-thread frame start: records whose textures must be (re)made and
  // loaded; those marked as holding textures afterwards. Then a waiting bake
  // starts on the first invalidated record that has textures.
  std::vector<int32_t> TakeReloads();
  void StartPendingBake();

  // Render-thread step after a frame: false while waiting or idle; true
  // when the current cell and face are to be processed, then call Advance.
  bool BeginStep();
  void Advance();

  bool IsBaking() const;
  int32_t GetBakingRecord() const;
  // Current cell and face of the running bake.
  void GetCurrent(int32_t* pX, int32_t* pY, int32_t* pZ, int32_t* pFace) const;
  int32_t GetStepsDone() const;
  int32_t GetTotalSteps() const;
  int32_t GetOwner(int32_t nRecord) const;
  bool HasOverrides() const;

private:
  struct Record
  {
    int32_t m_owner = -1; // light slot, -1 = free
    VolumeLightDims m_dims;
    bool m_bNeedsBake = false;
    bool m_bChanged = false;
    bool m_bHasTextures = false;
  };

  bool Valid(int32_t n) const { return n >= 0 && n < kVolumeLightRecords && m_records[size_t(n)].m_owner >= 0; }
  void StartLocked(int32_t nRecord);
  void FinishLocked();
  void OverrideLocked();
  void RestoreLocked();

  IVolumeBakeSettings& m_settings;
  LineSink m_progress;
  mutable std::mutex m_lock;
  std::array<Record, kVolumeLightRecords> m_records;
  bool m_bReload = false;
  int32_t m_pending = 0;
  int32_t m_current = -1; // record being baked, -1 = none
  int32_t m_x = 0, m_y = 0, m_z = 0, m_face = 0;
  VolumeLightDims m_dims; // of the running bake
  int32_t m_total = 0, m_done = 0, m_lastPercent = -1, m_waitFrames = 0;
  std::vector<std::pair<std::string, int32_t>> m_overrides; // saved values, in override order
};

// The engine's baker, over the configuration variables; its progress lines
// go to the renderer's debug channel.
VolumeLightBaker& GetVolumeLightBaker();

} // namespace Vistra
