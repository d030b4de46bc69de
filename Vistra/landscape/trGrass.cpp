// Grass data, its file, packing, unpacking and the remover.
#include "Vistra/landscape/trGrass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crMath.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Vistra/render/reEngineFile.h"

namespace Vistra {

namespace {

constexpr int32_t kCell = Grass::kCellSize;
// Class names read from a file: at most this long, and interned only while
// the name store keeps this much free.
constexpr ptrdiff_t kMaxNameBytes = 255;
constexpr uint32_t kKeepNameStoreFree = 65536;
// A decoded grass.bin larger than this is refused before anything is read.
constexpr uint32_t kMaxFileBytes = 256u << 20;

void PutBigEndian(std::vector<uint8_t>& out, uint32_t u)
{
  out.push_back(uint8_t(u >> 24));
  out.push_back(uint8_t(u >> 16));
  out.push_back(uint8_t(u >> 8));
  out.push_back(uint8_t(u));
}

uint32_t GetBigEndian(const uint8_t* p)
{
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint8_t ClampByte(int64_t n) { return uint8_t(std::clamp<int64_t>(n, 0, 255)); }

// Position inside a cell from its byte, and back.
int32_t ByteToOffset(uint8_t b) { return (int32_t(b) * 4799 + 127) / 255; }
uint8_t OffsetToByte(int32_t nOffset) { return ClampByte((int64_t(nOffset) * 255 + 2399) / 4799); }

// The height byte across [nMinZ, nMaxZ], and the height it stands for.
uint8_t HeightByte(int32_t nGround, int32_t nMinZ, int32_t nMaxZ)
{
  if (nMaxZ <= nMinZ)
    return 0;
  int64_t nSpan = int64_t(nMaxZ) - nMinZ;
  return ClampByte((nSpan / 2 + (int64_t(nGround) - nMinZ) * 255) / nSpan);
}
int32_t HeightOfByte(uint8_t b, int32_t nMinZ, int32_t nMaxZ)
{
  int64_t nSpan = int64_t(nMaxZ) - nMinZ;
  return nSpan <= 0 ? nMinZ : int32_t(nMinZ + (int64_t(b) * nSpan + 127) / 255);
}

// A reader of the file's header words that never runs past its end.
struct HeaderReader
{
  const uint8_t* p;
  size_t uWords, uAt = 0;
  bool Next(uint32_t& u)
  {
    if (uAt >= uWords)
      return false;
    u = GetBigEndian(p + 4 * uAt++);
    return true;
  }
};

bool Fail(std::string* pWhy, const char* pText)
{
  if (pWhy)
    *pWhy = pText;
  return false;
}

Pelgin::Terrain* CurrentTerrain()
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  return pRealm ? pRealm->GetTerrain() : nullptr;
}

int32_t GroundAt(int32_t x, int32_t y)
{
  Pelgin::Terrain* pTerrain = CurrentTerrain();
  return pTerrain ? int32_t(pTerrain->GetHeight(Corvel::Point(x, y))) : 0;
}

} // namespace

Grass::Instance Grass::Instance::FromWords(uint32_t uWord0, uint32_t uWord1)
{
  Instance out;
  for (int i = 0; i < 4; ++i) {
    out.b[i] = uint8_t(uWord0 >> (8 * i));
    out.b[4 + i] = uint8_t(uWord1 >> (8 * i));
  }
  return out;
}

uint32_t Grass::Grid::TotalRecords() const
{
  uint32_t uTotal = 0;
  for (const Cell& cell : cells)
    uTotal += uint32_t(cell.records.size());
  return uTotal;
}

// ---- the file

std::vector<uint8_t> Grass::Encode(const Grid& grid)
{
  std::vector<uint8_t> out;
  uint32_t uTotal = grid.TotalRecords();
  if (!grid.Exists() || uTotal == 0)
    return out;
  out.resize(4); // the header's word count, filled in last
  PutBigEndian(out, uTotal);
  for (const Cell& cell : grid.cells) {
    PutBigEndian(out, uint32_t(cell.records.size()));
    if (cell.records.empty())
      continue;
    PutBigEndian(out, uint32_t(cell.nMinZ));
    PutBigEndian(out, uint32_t(cell.nMaxZ));
    for (const Record& record : cell.records) {
      PutBigEndian(out, record.uType);
      PutBigEndian(out, uint32_t(record.instances.size()));
    }
  }
  PutBigEndian(out, uint32_t(grid.names.size()));
  // The names go in as bytes, each with its zero, padded to whole words.
  for (Corvel::StrID name : grid.names) {
    const char* pText = name.c_str() ? name.c_str() : "";
    out.insert(out.end(), pText, pText + std::char_traits<char>::length(pText) + 1);
  }
  while (out.size() % 4)
    out.push_back(0);
  uint32_t uWords = uint32_t(out.size() / 4 - 1);
  out[0] = uint8_t(uWords >> 24);
  out[1] = uint8_t(uWords >> 16);
  out[2] = uint8_t(uWords >> 8);
  out[3] = uint8_t(uWords);
  for (const Cell& cell : grid.cells)
    for (const Record& record : cell.records)
      for (const Instance& instance : record.instances)
        out.insert(out.end(), instance.b, instance.b + sizeof(Instance));
  return out;
}

bool Grass::Decode(const uint8_t* pData, size_t uSize, int32_t nWidth, int32_t nHeight, Grid& grid,
                   std::string* pWhy)
{
  grid.nWidth = std::max(nWidth, 0);
  grid.nHeight = std::max(nHeight, 0);
  grid.cells.assign(size_t(grid.nWidth) * size_t(grid.nHeight), Cell{});
  if (!pData || uSize < 4)
    return Fail(pWhy, "shorter than its header");
  uint64_t uWords = GetBigEndian(pData);
  if (4 * uWords + 4 >= uSize)
    return Fail(pWhy, "no instances after its header");
  HeaderReader header{pData + 4, size_t(uWords)};
  uint32_t uSkip = 0;
  header.Next(uSkip); // the record total, recomputed from the cells
  std::vector<Cell> cells(grid.cells.size());
  uint64_t uInstanceBytes = 0, uBytesLeft = uSize - 4 - 4 * uWords;
  uint32_t uMaxType = 0;
  bool bAnyRecord = false;
  for (Cell& cell : cells) {
    uint32_t uCount = 0;
    if (!header.Next(uCount))
      return Fail(pWhy, "header shorter than the grid's cells");
    if (uCount == 0)
      continue;
    uint32_t uMin = 0, uMax = 0;
    // Each record takes two more words: a count the header cannot hold is refused
    // before anything is allocated for it.
    if (!header.Next(uMin) || !header.Next(uMax) || uCount > (header.uWords - header.uAt) / 2)
      return Fail(pWhy, "header shorter than its records");
    cell.nMinZ = int32_t(uMin);
    cell.nMaxZ = int32_t(uMax);
    cell.records.resize(uCount);
    for (Record& record : cell.records) {
      uint32_t uInstances = 0;
      header.Next(record.uType);
      header.Next(uInstances);
      if (uInstances < 1 || uInstances > kMaxRun)
        return Fail(pWhy, "a record's instance count is not 1 to 1024");
      uInstanceBytes += uint64_t(uInstances) * sizeof(Instance);
      if (uInstanceBytes > uBytesLeft)
        return Fail(pWhy, "instances run past the file's end");
      record.instances.resize(uInstances);
      uMaxType = std::max(uMaxType, record.uType);
      bAnyRecord = true;
    }
  }
  uint32_t uNames = 0;
  if (!header.Next(uNames))
    return Fail(pWhy, "no class name count");
  // The names are bytes in the rest of the header, each ending with a zero.
  const char* pText = reinterpret_cast<const char*>(pData + 4 + 4 * header.uAt);
  const char* pEnd = reinterpret_cast<const char*>(pData + 4 + 4 * uWords);
  if (uNames > size_t(pEnd - pText))
    return Fail(pWhy, "more class names than the header holds");
  std::vector<Corvel::StrID> names;
  names.reserve(uNames);
  for (uint32_t i = 0; i < uNames; ++i) {
    const char* pZero = std::find(pText, pEnd, '\0');
    if (pZero == pEnd)
      return Fail(pWhy, "a class name runs past the header");
    // Names are interned for good: a file must not be able to fill the store.
    Corvel::StrID name;
    if (pZero - pText > kMaxNameBytes || !name.TryCreate(pText, kKeepNameStoreFree))
      return Fail(pWhy, "a class name too long for the name store");
    names.push_back(name);
    pText = pZero + 1;
  }
  // Only the names' padding may follow them: more words mean a file made
  // for another grid.
  if (pEnd - pText >= 4 || std::any_of(pText, pEnd, [](char c) { return c != 0; }))
    return Fail(pWhy, "header longer than the grid's cells and names");
  if (bAnyRecord && uMaxType >= uNames)
    return Fail(pWhy, "a record's class is not among the names");
  if (uInstanceBytes != uBytesLeft)
    return Fail(pWhy, "instance bytes do not match the records");
  const uint8_t* pInstances = pData + 4 + 4 * uWords;
  for (Cell& cell : cells)
    for (Record& record : cell.records) {
      std::copy_n(pInstances, record.instances.size() * sizeof(Instance), &record.instances.data()->b[0]);
      pInstances += record.instances.size() * sizeof(Instance);
    }
  grid.cells = std::move(cells);
  // The file's names overwrite the known ones index by index.
  if (grid.names.size() < names.size())
    grid.names.resize(names.size());
  std::copy(names.begin(), names.end(), grid.names.begin());
  return true;
}

// ---- one instance

namespace {

// The up vector of the last orientation turned: neighbouring grass mostly
// shares its tilt, and the rotation is most of an instance's work.
struct UpMemo
{
  Corvel::Point axis{0, 0, 4096};
  int32_t nAngle = 0;
  Corvel::Point up{0, 0, 4096};
};

// ComputeInstance with the ground under the object already looked up.
Grass::Instance InstanceOver(const Pelgin::GameObject& object, int32_t nCellX, int32_t nCellY, int32_t nMinZ,
                             int32_t nMaxZ, int32_t nGround, UpMemo& memo)
{
  const Corvel::Point& pos = object.m_pos;
  int32_t t = object.GetTime();
  uint8_t uHeight = HeightByte(nGround, nMinZ, nMaxZ);
  uint8_t uX = OffsetToByte(pos.x - nCellX * kCell), uY = OffsetToByte(pos.y - nCellY * kCell);
  // The visual orientation: an attached object's composed one, else its own.
  // Turning about the vertical leaves the up vector as it is, exactly as
  // the rotation computes it, so the angle is not needed then.
  Corvel::Point axis = object.GetVisualAxis(t), up(0, 0, 4096);
  if (axis.x != 0 || axis.y != 0) {
    int32_t nAngle = object.GetVisualAngle(t);
    if (axis != memo.axis || nAngle != memo.nAngle) {
      memo.axis = axis;
      memo.nAngle = nAngle;
      Corvel::RotateAxis(axis, Corvel::SinF(nAngle), Corvel::SinF(nAngle + 5400), Corvel::Point(0, 0, 4096),
                         memo.up);
    }
    up = memo.up;
  }
  uint8_t uUpX = ClampByte((int64_t(up.x) * 255 + 1048576) / 8192);
  uint8_t uUpY = ClampByte((int64_t(up.y) * 255 + 1048576) / 8192);
  uint32_t uColor = object.GetColorModifier(t) & 0xFFFFFF;
  return Grass::Instance::FromWords(uint32_t(uUpX) << 24 | uint32_t(uX) << 16 | uint32_t(uY) << 8 | uHeight,
                                    uint32_t(uUpY) << 24 | uColor);
}

} // namespace

Grass::Instance Grass::ComputeInstance(const Pelgin::GameObject& object, int32_t nCellX, int32_t nCellY, int32_t nMinZ,
                                       int32_t nMaxZ)
{
  UpMemo memo;
  return InstanceOver(object, nCellX, nCellY, nMinZ, nMaxZ, GroundAt(object.m_pos.x, object.m_pos.y), memo);
}

Corvel::Point Grass::InstancePos(int32_t nCellX, int32_t nCellY, const Instance& instance)
{
  return Corvel::Point(nCellX * kCell + ByteToOffset(instance.b[2]), nCellY * kCell + ByteToOffset(instance.b[1]));
}

namespace {

// The tilt of an instance's up vector: its horizontal part gives the axis
// (perpendicular to it) and its size the angle, tan = |h| / sqrt(1 - |h|^2).
// False for no horizontal part (upright, as made).
bool TiltOf(const Grass::Instance& instance, Corvel::Point& axis, int32_t& nAngle)
{
  float fx = float(instance.b[3]) * (2.0f / 255.0f) - 1.0f;
  float fy = float(instance.b[7]) * (2.0f / 255.0f) - 1.0f;
  float s = fx * fx + fy * fy;
  if (!(s > 0.0f))
    return false;
  float r = 1.0f / std::sqrt(s);
  // A horizontal part of length 1 or more lies flat (a tangent without end).
  float fSlope = s < 1.0f ? std::sqrt(s / (1.0f - s)) : std::numeric_limits<float>::infinity();
  float fScaled = std::min(fSlope * 4096.0f, float(std::numeric_limits<int32_t>::max() / 2));
  axis = Corvel::Point(-int32_t(4096.0f * r * fy), int32_t(4096.0f * r * fx), 0);
  nAngle = Corvel::ATan(int32_t(fScaled));
  return true;
}

constexpr uint32_t kPlacedFlags = Pelgin::gofDirtyVisuals | Pelgin::gofPermanent;

} // namespace

void Grass::PlaceInstance(int32_t nCellX, int32_t nCellY, Pelgin::GameObject& object, const Instance& instance)
{
  int32_t t = object.GetTime();
  Corvel::Point pos = InstancePos(nCellX, nCellY, instance);
  // An object made at this spot is already there: nothing moves.
  object.SetPos(pos, t, 0);
  Corvel::Point axis;
  int32_t nAngle = 0;
  if (TiltOf(instance, axis, nAngle))
    object.SetAxisAndAngle(axis, nAngle, 0);
  object.SetColorModifier(instance.Word1() & 0xFFFFFF, t, 0);
  if (object.GetEnumFlags() & Pelgin::efHasBillboard)
    if (Pelgin::Realm* pRealm = Pelgin::GetRealm())
      if (Pelgin::IMap* pMap = pRealm->GetMap())
        pMap->NoteBillboardChange(pos);
  object.SetFlags(kPlacedFlags);
}

// ---- the grid

Grass& Grass::Get()
{
  static Grass s_Grass;
  return s_Grass;
}

void Grass::InstallRealmLinks(bool bOn)
{
  Pelgin::RealmLinks& links = Pelgin::GetRealmLinks();
  links.pfnRealmGrass = nullptr;
  links.pfnWorldResetGrass = nullptr;
  links.pfnGrassArea = nullptr;
  if (!bOn)
    return;
  links.pfnWorldResetGrass = [] { Get().LoadEmpty(); };
  links.pfnRealmGrass = [](Pelgin::Realm* pRealm) {
    if (pRealm)
      Get().Load(nullptr);
    else
      Get().ClearLocked();
  };
  links.pfnGrassArea = [](const Corvel::Box& box, bool bUnpack) { Get().UpdateArea(&box, bUnpack); };
}

void Grass::Clear()
{
  if (!m_Grid.Exists())
    return;
  for (Cell& cell : m_Grid.cells)
    DropRecords(cell);
  m_Grid.cells.clear();
  m_Grid.nWidth = m_Grid.nHeight = 0;
  RetireRenderCaches();
  ++m_uGeneration;
}

void Grass::ClearLocked()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  Clear();
}

