// Ogg Vorbis over libvorbisfile and libvorbisenc.
#include "Corvel/os/osVorbis.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <new>

namespace Corvel::OS {

// Decodes Ogg Vorbis from a caller's byte callback and encodes float frames into a byte vector. On
// the way in, vorbisfile pulls bytes through ReadBytes, SeekBytes and TellBytes, which share the
// position kept in Impl, and Read interleaves the planes it hands back. On the way out,
// EncodeOggVorbis writes the headers, feeds the frames in blocks, signals the end and flushes the
// last pages. Impl lives on the heap because vorbisfile keeps its address for the callbacks until
// ov_clear.
struct OggVorbisReader::Impl
{
  OggByteSource source;
  uint64_t uPosition = 0;
  OggVorbis_File file{};
  int nChannels = 0;
  int nRate = 0;
  int64_t nFrames = 0;
};

namespace {

size_t ReadBytes(void* pBuffer, size_t uSize, size_t uCount, void* pUser)
{
  auto* pImpl = static_cast<OggVorbisReader::Impl*>(pUser);
  size_t uWanted = uSize * uCount;
  if (uSize == 0 || uWanted == 0)
    return 0;
  size_t uRead = pImpl->source.pfnRead(pImpl->source.pUser, pImpl->uPosition, pBuffer, uWanted);
  pImpl->uPosition += uRead;
  return uRead / uSize;
}

int SeekBytes(void* pUser, ogg_int64_t nOffset, int nWhence)
{
  auto* pImpl = static_cast<OggVorbisReader::Impl*>(pUser);
  int64_t nBase = nWhence == SEEK_SET ? 0 : nWhence == SEEK_CUR ? int64_t(pImpl->uPosition) : int64_t(pImpl->source.uSize);
  int64_t nTarget = nBase + nOffset;
  // The end itself is a valid target: vorbisfile seeks there to learn the length.
  if (nTarget < 0 || uint64_t(nTarget) > pImpl->source.uSize)
    return -1;
  pImpl->uPosition = uint64_t(nTarget);
  return 0;
}

long TellBytes(void* pUser)
{
  return long(static_cast<OggVorbisReader::Impl*>(pUser)->uPosition);
}

// With no close callback ov_clear leaves the source alone, so its owner must keep it usable for
// the reader's whole life and release it afterwards.
const ov_callbacks s_Callbacks = {&ReadBytes, &SeekBytes, nullptr, &TellBytes};

} // namespace

OggVorbisReader* OggVorbisReader::Open(const OggByteSource& source)
{
  auto* pImpl = new (std::nothrow) Impl;
  if (!pImpl)
    return nullptr;
  pImpl->source = source;
  // A failed open has already cleared the file, so ov_clear is called only on the later failures.
  if (ov_open_callbacks(pImpl, &pImpl->file, nullptr, 0, s_Callbacks) != 0) {
    delete pImpl;
    return nullptr;
  }
  vorbis_info* pInfo = ov_info(&pImpl->file, -1);
  ogg_int64_t nTotal = ov_pcm_total(&pImpl->file, -1);
  if (!pInfo || pInfo->channels < 1 || pInfo->rate < 1 || nTotal < 0) {
    ov_clear(&pImpl->file);
    delete pImpl;
    return nullptr;
  }
  pImpl->nChannels = pInfo->channels;
  pImpl->nRate = int(pInfo->rate);
  pImpl->nFrames = nTotal;
  auto* pReader = new (std::nothrow) OggVorbisReader(pImpl);
  if (!pReader) {
    ov_clear(&pImpl->file);
    delete pImpl;
  }
  return pReader;
}

OggVorbisReader::~OggVorbisReader()
{
  ov_clear(&m_pImpl->file);
  delete m_pImpl;
}

int OggVorbisReader::GetChannels() const
{
  return m_pImpl->nChannels;
}

int OggVorbisReader::GetRate() const
{
  return m_pImpl->nRate;
}

int64_t OggVorbisReader::GetFrames() const
{
  return m_pImpl->nFrames;
}

int OggVorbisReader::Read(float* pOut, int nFrames)
{
  int nDone = 0;
  int nHoles = 0;
  while (nDone < nFrames) {
    float** ppPlanes = nullptr;
    int nSection = 0;
    long nGot = ov_read_float(&m_pImpl->file, &ppPlanes, nFrames - nDone, &nSection);
    // A hole is a gap in the data, and decoding can go on after it. The 16th in one call counts as
    // an error, which bounds the retries.
    if (nGot == OV_HOLE && ++nHoles < 16)
      continue;
    if (nGot <= 0) {
      // Frames already decoded are returned first; -1 is given only when this call has none.
      if (nGot < 0 && nDone == 0)
        return -1;
      break;
    }
    // A chained stream may change its channel count: take what fits.
    vorbis_info* pInfo = ov_info(&m_pImpl->file, -1);
    int nChannels = pInfo ? pInfo->channels : 0;
    // With 100 stereo frames done, f = 2 and c = 1 lands at (100 + 2) * 2 + 1 = 205. A mono
    // section in a stream opened as stereo leaves the second channel at 0.
    for (long f = 0; f < nGot; ++f)
      for (int c = 0; c < m_pImpl->nChannels; ++c)
        pOut[(nDone + f) * m_pImpl->nChannels + c] = c < nChannels ? ppPlanes[c][f] : 0.0f;
    nDone += int(nGot);
  }
  return nDone;
}

bool OggVorbisReader::Seek(int64_t nFrame)
{
  return ov_pcm_seek(&m_pImpl->file, nFrame) == 0;
}

namespace {

void AppendPage(const ogg_page& page, std::vector<uint8_t>& out)
{
  // The page points into memory of the stream, so it is copied before the next libogg call.
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// Feeds the frames (none at the end) and appends the pages they complete.
void EncodeBlock(vorbis_dsp_state& dsp, vorbis_block& block, ogg_stream_state& stream, const float* pFrames,
                 int nFrames, int nChannels, std::vector<uint8_t>& out)
{
  if (nFrames > 0) {
    float** ppBuffer = vorbis_analysis_buffer(&dsp, nFrames);
    for (int f = 0; f < nFrames; ++f)
      for (int c = 0; c < nChannels; ++c)
        ppBuffer[c][f] = pFrames[f * nChannels + c];
  }
  // A count of 0 tells libvorbis that the stream ends, which lets it give out the blocks still
  // held back.
  vorbis_analysis_wrote(&dsp, nFrames);
  while (vorbis_analysis_blockout(&dsp, &block) == 1) {
    vorbis_analysis(&block, nullptr);
    vorbis_bitrate_addblock(&block);
    ogg_packet packet;
    while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
      ogg_stream_packetin(&stream, &packet);
      ogg_page page;
      // ogg_stream_pageout holds back a page that is not full enough yet; Flush forces out what
      // remains.
      while (ogg_stream_pageout(&stream, &page) != 0)
        AppendPage(page, out);
    }
  }
}

} // namespace

namespace {

// The encoder's state for one stream, released in reverse order.
struct VorbisEncoder
{
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_stream_state stream;
  bool bReady = false;

