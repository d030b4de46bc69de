// Building and keeping the cell index: full and incremental rebuilds, the
// quadtree of cell bounds, dirty marking and the statistics line.
#include "Vistra/scene/scCellCuller.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "Pelgin/game/gameConsole.h"
#include "Pelgin/luaVars/luaVarsVistra.h"

namespace Vistra {

namespace {

// Game flags that keep an object out of the index.
constexpr uint32_t kGofEditorCursor = 0x2, kGofPermanent = 0x4, kGofAlwaysRenderable = 0x8;
constexpr uint32_t kGofWaitingGC = 0x2000, kGofAttachedToCamera = 0x10000;

// Puts the largest fade distance first and keeps the order of equal ones. fMax is only ever
// raised, so calling this for the boxes and then the spheres leaves the larger of the two maxima.
template <class R>
void SortByFade(std::vector<R>& v, float& fMax)
{
  if (v.empty())
    return;
  std::stable_sort(v.begin(), v.end(), [](const R& a, const R& b) { return a.fFadeSq > b.fFadeSq; });
  fMax = std::max(fMax, v.front().fFadeSq);
}

} // namespace

void CullBox::Extend(const Corvel::Vec3F& p)
{
  const float v[3] = {p.x, p.y, p.z};
  for (int i = 0; i < 3; ++i) {
    min[i] = std::min(min[i], v[i]);
    max[i] = std::max(max[i], v[i]);
  }
}

void CullBox::Unite(const CullBox& b)
{
  for (int i = 0; i < 3; ++i) {
    min[i] = std::min(min[i], b.min[i]);
    max[i] = std::max(max[i], b.max[i]);
  }
}

// Update takes the same lock again, which works because the mutex is recursive. Without a realm
// nothing is built; the cell list stays empty, and that makes a later Update do a full rebuild.
CellCuller::CellCuller(ICellCullerWorld& world) : m_World(world)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  Update(true);
}

CellCuller::~CellCuller()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  FreeCells();
}

// bIgnoreGC lets an object that waits for collection still mark its cell dirty. The rebuild of
// that cell passes false and so leaves the object out.
bool CellCuller::IsEligible(const CellCandidate& o, bool bIgnoreGC)
{
  uint32_t uBanned = kGofEditorCursor | kGofAlwaysRenderable | kGofAttachedToCamera | (bIgnoreGC ? 0 : kGofWaitingGC);
  return (o.uGameFlags & uBanned) == 0 && (o.uGameFlags & kGofPermanent) != 0 && o.nVisualKind == 1 &&
         o.nStateCount <= 1;
}

// The end distance is in the upper 11 bits: 0x0C85 >> 5 is 100, which gives 10000. An end of 0
// means no fade, and 1.0e10 sorts above the largest real value, 2047 squared.
float CellCuller::FadeSquared(uint16_t uFade)
{
  float fEnd = float(uFade >> 5);
  return fEnd > 0.0f ? fEnd * fEnd : 1.0e10f;
}

void CellCuller::FreeCells()
{
  for (Cell* p : m_Cells)
    delete p;
  m_Cells.clear();
  m_Nodes.clear();
  m_Dirty.clear();
}

// Brings the index up to date with the map. A forced call, a pending rebuild request or an empty
// cell list leads to a full rebuild; otherwise only cells with a dirty bit are built again,
// followed by the tree above them. Without a realm it returns before touching the flags, so
// requests and dirty bits wait for a later call.
void CellCuller::Update(bool bForce)
{
  if (!m_World.HasRealm())
    return;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  // A rebuild while the build thread walks the index would hand it freed cells.
  assert(m_nQueries.load() == 0 && "the index is rebuilt during a query");
  m_bUpdating = true;
  if (m_bRebuildRequested) {
    m_bRebuildRequested = false;
    bForce = true;
  }
  if (!bForce && !m_Cells.empty())
    IncrementalUpdate();
  else
    FullRebuild();
  m_bUpdating = false;
}