void Grass::DropRecords(Cell& cell)
{
  for (Record& record : cell.records)
    if (record.pBuffer)
      m_Dropped.push_back(std::exchange(record.pBuffer, nullptr));
  cell.records.clear();
}

namespace {

// The grid's size in cells for the current realm's terrain (none: empty).
void CurrentGridSize(int32_t& nWidth, int32_t& nHeight)
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  Pelgin::Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
  nWidth = pTerrain ? pTerrain->m_nMapWidth / kCell : 0;
  nHeight = pTerrain ? pTerrain->m_nMapHeight / kCell : 0;
}

} // namespace

void Grass::LoadEmpty()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  Clear();
  int32_t nWidth = 0, nHeight = 0;
  CurrentGridSize(nWidth, nHeight);
  Decode(nullptr, 0, nWidth, nHeight, m_Grid, nullptr);
  ++m_uGeneration;
}

void Grass::Load(const char* pFolder)
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  std::string path = pFolder ? std::string(pFolder) + "/" + kFileName : (pRealm ? pRealm->GetName() : "") + kFileName;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  Clear();
  int32_t nWidth = 0, nHeight = 0;
  CurrentGridSize(nWidth, nHeight);
  std::vector<uint8_t> bytes;
  Corvel::RCPtr<Corvel::IBlock> file;
  bool bOpened = Corvel::FS::Exists(path.c_str()) &&
                 !Corvel::FS::Open(file, path.c_str(), Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ) && file;
  if (bOpened && file->GetSize() > kMaxFileBytes) {
    CR_PRINT(Corvel::g_chVistra, "Grass: %s ignored (larger than %u bytes)\n", path.c_str(), kMaxFileBytes);
    bOpened = false;
  }
  if (bOpened) {
    bytes.resize(file->GetSize());
    if (file->Read(0, bytes.data(), uint32_t(bytes.size())))
      bytes.clear();
  }
  std::string why;
  if (!Decode(bytes.data(), bytes.size(), nWidth, nHeight, m_Grid, &why) && bOpened)
    CR_PRINT(Corvel::g_chVistra, "Grass: %s ignored (%s)\n", path.c_str(), why.c_str());
  ++m_uGeneration;
}