  VorbisEncoder(int nChannels, int nRate, float fQuality)
  {
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    if (vorbis_encode_init_vbr(&info, nChannels, nRate, fQuality) != 0)
      return;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_init(&stream, 0x56444e53); // a fixed serial keeps the output reproducible
    bReady = true;
  }
  ~VorbisEncoder()
  {
    // dsp, block and stream are set up only when bReady is true; info goes last because dsp points
    // to it.
    if (bReady) {
      ogg_stream_clear(&stream);
      vorbis_block_clear(&block);
      vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
  }

  void WriteHeaders(std::vector<uint8_t>& out)
  {
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    // Audio data must begin on a fresh page, so the headers are forced out now.
    Flush(out);
  }

  void Flush(std::vector<uint8_t>& out)
  {
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0)
      AppendPage(page, out);
  }
};

} // namespace

bool EncodeOggVorbis(const float* pFrames, int64_t nFrames, int nChannels, int nRate, float fQuality,
                     std::vector<uint8_t>& out)
{
  VorbisEncoder encoder(nChannels, nRate, fQuality);
  if (!encoder.bReady)
    return false;
  encoder.WriteHeaders(out);
  // 2500 frames go in as 1024, 1024 and 452.
  for (int64_t nDone = 0; nDone < nFrames; nDone += 1024) {
    int nCount = int(nFrames - nDone < 1024 ? nFrames - nDone : 1024);
    EncodeBlock(encoder.dsp, encoder.block, encoder.stream, pFrames + nDone * nChannels, nCount, nChannels, out);
  }
  EncodeBlock(encoder.dsp, encoder.block, encoder.stream, nullptr, 0, nChannels, out);
  encoder.Flush(out);
  return true;
}

} // namespace Corvel::OS
