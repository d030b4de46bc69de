// The atlas rectangle packer.
#include "Vistra/ui/uiRectPacker.h"

#include <algorithm>

namespace Vistra {

// Calling it again drops every placement, so node indices handed out earlier no longer mean
// anything.
void RectPacker::Init(const Corvel::Box& area)
{
  m_area = area;
  m_nodes.clear();
  Reset();
}

void RectPacker::Reset()
{
  m_nodes.clear();
  m_nodes.reserve(128);
  Corvel::Point size = m_area.Size();
  // Node 0 is the root that searches start from. An area of 256 by 128 gives a root of 255 by 127;
  // an empty area gives sides of -1, which no size fits.
  AddLeaf(m_area.min.x, m_area.min.y, std::max(size.x, 0) - 1, std::max(size.y, 0) - 1);
  m_nTotalArea = m_nodes[0].w * m_nodes[0].h;
  m_nUsedArea = 0;
}

int32_t RectPacker::AddLeaf(int32_t x, int32_t y, int32_t w, int32_t h)
{
  Node n;
  n.x = x;
  n.y = y;
  n.w = w;
  n.h = h;
  m_nodes.push_back(n);
  return int32_t(m_nodes.size()) - 1;
}

int32_t RectPacker::Find(int32_t w, int32_t h, int32_t nStart) const
{
  if (nStart < 0 || size_t(nStart) >= m_nodes.size())
    return -1;
  int32_t i = nStart;
  // Children always sit behind their parent, so the walk ends.
  while (m_nodes[size_t(i)].kind != 0) {
    const Node& n = m_nodes[size_t(i)];
    // The piece beside the rectangle is tried before the long strip, and the first leaf that fits
    // wins, not the tightest.
    if (n.kind == 2 && n.side > i) {
      int32_t nFound = Find(w, h, n.side);
      if (nFound != -1)
        return nFound;
    }
    // A link of 0 means none and can't exceed an index, so this one test ends the chain and rules
    // out a loop.
    if (n.next <= i)
      return -1;
    i = n.next;
  }
  const Node& leaf = m_nodes[size_t(i)];
  return leaf.owner == -1 && leaf.w >= w && leaf.h >= h ? i : -1;
}

// Expects a free leaf at least w by h. Placing 100 by 20 in 255 by 255 leaves a strip of 255 by
// 235 below and a piece of 155 by 20 to the right.
void RectPacker::Split(int32_t nNode, int32_t w, int32_t h)
{
  Node n = m_nodes[size_t(nNode)];
  int32_t dw = n.w - w, dh = n.h - h;
  // An exact fit stays a leaf, so only the owner the caller sets next marks it as taken.
  if (dw == 0 && dh == 0)
    return;
  int32_t nNext = 0, nSide = 0;
  // AddLeaf may move the array: the node is written back by index afterwards.
  if (dw > dh) {
    nNext = AddLeaf(n.x + w, n.y, dw, n.h);
    if (dh != 0)
      nSide = AddLeaf(n.x, n.y + h, w, dh);
  } else {
    nNext = AddLeaf(n.x, n.y + h, n.w, dh);
    if (dw != 0)
      nSide = AddLeaf(n.x + w, n.y, dw, h);
  }
  Node& node = m_nodes[size_t(nNode)];
  node.next = nNext;
  node.side = nSide;
  node.kind = nSide ? 2 : 1;
  node.w = w;
  node.h = h;
}

int32_t RectPacker::Insert(int32_t w, int32_t h, int32_t nOwner)
{
  int32_t nNode = Find(w, h, 0);
  if (nNode == -1)
    return -1;
  Split(nNode, w, h);
  m_nodes[size_t(nNode)].owner = nOwner;
  m_nUsedArea += w * h;
  return nNode;
}

Corvel::Point RectPacker::GetPosition(int32_t nNode) const
{
  if (nNode < 0 || size_t(nNode) >= m_nodes.size())
    return Corvel::Point(0, 0, Corvel::InvalidZ);
  return Corvel::Point(m_nodes[size_t(nNode)].x, m_nodes[size_t(nNode)].y, Corvel::InvalidZ);
}

// Splits the real array and then puts the copy back. It bypasses Insert, so the used area stays
// right.
bool RectPacker::CanFitAll(const std::vector<Corvel::Point>& sizes)
{
  std::vector<Node> saved = m_nodes;
  bool bAll = true;
  for (const Corvel::Point& size : sizes) {
    int32_t nNode = Find(size.x, size.y, 0);
    if (nNode == -1) {
      bAll = false;
      break;
    }
    Split(nNode, size.x, size.y);
    m_nodes[size_t(nNode)].owner = kProbeOwner;
  }
  m_nodes = std::move(saved);
  return bAll;
}

void RectPacker::Destroy()
{
  std::vector<Node>().swap(m_nodes);
  m_nTotalArea = m_nUsedArea = 0;
}

} // namespace Vistra