bool Grass::Save(const char* pFolder)
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  std::string path =
      pFolder ? std::string(pFolder) + "/" + kFileName : "write/" + (pRealm ? pRealm->GetName() : "") + kFileName;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_Grid.Exists())
    return false;
  std::vector<uint8_t> bytes = Encode(m_Grid);
  if (bytes.empty()) {
    if (Corvel::FS::Exists(path.c_str()))
      Corvel::FS::Delete(path.c_str());
    return true;
  }
  if (Corvel::ErrorCategory err = WriteEngineFile(path.c_str(), bytes)) {
    CR_PRINT(Corvel::g_chVistra, "Grass: %s not written (%s)\n", path.c_str(), err);
    return false;
  }
  return true;
}

Grass::CellRange Grass::RangeOf(const Corvel::Box* pBox) const
{
  CellRange range{0, 0, m_Grid.nWidth, m_Grid.nHeight};
  if (pBox) {
    range.x0 = std::max(pBox->min.x / kCell, 0);
    range.y0 = std::max(pBox->min.y / kCell, 0);
    range.x1 = std::min(int32_t((int64_t(pBox->max.x) + kCell - 1) / kCell), m_Grid.nWidth);
    range.y1 = std::min(int32_t((int64_t(pBox->max.y) + kCell - 1) / kCell), m_Grid.nHeight);
  }
  return range;
}

