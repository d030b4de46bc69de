// LZIS codec: hash-chain match finder with lazy evaluation, Huffman code
// lengths by repeated merging, canonical codes, table-driven decoder.
#include "Corvel/fs/fsLzis.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Corvel/mem/memAlloc.h"

namespace Corvel {
namespace Lzis {

namespace {

// Compresses and restores one page at a time. Encode turns the input into tokens by searching
// earlier positions through MatchFinder, counts symbol use, derives code lengths, and writes two
// length tables followed by the coded tokens. Decode reads the tables back, builds a lookup
// Decoder for each and replays literals and matches until the end symbol. Both sides derive their
// codes from the lengths with AssignCodes, so a change to it, to the base tables or to the bit
// order has to suit both.
constexpr uint32_t kLitCount = 286;
// Two symbols for each of the 30 distance classes, one per value of the lowest offset bit.
constexpr uint32_t kDistCount = 60;
// Symbols 0-255 are literals, 256-284 the 29 length classes, and 285 ends the page.
constexpr uint32_t kEndSymbol = 285;
// The largest value a 5-bit length field holds; such a code still fits the 32 bits buffered before
// each symbol.
constexpr uint32_t kMaxCodeLength = 31;
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kWindow = 32768;
constexpr uint32_t kBuckets = 4096;

const uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Bits of X: deflate's lowest extra bit travels in the distance symbol.
inline uint32_t DistXBits(uint32_t uClass) { return kDistExtra[uClass] ? kDistExtra[uClass] - 1u : 0u; }

ErrorCategory DecodeError() { return SetError(Err::InvalidFormat, "unable to decompress"); }
ErrorCategory EncodeError() { return SetError(Err::InvalidFormat, "unable to compress"); }

// Canonical codes from lengths. False when the lengths over-subscribe the code
// space or fail the stored-format test (the code value after the longest
// length must be 0 or a power of two).
bool AssignCodes(const uint8_t* pLengths, uint32_t uCount, uint32_t* pCodes)
{
  uint32_t counts[kMaxCodeLength + 1] = {};
  uint32_t uLongest = 0;
  for (uint32_t i = 0; i < uCount; ++i) {
    if (pLengths[i] > kMaxCodeLength)
      return false;
    ++counts[pLengths[i]];
    uLongest = std::max<uint32_t>(uLongest, pLengths[i]);
  }
  // Length 0 marks an unused symbol and must not shift the first codes.
  counts[0] = 0;
  uint32_t next[kMaxCodeLength + 1] = {};
  uint64_t uCode = 0;
  for (uint32_t uBits = 1; uBits <= uLongest; ++uBits) {
    uCode = (uCode + counts[uBits - 1]) << 1;
    // Lengths 1, 1, 2 fail here: at two bits uCode is 4, and 4 + 1 exceeds 4.
    if (uCode + counts[uBits] > (uint64_t(1) << uBits))
      return false;
    next[uBits] = uint32_t(uCode);
  }
  uint64_t uAfter = uLongest ? uint64_t(next[uLongest]) + counts[uLongest] : 0;
  // Lengths 1, 2, 2 end at 2 + 2 = 4 and pass; 2, 2, 2 end at 3 and fail. All-zero lengths give 0
  // and pass, which a page without matches needs for its distance table.
  if (uAfter & (uAfter - 1))
    return false;
  // Within one length, codes rise with the symbol number; encoder and decoder depend on this
  // shared order.
  for (uint32_t i = 0; i < uCount; ++i)
    if (pLengths[i])
      pCodes[i] = next[pLengths[i]]++;
  return true;
}

// Reads bits most significant first through a 64-bit buffer refilled eight
// bytes at a time; reading past the end yields zeros and is caught by
// comparing the count of bits taken with the total afterwards.
class BitReader
{
public:
  BitReader(const uint8_t* pSrc, uint32_t uLength) : m_p(pSrc), m_pEnd(pSrc + uLength), m_uTotal(uint64_t(uLength) * 8)
  {
    Refill();
  }

