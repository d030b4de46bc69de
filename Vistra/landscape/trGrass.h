// Grass kept as packed instances instead of game objects: a grid of 48 m
// cells over the map, each holding runs of up to 1024 eight-byte instances
// per grass class, stored as "grass.bin" in the realm's folder. Packing
// turns the objects of grass classes (cfBakeInGrass) into instances and
// takes them out of the world; unpacking makes objects again. Scripts place
// load and save requests and run the remover handshake; the render thread
// serves both once a frame. Everything is guarded by one lock. It comes
// after the game-object lock (Pelgin::g_GameObjectLock): a change of world
// loads the grass under that lock, and packing and unpacking make and retire
// game objects, so they take that lock before this one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crVector.h"
#include "Corvel/core/crStrID.h"
#include "Vistra/device/vdDevice.h"

namespace Pelgin {
class GameObject;
}

namespace Vistra {

class VertexBuffer;
class Shader;
struct TerrainPatchEntry;
struct MaterialRecord;

class Grass
{
public:
  static constexpr int32_t kCellSize = 4800;     // world units (48 m)
  static constexpr uint32_t kMaxRun = 1024;      // instances per record
  static constexpr const char* kFileName = "grass.bin";

  // Eight bytes in memory, on disk and in the instance stream alike:
  // height, y, x, up x, blue, green, red, up y.
  struct Instance
  {
    uint8_t b[8] = {};

    uint32_t Word0() const { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }
    uint32_t Word1() const { return uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24; }
    static Instance FromWords(uint32_t uWord0, uint32_t uWord1);
    // A removed instance keeps its slot with word 1 cleared.
    bool IsRemoved() const { return Word1() == 0; }
  };
  static_assert(sizeof(Instance) == 8);

  struct Record
  {
    uint32_t uType = 0;                 // index into the class names
    VertexBuffer* pBuffer = nullptr;    // the uploaded instances, made when first drawn
    std::vector<Instance> instances;
  };

  struct Cell
  {
    std::vector<Record> records;
    int32_t nMinZ = 0, nMaxZ = 0;       // ground heights the height bytes span
  };

  // The whole set; no cells means no grid was loaded yet.
  struct Grid
  {
    int32_t nWidth = 0, nHeight = 0;    // cells
    std::vector<Cell> cells;            // row by row
    std::vector<Corvel::StrID> names;   // grass class names, a record's type indexes them

    bool Exists() const { return !cells.empty(); }
    uint32_t TotalRecords() const;
  };

  // The bytes of grass.bin, or none when the grid holds no record.
  static std::vector<uint8_t> Encode(const Grid& grid);
  // Reads a file for a grid of the given size (the file does not store it).
  // A file that does not fit that grid gives false with the reason, and the
  // grid stays empty (every cell without records; the names untouched).
  static bool Decode(const uint8_t* pData, size_t uSize, int32_t nWidth, int32_t nHeight, Grid& grid,
                     std::string* pWhy);

  // The instance of an object standing in cell (x, y) whose heights span
  // [nMinZ, nMaxZ].
  static Instance ComputeInstance(const Pelgin::GameObject& object, int32_t nCellX, int32_t nCellY, int32_t nMinZ,
                                  int32_t nMaxZ);
  // Moves, tilts and tints an object as the instance says.
  static void PlaceInstance(int32_t nCellX, int32_t nCellY, Pelgin::GameObject& object, const Instance& instance);
  // Where an instance stands (z none).
  static Corvel::Point InstancePos(int32_t nCellX, int32_t nCellY, const Instance& instance);

  Grass();
  ~Grass();
  Grass(const Grass&) = delete;
  Grass& operator=(const Grass&) = delete;

  static Grass& Get();
  // Lets the world reach the grass: a realm made current loads its grass
  // (none clears it), a reset world starts empty, a height change re-packs
  // its box. False removes them.
  static void InstallRealmLinks(bool bOn);

  // Reads grass.bin of the folder (null: the current realm's folder) and
  // replaces all grass; the grid takes the current terrain's size.
  void Load(const char* pFolder);
  // Replaces all grass with an empty grid of the current terrain's size (a
  // new world: the folder's grass.bin belongs to the map it replaced).
  void LoadEmpty();
  // Writes grass.bin into the folder (null: the realm's folder under
  // "write/"); deletes it when there is no record. False when it failed.
  bool Save(const char* pFolder);
  // Drops all grass and its render data; the caller holds the lock.
  void Clear();
  void ClearLocked();