uint32_t Grass::NameIndex(Corvel::StrID name)
{
  auto it = std::find(m_Grid.names.begin(), m_Grid.names.end(), name);
  if (it != m_Grid.names.end())
    return uint32_t(it - m_Grid.names.begin());
  m_Grid.names.push_back(name);
  return uint32_t(m_Grid.names.size() - 1);
}

void Grass::UnpackCell(Cell& cell, int32_t x, int32_t y)
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  Pelgin::IMap* pMap = pRealm ? pRealm->GetMap() : nullptr;
  for (const Record& record : cell.records) {
    Corvel::StrID name = record.uType < m_Grid.names.size() ? m_Grid.names[record.uType] : Corvel::StrID();
    Pelgin::ClassRecord* pClass = name.IsEmpty() ? nullptr : Pelgin::GetClassByName(name);
    if (!pClass)
      continue; // a class no longer known: its instances go
    // Objects are made standing as their instances say rather than unplaced
    // and then moved there, unless the class has surfaces: those would
    // report the boxes they leave at that spot on the way.
    bool bAtSpot = pMap && !(pClass->m_uEnumFlags & Pelgin::efSurfaces);
    Pelgin::ObjectPlacement placement;
    placement.uGameFlags = kPlacedFlags;
    int32_t nLastUpX = -1, nLastUpY = -1;
    for (const Instance& instance : record.instances) {
      if (instance.IsRemoved())
        continue;
      if (!bAtSpot) {
        if (Pelgin::GameObject* pObject = Pelgin::CreateObject(name, Pelgin::InvalidPos))
          PlaceInstance(x, y, *pObject, instance);
        continue;
      }
      // Neighbouring grass mostly shares its tilt: it is worked out once per run.
      if (instance.b[3] != nLastUpX || instance.b[7] != nLastUpY) {
        nLastUpX = instance.b[3];
        nLastUpY = instance.b[7];
        placement.axis = Corvel::Point(0, 0, 4096);
        placement.nAngle = 0;
        TiltOf(instance, placement.axis, placement.nAngle);
      }
      placement.pos = InstancePos(x, y, instance);
      placement.uColor = instance.Word1() & 0xFFFFFF;
      Pelgin::CreateObjectPlaced(pClass, placement);
    }
  }
  DropRecords(cell);
}