  // At least 56 bits are buffered afterwards.
  void Refill()
  {
    if (m_pEnd - m_p >= 8) {
      uint64_t w;
      std::memcpy(&w, m_p, 8);
      // The word is merged below the valid bits and m_p advances by the whole bytes gained: with
      // 20 bits held, 43 >> 3 = 5 bytes, giving 60 bits. Bits of the next byte that also landed in
      // the buffer are merged again later with the same value. The shift needs m_uCount below 64.
      m_uBuf |= __builtin_bswap64(w) >> m_uCount;
      m_p += (63 - m_uCount) >> 3;
      m_uCount |= 56;
      return;
    }
    while (m_uCount <= 56) {
      uint64_t b = m_p < m_pEnd ? *m_p++ : 0;
      m_uBuf |= b << (56 - m_uCount);
      m_uCount += 8;
    }
  }
  // uBits must be at least 1, as a shift by 64 is undefined; Get handles 0 itself.
  uint32_t Peek(uint32_t uBits) const { return uint32_t(m_uBuf >> (64 - uBits)); }
  void Skip(uint32_t uBits)
  {
    m_uBuf <<= uBits;
    m_uCount -= uBits;
    m_uTaken += uBits;
  }
  // Up to 24 bits; needs a refill before when fewer may be buffered.
  uint32_t Get(uint32_t uBits)
  {
    if (uBits == 0)
      return 0;
    if (m_uCount < uBits)
      Refill();
    uint32_t v = Peek(uBits);
    Skip(uBits);
    return v;
  }
  bool Overrun() const { return m_uTaken > m_uTotal; }
  uint64_t GetBit() const { return m_uTaken; }
  uint32_t Buffered() const { return m_uCount; }

private:
  const uint8_t* m_p;
  const uint8_t* m_pEnd;
  uint64_t m_uBuf = 0;
  uint32_t m_uCount = 0;  // bits valid at the top of m_uBuf
  uint64_t m_uTaken = 0;
  uint64_t m_uTotal;
};

// A first table indexed by the next 10 bits resolves most codes at once;
// longer codes link to tables of 8 further bits. Entry: value in bits 0-15,
// bits to take at that level in 16-23, kind in 24-25. The tables' memory is
// kept per thread from page to page.
class Decoder
{
public:
  static constexpr uint32_t kFirstBits = 10;

  bool Build(const uint8_t* pLengths, uint32_t uCount)
  {
    // Sized for the larger alphabet; distances use the first 60 places.
    uint32_t codes[kLitCount] = {};
    if (!AssignCodes(pLengths, uCount, codes))
      return false;
    // Drops the previous page's sub-tables as well, since Add appends new ones behind the first
    // 1024 entries.
    m_entries.assign(1u << kFirstBits, 0);
    for (uint32_t s = 0; s < uCount; ++s)
      if (pLengths[s] && !Add(s, codes[s], pLengths[s]))
        return false;
    return true;
  }

  // The next symbol, or -1 for a bit pattern that is no code. The reader
  // holds at least 32 bits on entry.
  int32_t Next(BitReader& in) const
  {
    uint32_t e = m_entries[in.Peek(kFirstBits)];
    if ((e >> 24) == kLeaf) {
      in.Skip((e >> 16) & 0xFF);
      return int32_t(e & 0xFFFF);
    }
    for (;;) {
      // Empty entries occur when the lengths leave part of the code space unused, which
      // AssignCodes permits.
      if ((e >> 24) != kLink)
        return -1;
      in.Skip((e >> 16) & 0xFF);
      // A long prefix can use up the buffer: 32 bits less 10, 8 and 8 leave 6, too few for the
      // next index.
      if (in.Buffered() < 8)
        in.Refill();
      e = m_entries[(e & 0xFFFF) * 256u + in.Peek(8)];
      if ((e >> 24) == kLeaf) {
        in.Skip((e >> 16) & 0xFF);
        return int32_t(e & 0xFFFF);
      }
    }
  }

private:
  enum : uint32_t { kEmpty = 0, kLeaf = 1, kLink = 2 };
  static uint32_t Make(uint32_t uKind, uint32_t uBits, uint32_t uValue) { return uKind << 24 | uBits << 16 | uValue; }