void CellCuller::IncrementalUpdate()
{
  if (!m_bDirty)
    return;
  for (int32_t y = 0; y < m_nGridH; ++y) {
    for (int32_t w = 0; 32 * w < m_nGridW; ++w) {
      uint32_t uWord = m_Dirty[size_t(y) * size_t(m_nStride) + size_t(w)];
      // Stops as soon as no higher bit is set, so a clear word costs one test.
      for (int32_t b = 0; b < 32 && (uWord >> b) != 0; ++b) {
        int32_t x = 32 * w + b;
        // SetEnabled sets whole words, so bits beyond the last column can be set and must not
        // reach BuildCell.
        if ((uWord >> b) & 1u && x < m_nGridW)
          BuildCell(x, y);
        if (!m_bRefreshOnce)
          RefreshNode(0, 0, 0, m_nSide, x, y);
      }
    }
  }
  // The tree reads the bounds of the cells, so this single refresh has to come after all dirty
  // cells are built.
  if (m_bRefreshOnce)
    RefreshNode(0, 0, 0, m_nSide, -1, -1);
  std::fill(m_Dirty.begin(), m_Dirty.end(), 0u);
  m_bDirty = false;
}

void CellCuller::FullRebuild()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  FreeCells();
  Corvel::Point size = m_World.GetMapSize();
  // Rounds up, so a strip narrower than a cell at the map's edge still gets a column of its own.
  m_nGridW = std::max(0, (size.x + kCellSize - 1) / kCellSize);
  m_nGridH = std::max(0, (size.y + kCellSize - 1) / kCellSize);
  m_Cells.assign(size_t(m_nGridW) * size_t(m_nGridH), nullptr);
  for (int32_t y = 0; y < m_nGridH; ++y)
    for (int32_t x = 0; x < m_nGridW; ++x)
      BuildCell(x, y);
  m_nSide = 1;
  size_t uNodes = 1;
  // The tree covers a square whose side is a power of two, stored level by level. A 5 by 3 grid
  // gets side 8 and 1 + 4 + 16 + 64 = 85 nodes; the children of node n are 4n + 1 to 4n + 4.
  while (m_nSide < m_nGridW || m_nSide < m_nGridH) {
    m_nSide *= 2;
    uNodes += size_t(m_nSide) * size_t(m_nSide);
  }
  m_Nodes.assign(uNodes, CullBox());
  RefreshNode(0, 0, 0, m_nSide, -1, -1);
  // Words of dirty bits per row. The side is at least the grid's width, so side 64 needs 2 words,
  // and sides below 32 still need one.
  m_nStride = std::max(1, m_nSide / 32);
  m_Dirty.assign(size_t(m_nGridH) * size_t(m_nStride), 0u);
  m_bDirty = false;
  ++m_uFullRebuilds;
}

// tx < 0: no target. A target is only checked where the call starts.
bool CellCuller::RefreshNode(int32_t nNode, int32_t x, int32_t y, int32_t nSize, int32_t tx, int32_t ty)
{
  CullBox& box = m_Nodes[size_t(nNode)];
  // Cleared before the range tests, so a node wholly beyond the grid ends up empty.
  box = CullBox();
  if (x >= m_nGridW || y >= m_nGridH)
    return false;
  if (tx >= 0 && (tx < x || tx >= x + nSize || ty < y || ty >= y + nSize))
    return false;
  // A leaf without a cell keeps the empty box and still returns true; the parent leaves it out
  // through IsEmpty.
  if (nSize == 1) {
    if (const Cell* c = GetCell(x, y))
      box = c->bounds;
    return true;
  }
  int32_t h = nSize / 2;
  const int32_t ox[4] = {0, h, 0, h}, oy[4] = {0, 0, h, h};
  CullBox united;
  bool bAny = false;
  for (int i = 0; i < 4; ++i) {
    int32_t nChild = 4 * nNode + 1 + i;
    // An empty child adds nothing: uniting its (1,1,1)-(0,0,0) would pull the
    // bounds toward the origin.
    if (!RefreshNode(nChild, x + ox[i], y + oy[i], h, -1, -1) || m_Nodes[size_t(nChild)].IsEmpty())
      continue;
    united = bAny ? united : m_Nodes[size_t(nChild)];
    united.Unite(m_Nodes[size_t(nChild)]);
    bAny = true;
  }
  m_Nodes[size_t(nNode)] = united;
  return true;
}

