// LZSS codec: a binary-tree match finder over a ring of window positions and
// a bounds-checked token decoder.
#include "Corvel/fs/fsLzss.h"

#include <cstring>
#include <vector>

namespace Corvel {
namespace Lzss {

namespace {

struct Layout
{
  uint32_t uW; // bits of the position field
  uint32_t uN; // bits of the length field
};

Layout GetLayout(uint8_t uMethod) { return Layout{uint32_t(uMethod >> 4), uint32_t(uMethod & 15)}; }

// The 32 bits starting at byte uByte, zeros past the end of the input.
inline uint32_t Peek32(const uint8_t* pSrc, uint32_t uLength, uint32_t uByte)
{
  if (uByte + 4 <= uLength)
    return (uint32_t(pSrc[uByte]) << 24) | (uint32_t(pSrc[uByte + 1]) << 16) |
           (uint32_t(pSrc[uByte + 2]) << 8) | pSrc[uByte + 3];
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i)
    v = (v << 8) | (uByte + i < uLength ? pSrc[uByte + i] : 0);
  return v;
}

// Writes bits most significant first into a zeroed destination; starting a
// new byte consumes capacity.
class BitWriter
{
public:
  BitWriter(uint8_t* pDst, uint32_t uCapacity) : m_pDst(pDst), m_uCapacity(uCapacity) {}

  bool Put(uint32_t uValue, uint32_t uBits)
  {
    while (uBits > 0) {
      if (m_uFree == 0) {
        if (m_uUsed == m_uCapacity)
          return false;
        ++m_uUsed;
        m_uFree = 8;
      }
      uint32_t uTake = uBits < m_uFree ? uBits : m_uFree;
      uint32_t uChunk = (uValue >> (uBits - uTake)) & ((1u << uTake) - 1);
      m_pDst[m_uUsed - 1] |= uint8_t(uChunk << (m_uFree - uTake));
      m_uFree -= uTake;
      uBits -= uTake;
    }
    return true;
  }
  uint32_t GetUsed() const { return m_uUsed; }

private:
  uint8_t* m_pDst;
  uint32_t m_uCapacity;
  uint32_t m_uUsed = 0;
  uint32_t m_uFree = 0; // unused low bits of the last started byte
};

constexpr int32_t kNone = -1;

struct Node
{
  int32_t nParent = kNone;
  int32_t nSmaller = kNone;
  int32_t nLarger = kNone;
  uint32_t uPos = 0;
  bool bInTree = false;
};

struct SearchResult
{
  int32_t nFull = kNone; // node whose string equals all Q bytes
  int32_t nBefore = kNone, nAfter = kNone;
  uint32_t uBeforeLen = 0, uAfterLen = 0;
  int32_t nEnd = kNone; // where the search stopped, for the insertion
  bool bLargerSide = false;
};

// The window's binary search tree: nodes sort by the bytes that follow their
// positions; of equal strings only the newest stays.
class MatchTree
{
public:
  MatchTree(const uint8_t* pSrc, uint32_t uRing) : m_pSrc(pSrc), m_nodes(uRing) {}

  void Start()
  {
    m_nodes[0].uPos = 0;
    m_nodes[0].bInTree = true;
    m_nRoot = 0;
  }

  void Search(int32_t nFrom, uint32_t p, uint32_t uQ, SearchResult& r) const
  {
    int32_t n = nFrom;
    for (;;) {
      const Node& node = m_nodes[n];
      const uint8_t* a = m_pSrc + p;
      const uint8_t* b = m_pSrc + node.uPos;
      uint32_t k = 0;
      while (k < uQ && a[k] == b[k])
        ++k;
      if (k == uQ) {
        r.nFull = n;
        return;
      }
      bool bLarger = a[k] >= b[k];
      if (bLarger) {
        r.nBefore = n;
        r.uBeforeLen = k;
      } else {
        r.nAfter = n;
        r.uAfterLen = k;
      }
      int32_t nNext = bLarger ? node.nLarger : node.nSmaller;
      if (nNext == kNone) {
        r.nEnd = n;
        r.bLargerSide = bLarger;
        return;
      }
      n = nNext;
    }
  }

