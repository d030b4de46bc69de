// Opening VMV1 movies and decoding their frames into the caller's planes.
// A frame is inflated and checked whole before a byte of it reaches a plane.
#include "Vistra/vmov/vmovMovie.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "Corvel/fs/fsFacade.h"
#include "Vistra/vmov/vmovData.h"

namespace vmov {

namespace {

// One text per thread, so errors on different threads do not overwrite each other. The pointer
// from GetError holds only until the text of that thread changes.
thread_local std::string t_Error;

// One frame's payload, split into its parts.
struct FrameParts
{
  bool bKey = false;
  uint32_t nBlocks = 0;
  // This and the pointers below lead into the payload vector given to SplitFrame, so they die with
  // the next Inflate into it. A key frame leaves the coordinates null.
  const uint8_t* pCoords = nullptr;
  const uint8_t* pPicture = nullptr;
  const uint8_t* pAudio = nullptr;
};

// Inflates into out without letting it grow past uCap; one byte of room
// more than the cap tells an overlong stream.
bool Inflate(const uint8_t* pIn, size_t uIn, size_t uCap, std::vector<uint8_t>& out)
{
  z_stream z{};
  if (inflateInit(&z) != Z_OK)
    return false;
  z.next_in = const_cast<uint8_t*>(pIn);
  z.avail_in = uInt(uIn);
  size_t uLimit = uCap + 1, uHave = 0;
  // Starts with at most 64 KiB and grows on demand, so a small frame does not cost the full cap.
  out.resize(std::min<size_t>(uLimit, 65536));
  int rc = Z_OK;
  for (;;) {
    // Set anew on each round, because the resize below may have moved the buffer.
    z.next_out = out.data() + uHave;
    z.avail_out = uInt(out.size() - uHave);
    rc = inflate(&z, Z_NO_FLUSH);
    uHave = out.size() - z.avail_out;
    if (rc != Z_OK)
      break;
    // A full buffer doubles up to the limit: with a cap of 100000 it goes from 65536 to 100001. If
    // it is full at the limit while the stream goes on, rc is still Z_OK and the result is false.
    if (z.avail_out == 0) {
      if (out.size() >= uLimit)
        break;
      out.resize(std::min(out.size() * 2, uLimit));
    } else if (z.avail_in == 0) {
      break; // the stream ends early
    }
  }
  inflateEnd(&z);
  out.resize(uHave);
  // The stream must have reached its end, used all of its input and stayed within the cap. Bytes
  // left over after the stream make the frame invalid.
  return rc == Z_STREAM_END && z.avail_in == 0 && uHave <= uCap;
}

// The sound part must account exactly for the bytes after the picture.
bool CheckAudio(const FileHeader& h, const uint8_t* p, const uint8_t* pEnd)
{
  for (const TrackInfo& t : h.Tracks) {
    if (pEnd - p < 4)
      return false;
    // The count is in samples per channel, two bytes each: 1600 stereo samples take 6400 bytes.
    // The product is 64 bits wide, so a huge count can not wrap and pass the check below.
    uint64_t uBytes = uint64_t(GetU32(p)) * t.uChannels * 2;
    p += 4;
    if (uint64_t(pEnd - p) < uBytes)
      return false;
    p += uBytes;
  }
  return p == pEnd;
}

// Sets the pointers in parts and checks all that the copying code relies on, since ApplyKey,
// ApplyDelta and SetDeltaRects do no checks of the payload. A key frame is a picture and sound; a
// delta frame is a block count, the coordinates, the blocks' pixels and sound.
bool SplitFrame(const FileHeader& h, bool bKey, const std::vector<uint8_t>& payload, FrameParts& parts)
{
  const uint8_t* p = payload.data();
  const uint8_t* pEnd = p + payload.size();
  parts.bKey = bKey;
  if (bKey) {
    if (size_t(pEnd - p) < h.PictureBytes())
      return false;
    parts.pPicture = p;
    parts.pAudio = p + h.PictureBytes();
    return CheckAudio(h, parts.pAudio, pEnd);
  }
  if (pEnd - p < 4)
    return false;
  parts.nBlocks = GetU32(p);
  p += 4;
  // Three blocks without alpha need 3 * 388 = 1164 bytes: 12 of coordinates, then 1152 of pixels,
  // with the sound right after.
  uint64_t uNeed = uint64_t(parts.nBlocks) * (4 + h.BlockBytes());
  if (parts.nBlocks > h.BlocksX() * h.BlocksY() || uint64_t(pEnd - p) < uNeed)
    return false;
  parts.pCoords = p;
  // Each block must start inside the picture, or the clipping in PutBlock would subtract past zero
  // and wrap.
  for (uint32_t i = 0; i < parts.nBlocks; ++i)
    if (GetU16(p + 4 * i) >= h.BlocksX() || GetU16(p + 4 * i + 2) >= h.BlocksY())
      return false;
  parts.pPicture = p + 4 * parts.nBlocks;
  parts.pAudio = p + uNeed;
  return CheckAudio(h, parts.pAudio, pEnd);
}

// Source rows are packed, while target rows are uPitch apart; bytes between the width and the
// pitch are left alone. The source pointer moves on by one plane, so successive calls walk through
// the picture.
void CopyPlane(const uint8_t*& pSrc, uint32_t uW, uint32_t uH, const Plane& dst)
{
  for (uint32_t y = 0; y < uH; ++y)
    memcpy(dst.pBuffer + size_t(y) * dst.uPitch, pSrc + size_t(y) * uW, uW);
  pSrc += size_t(uW) * uH;
}

// Writes an n × n block at (x, y), clipped to the plane.
void PutBlock(const uint8_t*& pSrc, uint32_t n, uint32_t x, uint32_t y, const Plane& dst)
{
  // In a plane 20 pixels wide, a 16-pixel block at x = 16 is cut to 4.
  uint32_t uW = x + n <= dst.uWidth ? n : dst.uWidth - x;
  uint32_t uH = y + n <= dst.uHeight ? n : dst.uHeight - y;
  for (uint32_t r = 0; r < uH; ++r)
    memcpy(dst.pBuffer + size_t(y + r) * dst.uPitch + x, pSrc + r * n, uW);
  // Blocks are stored whole even where clipped, so the pointer skips all n * n bytes.
  pSrc += n * n;
}

void ApplyKey(const FileHeader& h, const FrameParts& parts, const FrameBuffers::Set& s)
{
  // The calls share p, so their order is the stored order: Y, Cb, Cr, then alpha if the movie has
  // it.
  const uint8_t* p = parts.pPicture;
  CopyPlane(p, h.uWidth, h.uHeight, s.Y);
  CopyPlane(p, h.uWidth / 2, h.uHeight / 2, s.Cb);
  CopyPlane(p, h.uWidth / 2, h.uHeight / 2, s.Cr);
  if (h.HasAlpha())
    CopyPlane(p, h.uWidth, h.uHeight, s.A);
}

void ApplyDelta(const FileHeader& h, const FrameParts& parts, const FrameBuffers::Set& s)
{
  // Blocks not listed keep what the planes hold, so the result is right only if the planes still
  // contain the previous frame. If a block is listed twice, the later copy wins.
  const uint8_t* p = parts.pPicture;
  for (uint32_t i = 0; i < parts.nBlocks; ++i) {
    uint32_t bx = GetU16(parts.pCoords + 4 * i), by = GetU16(parts.pCoords + 4 * i + 2);
    PutBlock(p, 16, bx * 16, by * 16, s.Y);
    // Chroma has half the luma resolution, so the same block is 8 pixels a side there.
    PutBlock(p, 8, bx * 8, by * 8, s.Cb);
    PutBlock(p, 8, bx * 8, by * 8, s.Cr);
    if (h.HasAlpha())
      PutBlock(p, 16, bx * 16, by * 16, s.A);
  }
}

void AddRect(Movie& movie, int32_t& n, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1)
{
  movie.FrameRects[n++] = Rect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

// Row runs of consecutive blocks, or one union rect past kMaxRects runs.
void SetDeltaRects(Movie& movie, const FileHeader& h, const FrameParts& parts)
{
  int32_t n = 0;
  // Starting values of an empty union: any first rectangle replaces them through min and max.
  uint32_t ux0 = ~0u, uy0 = ~0u, ux1 = 0, uy1 = 0, uRuns = 0;
  for (uint32_t i = 0; i < parts.nBlocks;) {
    uint32_t bx = GetU16(parts.pCoords + 4 * i), by = GetU16(parts.pCoords + 4 * i + 2), uEnd = bx + 1;
    // Joins blocks while the row stays the same and the column goes up by one. Columns 2, 3, 4 and
    // 6 of one row give two runs, x from 32 to 80 and from 96 to 112. Blocks in another order only
    // give more runs.
    for (++i; i < parts.nBlocks && GetU16(parts.pCoords + 4 * i + 2) == by && GetU16(parts.pCoords + 4 * i) == uEnd; ++i)
      ++uEnd;
    // The last row and column of blocks may reach past the picture, so the edges are clipped to
    // it.
    uint32_t x0 = bx * 16, x1 = std::min(uEnd * 16, h.uWidth), y0 = by * 16, y1 = std::min(by * 16 + 16, h.uHeight);
    // Runs past the limit are counted but not stored, which keeps n within kMaxRects.
    if (++uRuns <= kMaxRects)
      AddRect(movie, n, x0, x1, y0, y1);
    // Gathered for each run, as the total is not known until the loop ends.
    ux0 = std::min(ux0, x0), uy0 = std::min(uy0, y0), ux1 = std::max(ux1, x1), uy1 = std::max(uy1, y1);
  }
  // The union overwrites the first rectangle and becomes the only one. A frame with no blocks ends
  // with zero rectangles.
  if (uRuns > kMaxRects) {
    n = 0;
    AddRect(movie, n, ux0, ux1, uy0, uy1);
  }
  movie.pData->nRects = n;
}

bool PlanesReady(const FileHeader& h, const FrameBuffers::Set& s)
{
  return s.Y.pBuffer && s.Cb.pBuffer && s.Cr.pBuffer && (!h.HasAlpha() || s.A.pBuffer);
}

bool FrameError(uint32_t uFrame, const char* pWhat)
{
  char text[96];
  snprintf(text, sizeof text, "frame %u: %s", uFrame, pWhat);
  t_Error = text;
  return false;
}

// Reads, checks and decodes frame 1 into scratch planes: a movie whose
// first frame is damaged does not open.
bool CheckFirstFrame(Movie& movie)
{
  const FileHeader& h = movie.pData->Header;
  const IndexEntry& e = h.Index[0];
  FrameParts parts;
  // Only inflates and splits the frame. No plane is written, so this works before any buffers are
  // registered.
  if (!Inflate(movie.pData->Bytes.data() + e.uOffset, e.uSize, h.MaxPayload(), movie.pData->Payload))
    return FrameError(1, "bad zlib stream");
  if (!SplitFrame(h, true, movie.pData->Payload, parts))
    return FrameError(1, "damaged frame data");
  return true;
}

} // namespace

void SetError(const std::string& text)
{
  t_Error = text;
}

const char* GetError()
{
  return t_Error.c_str();
}

// Defined here, where MovieData is a complete type, as deleting it through pData requires.
Movie::~Movie() = default;

// Frames count from 1. Checks come first, then Inflate and SplitFrame, and only then are planes
// and rectangles changed, so a damaged frame leaves the previous picture and its rectangles as
// they were.
bool DecodeFrame(Movie& movie, uint32_t uFrame, bool bSound)
{
  MovieData& d = *movie.pData;
  const FileHeader& h = d.Header;
  if (uFrame < 1 || uFrame > h.uFrames)
    return FrameError(uFrame, "no such frame");
  if (!PlanesReady(h, d.Planes))
    return false;
  const IndexEntry& e = h.Index[uFrame - 1];
  FrameParts parts;
  if (!Inflate(d.Bytes.data() + e.uOffset, e.uSize, h.MaxPayload(), d.Payload))
    return FrameError(uFrame, "bad zlib stream");
  if (!SplitFrame(h, (e.uFlags & kFrameKey) != 0, d.Payload, parts))
    return FrameError(uFrame, "damaged frame data");
  if (parts.bKey) {
    ApplyKey(h, parts, d.Planes);
    movie.FrameRects[0] = Rect{0, 0, int32_t(h.uWidth), int32_t(h.uHeight)};
    d.nRects = 1;
  } else {
    ApplyDelta(h, parts, d.Planes);
    SetDeltaRects(movie, h, parts);
  }
  // The samples lie in d.Payload, which the next decode overwrites.
  if (bSound)
    SendSound(d, parts.pAudio);
  return true;
}

Movie* OpenMemory(const void* pData, size_t uSize, uint32_t uFlags)
{
  if (!(uFlags & OPEN_OWN_BUFFERS)) {
    t_Error = "the caller must supply the frame buffers";
    return nullptr;
  }
  auto movie = std::make_unique<Movie>();
  movie->pData = std::make_unique<MovieData>();
  MovieData& d = *movie->pData;
  // The movie keeps its own copy, so the caller may free the data on return; Open passes a local
  // vector.
  d.Bytes.assign(static_cast<const uint8_t*>(pData), static_cast<const uint8_t*>(pData) + uSize);
  // The order matters: CheckFirstFrame reads the header and index that ParseHeader has just filled
  // and checked. On failure the unique_ptr frees the half-opened movie.
  if (!ParseHeader(d.Bytes.data(), d.Bytes.size(), d.Header, t_Error) || !CheckFirstFrame(*movie))
    return nullptr;
  movie->Frames = d.Header.uFrames;
  movie->FrameRate = d.Header.uRateNum;
  movie->FrameRateDiv = d.Header.uRateDiv;
  // Taken after the checks, so the time they need does not count as playing time.
  d.uStart = Now();
  OpenTracks(d, uFlags);
  // Ownership passes to the caller, who ends it with Close.
  return movie.release();
}

Movie* Open(const char* pName, uint32_t uFlags)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  if (Corvel::ErrorCategory err = Corvel::FS::Open(block, pName, Corvel::FS::OPEN_READ)) {
    t_Error = std::string("can not open ") + pName + ": " + err;
    return nullptr;
  }
  std::vector<uint8_t> bytes(block->GetSize());
  // A nonzero result of Read counts as failure. An empty file skips the read and is left for
  // OpenMemory to refuse.
  if (!bytes.empty() && block->Read(0, bytes.data(), uint32_t(bytes.size()))) {
    t_Error = std::string("can not read ") + pName;
    return nullptr;
  }
  return OpenMemory(bytes.data(), bytes.size(), uFlags);
}

void Close(Movie* pMovie)
{
  if (!pMovie)
    return;
  // Streams are closed before the movie and its references to them go away.
  for (OpenTrack& t : pMovie->pData->Tracks)
    if (t.Stream)
      t.Stream->Close();
  delete pMovie;
}

void GetSummary(const Movie& movie, Summary& out)
{
  const FileHeader& h = movie.pData->Header;
  out = Summary{h.uWidth, h.uHeight, h.uFrames, h.uRateNum, h.uRateDiv};
}

void GetFrameBuffersInfo(const Movie& movie, FrameBuffers& out)
{
  const FileHeader& h = movie.pData->Header;
  out = FrameBuffers();
  out.uYWidth = h.uWidth, out.uYHeight = h.uHeight;
  out.uCWidth = h.uWidth / 2, out.uCHeight = h.uHeight / 2;
  FrameBuffers::Set& s = out.Frames[0];
  s.Y = Plane{true, h.uWidth, h.uHeight};
  // Without alpha the plane keeps its size but is marked as not to be allocated.
  s.A = Plane{h.HasAlpha(), h.uWidth, h.uHeight};
  s.Cr = Plane{true, h.uWidth / 2, h.uHeight / 2};
  s.Cb = s.Cr;
}

void RegisterFrameBuffers(Movie& movie, const FrameBuffers& buffers)
{
  FrameBuffers info;
  GetFrameBuffersInfo(movie, info);
  FrameBuffers::Set& s = movie.pData->Planes;
  const FrameBuffers::Set& in = buffers.Frames[0];
  // Sizes are the library's own, whatever the caller wrote.
  s = info.Frames[0];
  // Only the pointer and pitch are taken from the caller. The pixels are not copied, so the
  // buffers must outlive decoding into them.
  s.Y.pBuffer = in.Y.pBuffer, s.Y.uPitch = in.Y.uPitch;
  s.Cr.pBuffer = in.Cr.pBuffer, s.Cr.uPitch = in.Cr.uPitch;
  s.Cb.pBuffer = in.Cb.pBuffer, s.Cb.uPitch = in.Cb.uPitch;
  s.A.pBuffer = s.A.bAllocate ? in.A.pBuffer : nullptr, s.A.uPitch = in.A.uPitch;
  // Rows closer together than their width would overlap. Such a plane loses its buffer, and
  // PlanesReady then makes DecodeFrame fail if the plane is needed.
  for (Plane* p : {&s.Y, &s.Cr, &s.Cb, &s.A})
    if (p->uPitch < p->uWidth)
      p->pBuffer = nullptr;
}

int32_t DoFrame(Movie& movie)
{
  // Set before decoding, so a frame that fails counts as shown too.
  movie.pData->bShown = true;
  return DecodeFrame(movie, movie.FrameNum, true) ? 0 : -1;
}

int32_t GetRects(const Movie& movie, uint32_t)
{
  // Counts the entries of FrameRects set by the last frame that decoded; a failed one leaves the
  // number unchanged.
  return movie.pData->nRects;
}

uint32_t GetKeyFrame(const Movie& movie, uint32_t uFrame, uint32_t)
{
  const FileHeader& h = movie.pData->Header;
  // Out-of-range numbers are clamped first. With key frames 1 and 31, frame 45 gives 31 and frame
  // 0 gives 1. The walk back reads the index flags, not uKeyInterval.
  uint32_t n = uFrame < 1 ? 1 : (uFrame > h.uFrames ? h.uFrames : uFrame);
  while (n > 1 && !(h.Index[n - 1].uFlags & kFrameKey))
    --n;
  return n;
}

} // namespace vmov