  // Sub-tables of 256 entries follow the first table; a link holds the
  // sub-table's number counted in 256-entry units from the start.
  bool Add(uint32_t uSymbol, uint32_t uCode, uint32_t uLength)
  {
    // A 13-bit code spends 10 bits in the first table and leaves 3, which fill 32 neighbouring
    // sub-table entries, so the 5 bits after the code don't matter. The first sub-table has number
    // 1024 / 256 = 4.
    uint32_t uBase = 0, uWidth = kFirstBits, uLeft = uLength;
    while (uLeft > uWidth) {
      uint32_t uIndex = uBase + ((uCode >> (uLeft - uWidth)) & ((1u << uWidth) - 1));
      uint32_t e = m_entries[uIndex];
      if ((e >> 24) == kLeaf)
        return false;
      if ((e >> 24) == kEmpty) {
        // A link's value field has 16 bits, so sub-table numbers stop at 65535.
        if (m_entries.size() / 256 > 0xFFFF)
          return false;
        e = Make(kLink, uWidth, uint32_t(m_entries.size() / 256));
        // Stored before the resize, which may move the entries and would leave a reference into
        // them dangling; an index such as uBase stays valid.
        m_entries[uIndex] = e;
        m_entries.resize(m_entries.size() + 256, 0);
      }
      uBase = (e & 0xFFFF) * 256u;
      uLeft -= uWidth;
      uWidth = 8;
    }
    uint32_t uFirst = (uCode & ((1u << uLeft) - 1)) << (uWidth - uLeft);
    for (uint32_t i = 0; i < (1u << (uWidth - uLeft)); ++i) {
      uint32_t& e = m_entries[uBase + uFirst + i];
      if (e != 0)
        return false;
      e = Make(kLeaf, uLeft, uSymbol);
    }
    return true;
  }

