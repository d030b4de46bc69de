// The atlas allocator: a guillotine tree of rectangles kept in one array and
// addressed by index. Every placed rectangle splits its free leaf into the
// rectangle and one or two remainders; nothing is ever freed until Reset.
// No lock of its own: the UI layer calls it under the UI lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"

namespace Vistra {

class RectPacker
{
public:
  struct Node
  {
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t kind = 0;   // 0 leaf, 1 used with one remainder, 2 used with two
    int32_t owner = -1; // -1 free
    int32_t next = 0;   // full-length remainder strip, 0 none
    int32_t side = 0;   // piece beside the rectangle, 0 none
  };

  static constexpr int32_t kProbeOwner = 0x12345678;

  // The area's maximum is exclusive; the root is one pixel smaller each way.
  void Init(const Corvel::Box& area);
  void Reset();
  int32_t Find(int32_t w, int32_t h, int32_t nStart = 0) const;
  void Split(int32_t nNode, int32_t w, int32_t h);
  // The node now holding a w x h rectangle, or -1 when none is free.
  int32_t Insert(int32_t w, int32_t h, int32_t nOwner);
  Corvel::Point GetPosition(int32_t nNode) const;
  int32_t GetNodeCount() const { return int32_t(m_nodes.size()); }
  const Node& GetNode(int32_t nNode) const { return m_nodes[size_t(nNode)]; }
  // Whether the sizes (x by y) would all fit inserted in order; changes nothing.
  bool CanFitAll(const std::vector<Corvel::Point>& sizes);
  void Destroy();
  int32_t GetUsedArea() const { return m_nUsedArea; }
  int32_t GetTotalArea() const { return m_nTotalArea; }

private:
  int32_t AddLeaf(int32_t x, int32_t y, int32_t w, int32_t h);

  Corvel::Box m_area;
  std::vector<Node> m_nodes;
  int32_t m_nTotalArea = 0;
  int32_t m_nUsedArea = 0;
};

} // namespace Vistra