// The lists a pack fills for each cell, kept from cell to cell.
struct Grass::PackScratch
{
  struct Kept
  {
    Pelgin::GameObject* pObject;
    uint32_t uType;
    int32_t nGround;
  };
  // Entries carry their two words as one key, word 0 high, so ordering by
  // class and then by the key reads the words as unsigned numbers; equal
  // keys are equal instances, so the order among them does not matter.
  struct Entry
  {
    uint32_t uType;
    uint64_t uKey;
    bool operator<(const Entry& other) const
    {
      return uType != other.uType ? uType < other.uType : uKey < other.uKey;
    }
  };
  Pelgin::ObjectVector found, done;
  std::vector<Kept> kept;
  std::vector<Entry> entries;
};

void Grass::PackCell(Cell& cell, int32_t x, int32_t y, PackScratch& scratch)
{
  Pelgin::Realm* pRealm = Pelgin::GetRealm();
  Pelgin::IMap* pMap = pRealm ? pRealm->GetMap() : nullptr;
  if (!pMap)
    return;
  Pelgin::ObjectVector& found = scratch.found;
  found.clear();
  Corvel::Box box(Corvel::Point(x * kCell, y * kCell), Corvel::Point((x + 1) * kCell, (y + 1) * kCell));
  pMap->GetObjects(box, found, Pelgin::efVisible, 0xFFFFFFFF);
  std::vector<PackScratch::Kept>& kept = scratch.kept;
  kept.clear();
  int32_t nMinZ = std::numeric_limits<int32_t>::max(), nMaxZ = std::numeric_limits<int32_t>::min();
  const Pelgin::ClassRecord* pLastClass = nullptr;
  uint32_t uLastType = 0;
  for (Pelgin::GameObject* pObject : found) {
    if (!pObject->m_pClass || !(pObject->m_pClass->m_uClassFlags & Pelgin::cfBakeInGrass))
      continue;
    // Half-open cells: an object on the far edge belongs to the next cell.
    const Corvel::Point& pos = pObject->m_pos;
    if (pos.x < x * kCell || pos.x >= (x + 1) * kCell || pos.y < y * kCell || pos.y >= (y + 1) * kCell)
      continue;
    int32_t nGround = GroundAt(pos.x, pos.y), h = pos.HasZ() ? pos.z : nGround;
    nMinZ = std::min(nMinZ, h);
    nMaxZ = std::max(nMaxZ, h);
    // Grass of one class comes in crowds: its name is looked up once per run.
    if (pObject->m_pClass != pLastClass) {
      pLastClass = pObject->m_pClass;
      uLastType = NameIndex(pLastClass->m_Name);
    }
    kept.push_back({pObject, uLastType, nGround});
  }
  if (kept.empty())
    return; // the stored grass stays as it is
  // Grass already stored here joins the packed objects: its heights are
  // carried over into the widened range.
  auto keyOf = [](const Instance& instance) { return uint64_t(instance.Word0()) << 32 | instance.Word1(); };
  std::vector<PackScratch::Entry>& entries = scratch.entries;
  entries.clear();
  if (!cell.records.empty()) {
    int32_t nOldMin = cell.nMinZ, nOldMax = cell.nMaxZ;
    nMinZ = std::min(nMinZ, nOldMin);
    nMaxZ = std::max(nMaxZ, nOldMax);
    for (const Record& record : cell.records)
      for (Instance instance : record.instances) {
        if (instance.IsRemoved())
          continue;
        instance.b[0] = HeightByte(HeightOfByte(instance.b[0], nOldMin, nOldMax), nMinZ, nMaxZ);
        entries.push_back({record.uType, keyOf(instance)});
      }
  }
  DropRecords(cell);
  UpMemo memo;
  for (const PackScratch::Kept& k : kept)
    entries.push_back({k.uType, keyOf(InstanceOver(*k.pObject, x, y, nMinZ, nMaxZ, k.nGround, memo))});
  std::sort(entries.begin(), entries.end());
  cell.nMinZ = nMinZ;
  cell.nMaxZ = nMaxZ;
  for (size_t i = 0; i < entries.size();) {
    Record record;
    record.uType = entries[i].uType;
    size_t uEnd = i;
    while (uEnd < entries.size() && entries[uEnd].uType == record.uType && uEnd - i < kMaxRun)
      ++uEnd;
    record.instances.reserve(uEnd - i);
    for (; i < uEnd; ++i)
      record.instances.push_back(Instance::FromWords(uint32_t(entries[i].uKey >> 32), uint32_t(entries[i].uKey)));
    cell.records.push_back(std::move(record));
  }
  Pelgin::ObjectVector& done = scratch.done;
  done.clear();
  for (const PackScratch::Kept& k : kept)
    done.push_back(k.pObject);
  Pelgin::GameObject::DoneAll(done);
}