  std::vector<uint32_t> m_entries;
};

bool ReadLengths(BitReader& in, uint8_t* pLengths, uint32_t uCount)
{
  // Two bits select a width of 2 to 5, so a length read here can't exceed 31.
  uint32_t uWidth = in.Get(2) + 2;
  for (uint32_t i = 0; i < uCount; ++i)
    pLengths[i] = uint8_t(in.Get(uWidth));
  return !in.Overrun();
}

// Copies a match; whole 8-byte words when they can't read what they write
// and the output has room for the last word's spill.
inline void CopyMatch(uint8_t* pDst, uint32_t uDist, uint32_t uLen, uint32_t uRoom)
{
  const uint8_t* pFrom = pDst - uDist;
  if (uDist >= 8 && uLen + 8 <= uRoom) {
    for (uint32_t i = 0; i < uLen; i += 8)
      std::memcpy(pDst + i, pFrom + i, 8);
    return;
  }
  // Ascending byte order makes overlapping matches work: distance 1 repeats the last byte uLen
  // times.
  for (uint32_t i = 0; i < uLen; ++i)
    pDst[i] = pFrom[i];
}

} // namespace

bool GetMethodParams(uint8_t uMethod, Params& out)
{
  // An unknown method returns false and leaves out untouched.
  switch (uMethod) {
  case 1: out = Params{1, 0, 0}; return true;
  case 2: out = Params{5, 50, 4}; return true;
  case 3: out = Params{8, 255, 255}; return true;
  default: return false;
  }
}

ErrorCategory Decode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength)
{
  // *pLength brings the capacity in and takes the decoded size out; it is 0 after a failure and
  // for empty input.
  uint32_t uCapacity = *pLength;
  *pLength = 0;
  if (uSrcLength == 0)
    return nullptr;
  if (uSrcLength < 6)
    return DecodeError();
  BitReader in(pSrc, uSrcLength);
  uint8_t litLengths[kLitCount], distLengths[kDistCount];
  thread_local Decoder t_lit, t_dist;
  Decoder& lit = t_lit;
  Decoder& dist = t_dist;
  if (!ReadLengths(in, litLengths, kLitCount) || !ReadLengths(in, distLengths, kDistCount))
    return DecodeError();
  if (!lit.Build(litLengths, kLitCount) || !dist.Build(distLengths, kDistCount))
    return DecodeError();
  uint32_t uOut = 0;
  for (;;) {
    // Meets the precondition of Next, whose longest code has 31 bits.
    if (in.Buffered() < 32)
      in.Refill();
    int32_t nSym = lit.Next(in);
    if (nSym < 0 || in.Overrun())
      return DecodeError();
    if (nSym < 256) {
      if (uOut == uCapacity)
        return DecodeError();
      pDst[uOut++] = uint8_t(nSym);
      continue;
    }
    if (nSym == int32_t(kEndSymbol))
      break;
    uint32_t k = uint32_t(nSym) - 256;
    uint32_t uLen = kLenBase[k] + in.Get(kLenExtra[k]);
    if (in.Buffered() < 32)
      in.Refill();
    int32_t nDist = dist.Next(in);
    if (nDist < 0)
      return DecodeError();
    uint32_t uClass = uint32_t(nDist) / 2;
    // Symbol 13 is class 6 with base 9 and one X bit; with X = 1 the distance is 9 + 2 + 1 = 12.
    uint32_t uDist = kDistBase[uClass] + 2 * in.Get(DistXBits(uClass)) + (uint32_t(nDist) & 1);
    // uOut never exceeds uCapacity, so the subtraction can't wrap. A distance above uOut would
    // reach in front of pDst.
    if (in.Overrun() || uLen > uCapacity - uOut || uDist > uOut)
      return DecodeError();
    CopyMatch(pDst + uOut, uDist, uLen, uCapacity - uOut);
    uOut += uLen;
  }
  // The end symbol's last bit lies in the last byte: no trailing input.
  if (in.GetBit() <= uint64_t(uSrcLength - 1) * 8)
    return DecodeError();
  *pLength = uOut;
  return nullptr;
}

namespace {

// Hash chains: per bucket a ring of 2^K positions and its next-slot counter.
class MatchFinder
{
public:
  MatchFinder(const uint8_t* pSrc, uint32_t uLength, const Params& params)
      : m_pSrc(pSrc), m_uLength(uLength), m_params(params), m_uRing(1u << params.uChainBits)
  {
  }

  ~MatchFinder() { MemFree(m_pSlots); }
  MatchFinder(const MatchFinder&) = delete;
  MatchFinder& operator=(const MatchFinder&) = delete;

  bool Init()
  {
    m_pSlots = static_cast<int32_t*>(MemAlloc(kBuckets * m_uRing * sizeof(int32_t)));
    if (!m_pSlots)
      return false;
    // Bytes of 0xFF make each slot -1, the empty mark that stops Search.
    std::memset(m_pSlots, 0xFF, kBuckets * m_uRing * sizeof(int32_t));
    std::memset(m_counters, 0, sizeof(m_counters));
    return true;
  }

  // Three bytes fold to 4 bits each, 12 bits for 4096 buckets: "abc" folds to 7, 4 and 5, and 4 *
  // 256 + 5 * 16 + 7 = 1111. Different triples can share a bucket, so Search compares the bytes
  // themselves. Bytes past the end count as 0.
  uint32_t Hash(uint32_t q) const
  {
    auto f = [](uint32_t x) { return (x & 15) ^ (x >> 4); };
    return f(Byte(q + 1)) * 256 + f(Byte(q + 2)) * 16 + f(Byte(q));
  }