  // Packs (or unpacks) the cells a box touches; null: the whole grid.
  void UpdateArea(const Corvel::Box* pBox, bool bUnpack);

  // Render thread, once a frame: the pending load or save, the remover.
  void ProcessPendingIO();
  void ProcessRemover();

  // Render thread: lets go of what other threads dropped (instance buffers,
  // the render data of a cleared grid), then draws the records of the cells
  // under the visible patches that are nearer than the fade range, one
  // instanced draw each. bGBuffer: into the deferred G-buffer; otherwise
  // forward, or lit by the light buffer under deferred type 1. True when
  // anything was drawn. The remover and requests are served at frame start.
  bool Render(const std::vector<TerrainPatchEntry>& patches, bool bGBuffer = false);
  // Render thread, before the device goes: every device object of the grass.
  void ReleaseRenderData();
  // The engine's materials by name (null: none), which give each class's
  // mesh its textures; set by the engine at start-up.
  using MaterialLookup = std::function<const MaterialRecord*(const char*)>;
  void SetMaterialLookup(MaterialLookup lookup);
  struct DrawStats
  {
    int32_t nDraws = 0, nInstances = 0;
    Corvel::Vec4F fade{0.0f, 0.0f, 0.0f, 0.0f};  // the "GrassFade" of the last draw
  };
  DrawStats GetLastDrawStats();

  // Script side of the persister: a request replaces a pending one.
  void RequestLoad(const char* pFolder);
  void RequestSave(const char* pFolder);
  bool IsRequestDone();

  // Script side of the remover (elements are 1-based).
  void RemoverRequestData(const Corvel::Box& box);
  bool RemoverDataReady();
  int32_t RemoverSize();
  bool RemoverElement(int32_t i, Corvel::Point& out);
  void RemoverDelElement(int32_t i);
  void RemoverDone();
  bool RemoverFinished();
  int32_t RemoverState();

  // A copy of the data, and a grid put in place of all grass (tests, tools).
  Grid Snapshot();
  void Replace(Grid grid);
  std::recursive_mutex& Lock() { return m_Lock; }

private:
  struct CellRange
  {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
  };
  CellRange RangeOf(const Corvel::Box* pBox) const;
  void DropRecords(Cell& cell);
  void UnpackCell(Cell& cell, int32_t x, int32_t y);
  struct PackScratch;
  void PackCell(Cell& cell, int32_t x, int32_t y, PackScratch& scratch);
  uint32_t NameIndex(Corvel::StrID name);
  struct RenderCaches;
  struct TypeEntry;
  TypeEntry* GetTypeRenderData(uint32_t uIndex);
  void DrawRecord(vd3d::IDirect3DDevice9& device, Cell& cell, Record& record, int32_t x, int32_t y, bool bNear,
                  float fDistance, const Corvel::Vec4F& fade, int32_t nKind);
  void RequestTypeTextures();
  Shader* KindShader(TypeEntry& type, int32_t nKind, bool bNear);
  void RetireRenderCaches();
  void ReleaseDroppedBuffers();

  std::recursive_mutex m_Lock;
  Grid m_Grid;
  std::vector<VertexBuffer*> m_Dropped;
  int32_t m_nRequest = 0;               // 0 none, 1 load, 2 save
  std::string m_RequestFolder;
  bool m_bRequestHasFolder = false;
  // Remover: 0 idle, 1 positions asked, 2 positions ready, 3 removal asked.
  int32_t m_nRemoverState = 0;
  Corvel::Box m_RemoverBox;
  std::vector<Corvel::Point> m_RemoverElements;
  // Raised by every pack, unpack and load: a removal whose positions were
  // read before a change of the grass is dropped.
  uint32_t m_uGeneration = 0;
  uint32_t m_uRemoverGeneration = 0;
  // Per class render data and instanced declarations; a cleared grid's wait
  // in the retired list for the render thread.
  std::unique_ptr<RenderCaches> m_pCaches;
  std::vector<std::unique_ptr<RenderCaches>> m_Retired;
  bool m_bResourceFailure = false;
  DrawStats m_LastDraw;
  MaterialLookup m_MaterialLookup;
  // Per class name: the largest texture detail the last draw asked for.
  std::vector<float> m_Detail;
};

} // namespace Vistra