void Grass::UpdateArea(const Corvel::Box* pBox, bool bUnpack)
{
  // Retiring the packed objects takes the game-object lock: it comes first.
  std::lock_guard<std::recursive_mutex> position(Pelgin::g_GameObjectLock);
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (!m_Grid.Exists())
    return;
  CellRange range = RangeOf(pBox);
  if (range.Empty())
    return;
  // The objects made or taken away report their boxes once, at the end.
  Pelgin::RealmBatch batch;
  PackScratch scratch;
  for (int32_t y = range.y0; y < range.y1; ++y)
    for (int32_t x = range.x0; x < range.x1; ++x) {
      Cell& cell = m_Grid.cells[size_t(y) * size_t(m_Grid.nWidth) + size_t(x)];
      if (bUnpack)
        UnpackCell(cell, x, y);
      else
        PackCell(cell, x, y, scratch);
    }
  ++m_uGeneration;
}

// ---- requests and the remover

void Grass::ProcessPendingIO()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_nRequest == 0 || !Pelgin::GetRealm())
    return;
  const char* pFolder = m_bRequestHasFolder ? m_RequestFolder.c_str() : nullptr;
  if (m_nRequest == 1)
    Load(pFolder);
  else
    Save(pFolder);
  m_nRequest = 0;
  m_RequestFolder.clear();
  m_bRequestHasFolder = false;
}