void CellCuller::BuildCell(int32_t x, int32_t y)
{
  Cell*& slot = m_Cells[size_t(y) * size_t(m_nGridW) + size_t(x)];
  delete slot;
  slot = CollectCellObjects(x, y);
  ++m_uCellsBuilt;
  // FadeSquared never gives 0, so a maximum of 0 means that the cell took no object. Such a cell
  // is stored as null, which GetCell callers and FormatStats test for.
  if (slot && slot->fMaxFadeSq == 0.0f) {
    delete slot;
    slot = nullptr;
  }
}

CellCuller::Cell* CellCuller::CollectCellObjects(int32_t x, int32_t y)
{
  Corvel::Box box(Corvel::Point(kCellSize * x, kCellSize * y, Corvel::InvalidZ),
                  Corvel::Point(kCellSize * (x + 1), kCellSize * (y + 1), Corvel::InvalidZ));
  m_Scratch.clear();
  m_World.CollectCell(box, m_Scratch);
  bool bForceSpheres = Pelgin::Var::vistra::SceneCullerForceSpheres != 0;
  Cell* c = new Cell;
  bool bFirst = true;
  for (const CellCandidate& o : m_Scratch) {
    if (!IsEligible(o, false))
      continue;
    // Only noted here; the flag is cleared on the object when FlushPending runs. Rebuilding or
    // freeing cells does not empty this list.
    if (o.uEnumFlags & kCulledByMap)
      m_Pending.push_back(o.pObject);
    if (o.uEnumFlags & kVisibleInRefl)
      c->uVisibleInRefl = 1;
    AddRecord(*c, o, o.bUpright && !bForceSpheres, bFirst);
  }
  // SortByFade can only raise the maximum, so it needs this start value, and a cell without
  // records keeps it.
  c->fMaxFadeSq = 0.0f;
  SortByFade(c->boxes, c->fMaxFadeSq);
  SortByFade(c->spheres, c->fMaxFadeSq);
  return c;
}

// Adds one record and grows the cell's bounds by it. bFirst makes the first record replace the
// bounds instead of uniting with the default box, which would pull them toward the origin.
void CellCuller::AddRecord(Cell& c, const CellCandidate& o, bool bBox, bool& bFirst)
{
  CullBox b;
  if (bBox) {
    c.boxes.push_back({FadeSquared(o.uFade), o.pos, o.localMin, o.localMax, o.nAngle, o.uFade, o.uEnumFlags, o.pObject});
    // Starts from a real corner, because Extend only widens what is already there.
    b.min[0] = b.max[0] = o.corners[0].x;
    b.min[1] = b.max[1] = o.corners[0].y;
    b.min[2] = b.max[2] = o.corners[0].z;
    for (const Corvel::Vec3F& p : o.corners)
      b.Extend(p);
  } else {
    c.spheres.push_back({FadeSquared(o.uFade), o.centre, o.fRadius, o.uFade, o.uEnumFlags, o.pObject});
    const Corvel::Vec3F& p = o.centre;
    float r = o.fRadius;
    // A sphere at x = 500 with radius 80 spans 420 to 580.
    b.min[0] = p.x - r, b.min[1] = p.y - r, b.min[2] = p.z - r;
    b.max[0] = p.x + r, b.max[1] = p.y + r, b.max[2] = p.z + r;
  }
  if (bFirst)
    c.bounds = b;
  else
    c.bounds.Unite(b);
  bFirst = false;
}

// Does no range check: the cell must lie inside the grid and the bitmap must have been allocated
// by a full rebuild.
bool CellCuller::IsCellDirty(int32_t x, int32_t y) const
{
  return (m_Dirty[size_t(y) * size_t(m_nStride) + size_t(x / 32)] >> (x % 32)) & 1u;
}