  // A full ring overwrites its oldest position. The mask needs the ring size to be a power of two.
  void Enter(uint32_t q)
  {
    uint32_t h = Hash(q);
    m_pSlots[h * m_uRing + m_counters[h]] = int32_t(q);
    m_counters[h] = uint8_t((m_counters[h] + 1) & (m_uRing - 1));
  }

  // Longest match at q; uPos receives its start.
  uint32_t Search(uint32_t q, uint32_t& uPos) const
  {
    if (q >= m_uLength)
      return 0;
    uint32_t uMax = std::min(kMaxMatch, m_uLength - q);
    uint32_t h = Hash(q);
    const int32_t* pRing = m_pSlots + h * m_uRing;
    uint32_t uBest = 0;
    for (uint32_t i = 1; i <= m_uRing; ++i) {
      // i = 1 is the newest entry. Positions enter in rising order, so behind an empty or too
      // distant slot the rest are empty or further away.
      int32_t nCand = pRing[(m_counters[h] + m_uRing - i) & (m_uRing - 1)];
      if (nCand < 0 || q - uint32_t(nCand) > kWindow)
        break;
      const uint8_t* a = m_pSrc + q;
      const uint8_t* b = m_pSrc + nCand;
      uint32_t k = 0;
      // The candidate may run on past q into the bytes being matched; the decoder's copy
      // reproduces such an overlap.
      while (k < uMax && a[k] == b[k])
        ++k;
      // Strictly longer, so among equal matches the nearest one is kept.
      if (k > uBest) {
        uBest = k;
        uPos = uint32_t(nCand);
      }
      // At least two candidates are compared before a good enough match ends the search.
      if (i >= 2 && uBest >= m_params.uEnough)
        break;
    }
    return uBest;
  }

private:
  uint32_t Byte(uint32_t q) const { return q < m_uLength ? m_pSrc[q] : 0; }

  const uint8_t* m_pSrc;
  uint32_t m_uLength;
  Params m_params;
  uint32_t m_uRing;
  int32_t* m_pSlots = nullptr; // kBuckets rings of m_uRing positions, -1 = empty
  uint8_t m_counters[kBuckets];
};

struct Tokens
{
  // A literal or the end symbol takes one value; a match takes three: length, distance symbol and
  // X.
  std::vector<uint16_t> values;
  uint32_t litFreq[kLitCount] = {};
  uint32_t distFreq[kDistCount] = {};