void Grass::RequestLoad(const char* pFolder)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_bRequestHasFolder = pFolder != nullptr;
  m_RequestFolder = pFolder ? pFolder : "";
  m_nRequest = 1;
}

void Grass::RequestSave(const char* pFolder)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_bRequestHasFolder = pFolder != nullptr;
  m_RequestFolder = pFolder ? pFolder : "";
  m_nRequest = 2;
}

bool Grass::IsRequestDone()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_nRequest == 0;
}

void Grass::ProcessRemover()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_nRemoverState != 1 && m_nRemoverState != 3)
    return;
  CellRange range = m_Grid.Exists() ? RangeOf(&m_RemoverBox) : CellRange{};
  if (m_nRemoverState == 1) {
    m_RemoverElements.clear();
    for (int32_t y = range.y0; y < range.y1 && !range.Empty(); ++y)
      for (int32_t x = range.x0; x < range.x1; ++x)
        for (const Record& record : m_Grid.cells[size_t(y) * size_t(m_Grid.nWidth) + size_t(x)].records)
          for (const Instance& instance : record.instances) {
            Corvel::Point p = InstancePos(x, y, instance);
            m_RemoverElements.push_back(Corvel::Point(p.x, p.y, 0));
          }
    m_uRemoverGeneration = m_uGeneration;
    m_nRemoverState = 2;
    return;
  }
  // The elements match the instances by order alone: when the grass changed
  // since they were read, nothing is removed.
  if (!range.Empty() && m_uRemoverGeneration == m_uGeneration) {
    size_t uElement = 0;
    for (int32_t y = range.y0; y < range.y1; ++y)
      for (int32_t x = range.x0; x < range.x1; ++x)
        for (Record& record : m_Grid.cells[size_t(y) * size_t(m_Grid.nWidth) + size_t(x)].records) {
          if (record.pBuffer)
            m_Dropped.push_back(std::exchange(record.pBuffer, nullptr));
          for (Instance& instance : record.instances) {
            if (uElement < m_RemoverElements.size() && m_RemoverElements[uElement].z == 1)
              instance = Instance::FromWords(instance.Word0(), 0);
            ++uElement;
          }
        }
  }
  m_RemoverElements.clear();
  m_nRemoverState = 0;
}