  int32_t GetRoot() const { return m_nRoot; }
  uint32_t GetPos(int32_t n) const { return m_nodes[n].uPos; }

  // Enters position p into the tree through node nNode, after the search r
  // made for p (before nNode left the tree).
  void Insert(int32_t nNode, uint32_t p, uint32_t uQ, SearchResult r)
  {
    int32_t nRemembered = r.nFull != kNone ? r.nFull : r.nEnd;
    if (nRemembered == nNode) {
      m_nodes[nNode].uPos = p; // keeps its place: p sorts where its old string did
      return;
    }
    if (m_nodes[nNode].bInTree)
      Remove(nNode);
    m_nodes[nNode] = Node{};
    m_nodes[nNode].uPos = p;
    m_nodes[nNode].bInTree = true;
    for (;;) {
      if (r.nFull != kNone) {
        Replace(r.nFull, nNode);
        return;
      }
      Node& end = m_nodes[r.nEnd];
      int32_t& nChild = r.bLargerSide ? end.nLarger : end.nSmaller;
      if (nChild == kNone) {
        nChild = nNode;
        m_nodes[nNode].nParent = r.nEnd;
        return;
      }
      // The removal filled the place: go on searching below it.
      SearchResult rNext;
      Search(nChild, p, uQ, rNext);
      r = rNext;
    }
  }

private:
  int32_t& LinkTo(int32_t n)
  {
    int32_t nParent = m_nodes[n].nParent;
    if (nParent == kNone)
      return m_nRoot;
    Node& parent = m_nodes[nParent];
    return parent.nSmaller == n ? parent.nSmaller : parent.nLarger;
  }

  // Puts nNew in the place of nOld, which leaves the tree.
  void Replace(int32_t nOld, int32_t nNew)
  {
    Node& o = m_nodes[nOld];
    Node& n = m_nodes[nNew];
    LinkTo(nOld) = nNew;
    n.nParent = o.nParent;
    n.nSmaller = o.nSmaller;
    n.nLarger = o.nLarger;
    if (n.nSmaller != kNone)
      m_nodes[n.nSmaller].nParent = nNew;
    if (n.nLarger != kNone)
      m_nodes[n.nLarger].nParent = nNew;
    o.bInTree = false;
    o.nParent = o.nSmaller = o.nLarger = kNone;
  }

  void Remove(int32_t n)
  {
    Node& x = m_nodes[n];
    if (x.nSmaller != kNone && x.nLarger != kNone) {
      int32_t y = x.nSmaller;
      while (m_nodes[y].nLarger != kNone)
        y = m_nodes[y].nLarger;
      Splice(y);
      Replace(n, y);
      m_nodes[y].bInTree = true;
      return;
    }
    Splice(n);
  }

  // Unlinks a node that has at most one child.
  void Splice(int32_t n)
  {
    Node& x = m_nodes[n];
    int32_t nChild = x.nSmaller != kNone ? x.nSmaller : x.nLarger;
    LinkTo(n) = nChild;
    if (nChild != kNone)
      m_nodes[nChild].nParent = x.nParent;
    x.bInTree = false;
    x.nParent = x.nSmaller = x.nLarger = kNone;
  }