// The cell marked is the one under pos, not under the candidate's own position. Nothing is rebuilt
// here; the bit waits for the next Update.
void CellCuller::MarkObjectDirty(const CellCandidate& o, const Corvel::Point& pos)
{
  if (!m_bEnabled || !IsEligible(o, true))
    return;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  // Integer division truncates toward zero: x = -100 still lands in column 0.
  int32_t cx = pos.x / kCellSize, cy = pos.y / kCellSize;
  if (cx < 0 || cx >= m_nGridW || cy < 0 || cy >= m_nGridH || m_Dirty.empty())
    return;
  // With a stride of 2, cell (37, 3) is bit 5 of word 3 * 2 + 1 = 7.
  m_Dirty[size_t(cy) * size_t(m_nStride) + size_t(cx / 32)] |= 1u << (cx % 32);
  m_bDirty = true;
}

// Marks are ignored while disabled, so the index may be out of date when it is enabled again;
// hence the request for a full rebuild at the next Update. Disabling keeps the existing cells.
void CellCuller::SetEnabled(bool bEnable)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_bEnabled = bEnable;
  if (!bEnable)
    return;
  std::fill(m_Dirty.begin(), m_Dirty.end(), 0xFFFFFFFFu);
  m_bDirty = true;
  m_bRebuildRequested = true;
}

void CellCuller::FlushPending()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  for (Pelgin::GameObject* p : m_Pending)
    m_World.ClearCulledByMap(p);
  m_Pending.clear();
}

namespace {

// The shifts round down, so 2047 bytes read as "1 K".
void FormatMemory(char* pOut, size_t uSize, int32_t nBytes)
{
  if (nBytes < 1024)
    std::snprintf(pOut, uSize, "%d ", nBytes);
  else if (nBytes < 1048576)
    std::snprintf(pOut, uSize, "%d K", nBytes >> 10);
  else
    std::snprintf(pOut, uSize, "%d M", nBytes >> 20);
}

} // namespace

void CellCuller::FormatStats(char* pOut, size_t uSize, int32_t nTestRange) const
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  int32_t nBoxes = 0, nSpheres = 0, nCells = 0, nPass = 0;
  // Squared to compare with the stored squares. The test is strict: at a range of 100, a fade end
  // of 100 fails and 101 passes.
  float fRange = float(nTestRange) * float(nTestRange);
  for (const Cell* c : m_Cells) {
    if (!c)
      continue;
    ++nCells;
    nBoxes += int32_t(c->boxes.size());
    nSpheres += int32_t(c->spheres.size());
    for (const BoxRecord& r : c->boxes)
      nPass += r.fFadeSq > fRange;
    for (const SphereRecord& r : c->spheres)
      nPass += r.fFadeSq > fRange;
  }
  // An estimate from fixed sizes per item, not a measurement. The second figure counts each sphere
  // at 96 bytes instead of 24, to show what storing them as boxes would cost.
  int32_t nBase = 48 + 48 * nCells + 24 * int32_t(m_Nodes.size()) + 48 * nBoxes;
  char mem[32], memObb[32];
  FormatMemory(mem, sizeof mem, nBase + 24 * nSpheres);
  FormatMemory(memObb, sizeof memObb, nBase + 96 * nSpheres);
  int32_t nTotal = nBoxes + nSpheres;
  // An empty index passes 0 % rather than dividing by zero.
  int32_t nPercent = nTotal ? int32_t(100LL * nPass / nTotal) : 0;
  std::snprintf(pOut, uSize,
                "Scene culler stats:\n  boxes = %d\n  spheres = %d\n  memory = %s\n  memory if OBB = %s\n"
                "  pass fade range test: %d of %d (%d %%)",
                nBoxes, nSpheres, mem, memObb, nPass, nTotal, nPercent);
}

void CellCuller::PrintStats() const
{
  char text[512];
  FormatStats(text, sizeof text, Pelgin::Var::vistra::SceneCullerTestRange);
  Pelgin::ConsoleLog(text);
}

} // namespace Vistra