  void Literal(uint32_t uByte)
  {
    values.push_back(uint16_t(uByte));
    ++litFreq[uByte];
  }
  void Match(uint32_t uLen, uint32_t uDist)
  {
    uint32_t k = 28;
    while (kLenBase[k] > uLen)
      --k;
    uint32_t j = 29;
    while (kDistBase[j] > uDist)
      --j;
    uint32_t uDistSym = 2 * j + ((uDist - kDistBase[j]) & 1);
    // The symbol sits in the low 9 bits and the extra length above them: length 20 falls in class
    // 12 with base 19, so 1 * 512 + 268 = 780.
    values.push_back(uint16_t((uLen - kLenBase[k]) * 512 + 256 + k));
    values.push_back(uint16_t(uDistSym));
    values.push_back(uint16_t((uDist - kDistBase[j]) / 2));
    ++litFreq[256 + k];
    ++distFreq[uDistSym];
  }
};

void BuildTokens(const uint8_t* pSrc, uint32_t uLength, const Params& params, MatchFinder& finder,
                 Tokens& tokens)
{
  uint32_t p = 0;
  while (p < uLength) {
    uint32_t uPos0 = 0, uPos1 = 0, uPos2 = 0;
    uint32_t l0 = finder.Search(p, uPos0);
    uint32_t uCovered = 1;
    if (l0 < 3) {
      tokens.Literal(pSrc[p]);
    } else if (l0 > params.uLazy) {
      tokens.Match(l0, p - uPos0);
      uCovered = l0;
    } else {
      uint32_t l1 = finder.Search(p + l0, uPos1);
      uint32_t l2 = finder.Search(p + 1, uPos2);
      // Weighs a literal plus the match at p + 1 against the match at p plus what follows it. With
      // l0 = 4 and l1 = 5, l2 must reach max(5, 7) = 7 to win.
      if (l2 >= std::max(l0 + 1, l0 + l1 - 2)) {
        tokens.Literal(pSrc[p]);
        tokens.Match(l2, p + 1 - uPos2);
        uCovered = 1 + l2;
      } else {
        tokens.Match(l0, p - uPos0);
        uCovered = l0;
      }
    }
    // Entered after the searches, so candidates lie before p and no distance is 0. Positions
    // inside a match go in too and can start later matches.
    for (uint32_t i = 0; i < uCovered; ++i)
      finder.Enter(p + i);
    p += uCovered;
  }
  tokens.values.push_back(uint16_t(kEndSymbol));
  ++tokens.litFreq[kEndSymbol];
}

// Code lengths by repeated merging of the two least frequent groups; a merged
// group moves in front of every strictly less frequent one.
void BuildLengths(const uint32_t* pFreq, uint32_t uCount, uint8_t* pLengths)
{
  std::memset(pLengths, 0, uCount);
  std::vector<uint32_t> freq(pFreq, pFreq + uCount);
  uint32_t uUsed = 0;
  for (uint32_t i = 0; i < uCount; ++i)
    uUsed += freq[i] ? 1 : 0;
  if (uUsed == 0)
    return;
  // With a single symbol no merge would run and its length would stay 0, meaning unused. The
  // lowest unused symbol joins it, and both get 1 bit. Distances need this; the other alphabet has
  // at least one literal and the end symbol.
  if (uUsed == 1)
    for (uint32_t i = 0; i < uCount; ++i)
      if (!freq[i]) {
        freq[i] = 1;
        break;
      }
  struct Group
  {
    uint64_t uFreq;
    std::vector<uint16_t> symbols;
  };
  std::vector<Group> groups;
  for (uint32_t i = 0; i < uCount; ++i)
    if (freq[i])
      groups.push_back(Group{freq[i], {uint16_t(i)}});
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.uFreq > b.uFreq; });
  // Each merge adds a bit to the symbols of both groups. Frequencies 5, 2, 1, 1 end as lengths 1,
  // 2, 3, 3. AssignCodes later refuses a length above 31, which fails the encode.
  while (groups.size() > 1) {
    Group a = std::move(groups.back());
    groups.pop_back();
    Group& b = groups.back();
    for (uint16_t s : a.symbols)
      ++pLengths[s];
    for (uint16_t s : b.symbols)
      ++pLengths[s];
    b.uFreq += a.uFreq;
    b.symbols.insert(b.symbols.end(), a.symbols.begin(), a.symbols.end());
    size_t i = groups.size() - 1;
    while (i > 0 && groups[i - 1].uFreq < groups[i].uFreq) {
      std::swap(groups[i - 1], groups[i]);
      --i;
    }
  }
}

uint32_t WidthFor(const uint8_t* pLengths, uint32_t uCount)
{
  uint32_t uLongest = *std::max_element(pLengths, pLengths + uCount);
  // Picks the smallest width the 2-bit field can express that holds the longest length: 7 fits in
  // 3 bits, 8 needs 4.
  return uLongest < 4 ? 2 : uLongest < 8 ? 3 : uLongest < 16 ? 4 : 5;
}

// Writes bits most significant first into a zeroed destination.
class BitWriter
{
public:
  BitWriter(uint8_t* pDst, uint32_t uCapacity) : m_pDst(pDst), m_uCapacity(uCapacity) {}