  const uint8_t* m_pSrc;
  std::vector<Node> m_nodes;
  int32_t m_nRoot = kNone;
};

} // namespace

bool IsValidMethod(uint8_t uMethod)
{
  Layout l = GetLayout(uMethod);
  return l.uW >= 10 && l.uW <= 12 && l.uN >= 1 && l.uN <= 5;
}

ErrorCategory Decode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength,
                     uint8_t uMethod)
{
  uint32_t uCapacity = *pLength;
  *pLength = 0;
  if (uSrcLength == 0)
    return nullptr;
  if (!IsValidMethod(uMethod))
    return Err::InvalidFormat;
  const Layout l = GetLayout(uMethod);
  const uint32_t uWindow = 1u << l.uW;
  const uint64_t uTotalBits = uint64_t(uSrcLength) * 8;
  const uint32_t uMatchBits = 1 + l.uW + l.uN;
  uint64_t uBit = 0;
  uint32_t uOut = 0;
  while ((uBit >> 3) + 1 < uSrcLength) {
    uint32_t v = Peek32(pSrc, uSrcLength, uint32_t(uBit >> 3)) << (uBit & 7);
    if (v & 0x80000000u) {
      if (uBit + 9 > uTotalBits || uOut == uCapacity)
        return Err::InvalidFormat;
      pDst[uOut++] = uint8_t(v >> 23);
      uBit += 9;
      continue;
    }
    if (uBit + uMatchBits > uTotalBits)
      return Err::InvalidFormat;
    uBit += uMatchBits;
    uint32_t uField = (v >> (31 - l.uW)) & (uWindow - 1);
    uint32_t uLen = ((v >> (31 - l.uW - l.uN)) & ((1u << l.uN) - 1)) + 2;
    if (uLen > uCapacity - uOut)
      return Err::InvalidFormat;
    if (uField == 0) {
      std::memset(pDst + uOut, 0, uLen); // skipped bytes: zeros, never stale memory
    } else {
      uint32_t uDist = uWindow - uField;
      if (uDist > uOut)
        return Err::InvalidFormat;
      const uint8_t* pFrom = pDst + uOut - uDist;
      for (uint32_t i = 0; i < uLen; ++i)
        pDst[uOut + i] = pFrom[i];
    }
    uOut += uLen;
  }
  *pLength = uOut;
  return nullptr;
}

ErrorCategory Encode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength,
                     uint8_t uMethod)
{
  uint32_t uCapacity = *pLength;
  *pLength = 0;
  if (!IsValidMethod(uMethod))
    return Err::InvalidFormat;
  if (uCapacity > 0)
    std::memset(pDst, 0, uCapacity);
  if (uSrcLength == 0)
    return nullptr;
  const Layout l = GetLayout(uMethod);
  const uint32_t uWindow = 1u << l.uW;
  const uint32_t uLongest = (1u << l.uN) + 1;
  const uint32_t uRing = uWindow - 1;

  BitWriter out(pDst, uCapacity);
  MatchTree tree(pSrc, uRing);
  if (!out.Put(0x100 | pSrc[0], 9))
    return Err::InvalidFormat;
  tree.Start();
  uint32_t p = 1;
  while (p < uSrcLength) {
    uint32_t uQ = uSrcLength - p < uLongest ? uSrcLength - p : uLongest;
    SearchResult r;
    tree.Search(tree.GetRoot(), p, uQ, r);
    uint32_t uLen = 0;
    int32_t nMatch = kNone;
    if (r.nFull != kNone) {
      uLen = uQ;
      nMatch = r.nFull;
    } else if (r.uBeforeLen >= r.uAfterLen && r.nBefore != kNone) {
      uLen = r.uBeforeLen;
      nMatch = r.nBefore;
    } else if (r.nAfter != kNone) {
      uLen = r.uAfterLen;
      nMatch = r.nAfter;
    }
    bool bOk;
    if (uLen < 2) {
      uLen = 1;
      bOk = out.Put(0x100 | pSrc[p], 9);
    } else {
      uint32_t uDist = p - tree.GetPos(nMatch);
      bOk = out.Put(0, 1) && out.Put(uWindow - uDist, l.uW) && out.Put(uLen - 2, l.uN);
    }
    if (!bOk)
      return Err::InvalidFormat;
    for (uint32_t i = 0; i < uLen; ++i) {
      uint32_t q = p + i;
      uint32_t uQi = uSrcLength - q < uLongest ? uSrcLength - q : uLongest;
      if (i > 0) {
        r = SearchResult{};
        tree.Search(tree.GetRoot(), q, uQi, r);
      }
      tree.Insert(int32_t(q % uRing), q, uQi, r);
    }
    p += uLen;
  }
  *pLength = out.GetUsed();
  return nullptr;
}

} // namespace Lzss
} // namespace Corvel