void Grass::RemoverRequestData(const Corvel::Box& box)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_RemoverBox = box;
  m_nRemoverState = 1;
}

bool Grass::RemoverDataReady() { return RemoverState() == 2; }
bool Grass::RemoverFinished() { return RemoverState() == 0; }

int32_t Grass::RemoverState()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_nRemoverState;
}

// The elements are the scripts' only while the positions are ready.
int32_t Grass::RemoverSize()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_nRemoverState == 2 ? int32_t(m_RemoverElements.size()) : 0;
}

bool Grass::RemoverElement(int32_t i, Corvel::Point& out)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_nRemoverState != 2 || i < 1 || i > int32_t(m_RemoverElements.size()))
    return false;
  out = m_RemoverElements[size_t(i - 1)];
  return true;
}

void Grass::RemoverDelElement(int32_t i)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (m_nRemoverState == 2 && i >= 1 && i <= int32_t(m_RemoverElements.size()))
    m_RemoverElements[size_t(i - 1)].z = 1;
}

void Grass::RemoverDone()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_nRemoverState = 3;
}

namespace {

// Instance buffers belong to the grid that made them, never to a copy.
void ForgetBuffers(Grass::Grid& grid)
{
  for (Grass::Cell& cell : grid.cells)
    for (Grass::Record& record : cell.records)
      record.pBuffer = nullptr;
}

} // namespace

Grass::Grid Grass::Snapshot()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  Grid copy = m_Grid;
  ForgetBuffers(copy);
  return copy;
}

void Grass::Replace(Grid grid)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  Clear();
  ForgetBuffers(grid);
  m_Grid = std::move(grid);
  ++m_uGeneration;
}

} // namespace Vistra