  bool Put(uint32_t uValue, uint32_t uBits)
  {
    if (uBits == 0)
      return true;
    uint64_t uEnd = m_uBit + uBits;
    // Tested before a bit is written, so a value that doesn't fit leaves the destination and the
    // position unchanged.
    if ((uEnd + 7) / 8 > m_uCapacity)
      return false;
    for (uint32_t i = uBits; i-- > 0;) {
      if ((uValue >> i) & 1)
        m_pDst[m_uBit >> 3] |= uint8_t(0x80u >> (m_uBit & 7));
      ++m_uBit;
    }
    return true;
  }
  uint32_t GetUsed() const { return uint32_t((m_uBit + 7) / 8); }

private:
  uint8_t* m_pDst;
  uint32_t m_uCapacity;
  uint64_t m_uBit = 0;
};

bool WriteTable(BitWriter& out, const uint8_t* pLengths, uint32_t uCount)
{
  uint32_t uWidth = WidthFor(pLengths, uCount);
  if (!out.Put(uWidth - 2, 2))
    return false;
  for (uint32_t i = 0; i < uCount; ++i)
    if (!out.Put(pLengths[i], uWidth))
      return false;
  return true;
}

bool WritePage(BitWriter& out, const Tokens& tokens)
{
  uint8_t litLengths[kLitCount], distLengths[kDistCount];
  uint32_t litCodes[kLitCount] = {}, distCodes[kDistCount] = {};
  BuildLengths(tokens.litFreq, kLitCount, litLengths);
  BuildLengths(tokens.distFreq, kDistCount, distLengths);
  if (!AssignCodes(litLengths, kLitCount, litCodes) || !AssignCodes(distLengths, kDistCount, distCodes))
    return false;
  if (!WriteTable(out, litLengths, kLitCount) || !WriteTable(out, distLengths, kDistCount))
    return false;
  const std::vector<uint16_t>& v = tokens.values;
  for (size_t i = 0; i < v.size(); ++i) {
    uint32_t uSym = v[i] & 511;
    if (!out.Put(litCodes[uSym], litLengths[uSym]))
      return false;
    if (uSym < 256 || uSym == kEndSymbol)
      continue;
    uint32_t uDistSym = v[i + 1];
    // Extra length, distance code, then X: Decode takes them in this order.
    if (!out.Put(v[i] >> 9, kLenExtra[uSym - 256]) || !out.Put(distCodes[uDistSym], distLengths[uDistSym]) ||
        !out.Put(v[i + 2], DistXBits(uDistSym / 2)))
      return false;
    // Steps over the distance symbol and X just written, which would otherwise be coded as symbols
    // of their own.
    i += 2;
  }
  return true;
}

} // namespace

ErrorCategory Encode(const uint8_t* pSrc, uint32_t uSrcLength, uint8_t* pDst, uint32_t* pLength,
                     const Params& params)
{
  uint32_t uCapacity = *pLength;
  *pLength = 0;
  // At most 8 chain bits keep the ring at 256 slots, so MatchFinder's counters fit a byte.
  if (params.uChainBits < 1 || params.uChainBits > 8 || params.uLazy > params.uEnough || !pSrc || !pDst ||
      uCapacity <= 5)
    return EncodeError();
  // BitWriter sets bits and doesn't clear them, so stale bytes would corrupt the codes.
  std::memset(pDst, 0, uCapacity);
  if (uSrcLength == 0)
    return nullptr;
  MatchFinder finder(pSrc, uSrcLength, params);
  if (!finder.Init())
    return EncodeError();
  Tokens tokens;
  BuildTokens(pSrc, uSrcLength, params, finder, tokens);
  BitWriter out(pDst, uCapacity);
  // Even a one-byte page needs 574 + 122 bits of tables and two 1-bit codes, 698 bits or 88 bytes;
  // a smaller capacity fails here with *pLength still 0.
  if (!WritePage(out, tokens))
    return EncodeError();
  *pLength = out.GetUsed();
  return nullptr;
}

} // namespace Lzis
} // namespace Corvel
