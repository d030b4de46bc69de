// The movie format end to end: encoder and decoder agree on every frame, the
// dirty rects follow the changed blocks, damaged files fail cleanly, and the
// clock, the seeking and the sound behave as the players expect.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Corvel/snd/sndMovieStream.h"
#include "Vistra/vmov/vmovFormat.h"
#include "common/testMovies.h"

namespace {

using testmov::MakeMovie;
using testmov::MovieSpec;
using testmov::Planes;

// Makes small movies in memory, opens them from their bytes and checks pictures, dirty rects,
// errors, timing and sound. Planes supplies the output buffers that DoFrame decodes into;
// NextFrame moves on, and Goto both moves and decodes. Frames are numbered from 1, while the
// source pictures are indexed from 0. For damage, a good file is copied and patched at offsets
// that Layout reads from its header. OpenMemory gets just a pointer here, so each test keeps the
// byte vector alive longer than the movie.
vmov::Movie* OpenBytes(const std::vector<uint8_t>& bytes, uint32_t uFlags = vmov::OPEN_OWN_BUFFERS)
{
  return vmov::OpenMemory(bytes.data(), bytes.size(), uFlags);
}

// unique_ptr calls this only for a non-null pointer, so a failed open has nothing to close.
struct MovieCloser
{
  void operator()(vmov::Movie* p) const { vmov::Close(p); }
};
using MoviePtr = std::unique_ptr<vmov::Movie, MovieCloser>;

TEST(VmovFormat, EveryFrameDecodesToTheEncodedPlanes)
{
  struct Case
  {
    uint32_t w, h, frames, key;
    bool bAlpha;
  } cases[] = {
      {48, 32, 7, 3, false},  // whole blocks
      {50, 34, 9, 4, true},   // edge blocks cut on both sides, alpha
      {2, 2, 3, 1, false},    // smallest frame, keys only
      {40, 18, 20, 100, true} // one key, many blocks changed in turn
  };
  for (const Case& c : cases) {
    MovieSpec spec{c.w, c.h, c.frames, c.key, 15, c.bAlpha, {}};
    std::vector<uint8_t> bytes = MakeMovie(spec);
    EXPECT_EQ(bytes, MakeMovie(spec)) << "two makes differ";
    std::vector<vmov::Picture> pics = testmov::MakePictures(spec);
    MoviePtr movie(OpenBytes(bytes));
    ASSERT_TRUE(movie) << vmov::GetError();
    Planes planes(*movie, 3);
    for (uint32_t n = 1; n <= c.frames; ++n) {
      ASSERT_EQ(movie->FrameNum, n);
      ASSERT_EQ(vmov::DoFrame(*movie), 0) << vmov::GetError();
      EXPECT_TRUE(planes.Equals(pics[n - 1])) << c.w << "x" << c.h << " frame " << n;
      vmov::NextFrame(*movie);
    }
    EXPECT_EQ(movie->FrameNum, 1u) << "after the last frame comes frame 1";
    // Seeking lands on the same pictures, from any frame.
    for (uint32_t n : {c.frames, 1u, (c.frames + 1) / 2}) {
      // No DoFrame follows, so Goto itself must leave the picture in the planes. In the 20-frame
      // case the order is 20, 1, 10, and frame 1 is the only key: reaching 10 means applying the
      // changes of frames 2 to 10.
      vmov::Goto(*movie, n, 0);
      EXPECT_EQ(movie->FrameNum, n);
      EXPECT_TRUE(planes.Equals(pics[n - 1])) << "Goto " << n;
    }
  }
}

TEST(VmovFormat, DirtyRectsFollowTheChangedBlocks)
{
  // At 16 pixels a block the frame is 4 by 3 blocks; the last column is 2 pixels wide and the last
  // row 2 pixels high. The pictures are made apart from the file, so that one can be changed
  // before encoding.
  MovieSpec spec{50, 34, 3, 10, 15, false, {}};
  std::vector<vmov::Picture> pics = testmov::MakePictures(spec);
  // Frame 3 also changes every block of the bottom row (cut at 34 pixels).
  for (uint32_t x = 0; x < 50; ++x)
    pics[2].Y[33 * 50 + x] ^= 0xFF;
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(vmov::Encode({50, 34, 15, 1, 10, false}, pics, {}, bytes, error)) << error;
  MoviePtr movie(OpenBytes(bytes));
  Planes planes(*movie);
  ASSERT_EQ(vmov::DoFrame(*movie), 0);
  // Frame 1 is a key frame, which counts as changed everywhere: one rect over the whole frame.
  ASSERT_EQ(vmov::GetRects(*movie, 0), 1);
  EXPECT_EQ(movie->FrameRects[0].nWidth, 50);
  EXPECT_EQ(movie->FrameRects[0].nHeight, 34);
  vmov::NextFrame(*movie);
  ASSERT_EQ(vmov::DoFrame(*movie), 0);
  ASSERT_EQ(vmov::GetRects(*movie, 0), 1) << "frame 2 changes block (1, 0) alone";
  const vmov::Rect& r = movie->FrameRects[0];
  EXPECT_EQ((std::vector<int>{r.nLeft, r.nTop, r.nWidth, r.nHeight}), (std::vector<int>{16, 0, 16, 16}));
  vmov::NextFrame(*movie);
  ASSERT_EQ(vmov::DoFrame(*movie), 0);
  // Block (2, 0), then the bottom row as one run cut to the frame.
  ASSERT_EQ(vmov::GetRects(*movie, 0), 2);
  const vmov::Rect& b = movie->FrameRects[1];
  EXPECT_EQ((std::vector<int>{b.nLeft, b.nTop, b.nWidth, b.nHeight}), (std::vector<int>{0, 32, 50, 2}));
  EXPECT_TRUE(planes.Equals(pics[2]));
}

TEST(VmovFormat, ManyRunsMergeIntoOneRect)
{
  // A checker of changed blocks gives one run per block: 12 × 12 / 2 = 72 runs.
  uint32_t w = 192, h = 192;
  std::vector<vmov::Picture> pics = {testmov::MakePicture(w, h, 0, false), testmov::MakePicture(w, h, 0, false)};
  // Starting at by & 1 shifts every other row by one block, so no two changed blocks touch side by
  // side. One bit at pixel (5, 3) of a block is enough to mark it: block (1, 1) is changed at x
  // 21, y 19.
  for (uint32_t by = 0; by < 12; ++by)
    for (uint32_t bx = (by & 1); bx < 12; bx += 2)
      pics[1].Y[size_t(by * 16 + 3) * w + bx * 16 + 5] ^= 1;
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(vmov::Encode({w, h, 15, 1, 10, false}, pics, {}, bytes, error));
  MoviePtr movie(OpenBytes(bytes));
  Planes planes(*movie);
  vmov::DoFrame(*movie);
  vmov::NextFrame(*movie);
  ASSERT_EQ(vmov::DoFrame(*movie), 0);
  // Too many runs are reported as their bounding box. Blocks (0, 0) and (11, 11) are both in the
  // checker, so the box is the full 192 by 192.
  ASSERT_EQ(vmov::GetRects(*movie, 0), 1);
  const vmov::Rect& r = movie->FrameRects[0];
  EXPECT_EQ((std::vector<int>{r.nLeft, r.nTop, r.nWidth, r.nHeight}), (std::vector<int>{0, 0, 192, 192}));
  // Merging affects the reported rect alone; the decoded picture must still be exact.
  EXPECT_TRUE(planes.Equals(pics[1]));
}

// Offsets of a made movie's parts, for damaging them.
struct Layout
{
  vmov::FileHeader h;
  explicit Layout(const std::vector<uint8_t>& bytes)
  {
    std::string error;
    vmov::ParseHeader(bytes.data(), bytes.size(), h, error);
  }
  // A 36-byte header, 12 bytes for each sound track, then 12 for each frame. Without tracks frame
  // 3's entry is at 36 + 24 = 60. An entry holds the payload's offset, its size at + 4 and the key
  // flag at + 8.
  size_t IndexAt(uint32_t uFrame) const { return 36 + 12 * h.Tracks.size() + 12 * (uFrame - 1); }
};

void PutU32At(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
  // Lowest byte first, as the file stores its numbers: 8192 becomes 00 20 00 00.
  for (int i = 0; i < 4; ++i)
    b[at + i] = uint8_t(v >> (8 * i));
}

// A zlib stream of the given bytes, placed at the end of the file as frame n's payload.
void ReplacePayload(std::vector<uint8_t>& b, const Layout& l, uint32_t n, std::vector<uint8_t> raw)
{
  std::vector<uint8_t> one;
  std::string error;
  // The encoder's deflate is private; a stored zlib stream does as well.
  uint32_t a = 1, s = 0;
  for (uint8_t c : raw)
    a = (a + c) % 65521, s = (s + a) % 65521;
  // Two bytes of zlib header, then a single final block stored without compression: its length in
  // 16 bits and the complement of that length. For 100 bytes these are 64 00 and 9B FF. The data
  // must stay below 65536 bytes to fit.
  one = {0x78, 0x01, 0x01, uint8_t(raw.size()), uint8_t(raw.size() >> 8), uint8_t(~raw.size()),
         uint8_t(~raw.size() >> 8)};
  one.insert(one.end(), raw.begin(), raw.end());
  uint32_t adler = (s << 16) | a;
  // The checksum goes highest byte first, unlike the numbers of the movie file.
  for (int i = 3; i >= 0; --i)
    one.push_back(uint8_t(adler >> (8 * i)));
  // Must run before the append, while b.size() is still the place where the new payload will
  // start. The old payload stays in the file unused, so no other offset moves.
  PutU32At(b, l.IndexAt(n), uint32_t(b.size()));
  PutU32At(b, l.IndexAt(n) + 4, uint32_t(one.size()));
  b.insert(b.end(), one.begin(), one.end());
}

TEST(VmovFormat, DamagedFilesFailOpenWithAMessage)
{
  MovieSpec spec{48, 32, 4, 2, 15, true, {}};
  const std::vector<uint8_t> good = MakeMovie(spec);
  const Layout l(good);
  // Most cases patch one field or cut the end. An offset of 0xFFFFFFF0 is there because adding a
  // size of 16 or more in 32 bits wraps to a small number that looks valid. The payload cases show
  // that opening already decodes frame 1, and that a key frame's data must have exactly the
  // picture's length: one byte more is refused like too few.
  struct Case
  {
    const char* pName;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* pError;
  } cases[] = {
      {"empty", [](auto& b) { b.clear(); }, "not a VMV1 file"},
      {"magic", [](auto& b) { b[3] = '2'; }, "not a VMV1 file"},
      {"oversized width", [](auto& b) { PutU32At(b, 8, 8192); }, "frame size out of range"},
      {"odd height", [](auto& b) { PutU32At(b, 12, 31); }, "frame size out of range"},
      {"no frames", [](auto& b) { PutU32At(b, 16, 0); }, "frame count out of range"},
      {"rate 240", [](auto& b) { PutU32At(b, 20, 240); }, "frame rate out of range"},
      {"nine tracks", [](auto& b) { PutU32At(b, 32, 9); }, "too many sound tracks"},
      {"truncated in the index", [&](auto& b) { b.resize(l.IndexAt(3)); }, "the frame index lies outside the file"},
      {"truncated in frame 4", [](auto& b) { b.erase(b.end() - 3, b.end()); }, "frame 4 lies outside the file"},
      {"offset wraps", [&](auto& b) { PutU32At(b, l.IndexAt(2), 0xFFFFFFF0u); }, "frame 2 lies outside the file"},
      {"frame inside the index", [&](auto& b) { PutU32At(b, l.IndexAt(1), 36); }, "frame 1 lies outside the file"},
      {"first frame not key", [&](auto& b) { b[l.IndexAt(1) + 8] = 0; }, "frame 1 is not a key frame"},
      {"bit flip in frame 1", [&](auto& b) { b[l.h.Index[0].uOffset + 9] ^= 0x10; }, "frame 1: bad zlib stream"},
      {"frame 1 too short", [&](auto& b) { ReplacePayload(b, l, 1, std::vector<uint8_t>(100)); },
       "frame 1: damaged frame data"},
      {"frame 1 with extra bytes",
       [&](auto& b) { ReplacePayload(b, l, 1, std::vector<uint8_t>(l.h.PictureBytes() + 1)); },
       "frame 1: damaged frame data"},
  };
  for (const Case& c : cases) {
    // Damage goes to a fresh copy, so the offsets in l, read from the good file, hold for each
    // case.
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    MoviePtr movie(OpenBytes(bytes));
    EXPECT_FALSE(movie) << c.pName;
    EXPECT_STREQ(vmov::GetError(), c.pError) << c.pName;
  }
  EXPECT_FALSE(MoviePtr(OpenBytes(good, 0))) << "the caller's buffers are required";
}

TEST(VmovFormat, ADamagedLaterFrameKeepsThePictureAndPlaybackGoesOn)
{
  // A key interval of 10 over 5 frames leaves frame 1 as the only key, so frame 3 is a list of
  // changed blocks.
  MovieSpec spec{48, 32, 5, 10, 15, false, {}};
  std::vector<uint8_t> good = MakeMovie(spec);
  Layout l(good);
  std::vector<vmov::Picture> pics = testmov::MakePictures(spec);
  struct Case
  {
    const char* pName;
    // The payload opens with a 4-byte block count. The first case places its block in column 3,
    // while a 48-pixel frame has columns 0 to 2. The second announces two blocks but ends 4 bytes
    // later. The third claims 65535 blocks in a frame of 3 * 2 = 6.
    std::vector<uint8_t> raw; // frame 3's payload
  } cases[] = {
      {"block outside the frame", {1, 0, 0, 0, 3, 0, 0, 0}},
      {"more blocks than the stream holds", {2, 0, 0, 0, 0, 0, 0, 0}},
      {"more blocks than the frame has", {0xFF, 0xFF, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    ReplacePayload(bytes, l, 3, c.raw);
    MoviePtr movie(OpenBytes(bytes));
    ASSERT_TRUE(movie) << c.pName;
    Planes planes(*movie);
    vmov::Goto(*movie, 2, 0);
    vmov::NextFrame(*movie);
    EXPECT_EQ(vmov::DoFrame(*movie), -1) << c.pName;
    EXPECT_STREQ(vmov::GetError(), "frame 3: damaged frame data") << c.pName;
    // The planes must still hold frame 2, so a refused frame may not have written any of its
    // blocks.
    EXPECT_TRUE(planes.Equals(pics[1])) << c.pName << ": the picture stays";
    vmov::NextFrame(*movie);
    // Only the return value is checked: frame 4 builds on frame 3, whose changes never arrived.
    EXPECT_EQ(vmov::DoFrame(*movie), 0);
  }
}

TEST(VmovFormat, MissingPlanesSkipTheDecode)
{
  std::vector<uint8_t> bytes = MakeMovie(MovieSpec{48, 32, 2, 2, 15, true, {}});
  MoviePtr movie(OpenBytes(bytes));
  EXPECT_EQ(vmov::DoFrame(*movie), -1) << "nothing registered";
  Planes planes(*movie);
  planes.Info.Frames[0].A.pBuffer = nullptr;
  vmov::RegisterFrameBuffers(*movie, planes.Info);
  EXPECT_EQ(vmov::DoFrame(*movie), -1) << "alpha movie without its A plane";
  // The planes' initial fill is still there: the missing A plane is noticed before Y is written,
  // not after half a decode.
  EXPECT_EQ(planes.Y[0], 0xCD);
}

uint32_t g_uNow = 0;
uint32_t FakeNow()
{
  return g_uNow;
}

struct ClockTest : ::testing::Test
{
  void SetUp() override
  {
    g_uNow = 0xFFFFF000u; // the tick wraps during the test
    vmov::SetClock(FakeNow);
  }
  // Takes the fake clock out again, so that tests outside this fixture don't run on a time that
  // stands still.
  void TearDown() override { vmov::SetClock(nullptr); }
};

TEST_F(ClockTest, FramesFallDueAtTheRateAndPauseFreezesTheClock)
{
  std::vector<uint8_t> bytes = MakeMovie(MovieSpec{48, 32, 4, 2, 10, false, {}}); // 100 ms a frame
  MoviePtr movie(OpenBytes(bytes));
  // Frame 1 is due at once, and frame 2 100 ms after it.
  EXPECT_EQ(vmov::Wait(*movie), 0);
  vmov::NextFrame(*movie);
  g_uNow += 99;
  EXPECT_NE(vmov::Wait(*movie), 0);
  vmov::Pause(*movie, 1);
  g_uNow += 500;
  EXPECT_NE(vmov::Wait(*movie), 0) << "paused";
  vmov::Pause(*movie, 0);
  // The 500 ms spent paused don't count: the clock still stands at 99 ms, and the one tick below
  // makes frame 2 due.
  EXPECT_NE(vmov::Wait(*movie), 0);
  g_uNow += 1;
  EXPECT_EQ(vmov::Wait(*movie), 0);
  EXPECT_EQ(vmov::ShouldSkip(*movie), 0);
  g_uNow += 200;
  EXPECT_NE(vmov::ShouldSkip(*movie), 0) << "two frames late";
  // A new pass keeps the pace: frame 1 falls due 400 ms after the last one did.
  vmov::Goto(*movie, 4, 0);
  // Goto makes frame 4 due at the moment of the jump. Without that, the 200 ms of delay built up
  // above would make frame 1 due at once instead of 100 ms later.
  vmov::NextFrame(*movie);
  EXPECT_EQ(movie->FrameNum, 1u);
  g_uNow += 99;
  EXPECT_NE(vmov::Wait(*movie), 0);
  g_uNow += 1;
  EXPECT_EQ(vmov::Wait(*movie), 0);
}

// Records what a movie sends to its sound streams.
struct Recorder final : Corvel::ISoundStream, Corvel::CRefCounted
{
  // Plain pointers in the order of opening, which keep nothing alive. The test clears the list
  // before each open and reads it only while the movie is still open.
  static inline std::vector<Recorder*> s_Open;
  int nChannels, nRate, nVolume = 100;
  std::vector<int16_t> Samples;
  Recorder(int c, int r) : nChannels(c), nRate(r) { s_Open.push_back(this); }
  int32_t Queue(const int16_t* p, int32_t n) override
  {
    // n counts one sample for each channel together, so a stereo stream delivers 2 * n values.
    Samples.insert(Samples.end(), p, p + n * nChannels);
    return n;
  }
  void SetVolume(int32_t v) override { nVolume = v; }
  void Close() override {}
};
Corvel::RCPtr<Corvel::ISoundStream> OpenRecorder(int c, int r)
{
  return new Recorder(c, r);
}

TEST(VmovSound, FramesCarryTheirSamplesToTheChosenTracks)
{
  // The first number is the track's id, by which SetSoundTrack picks it, followed by the rate and
  // the channels.
  vmov::SoundTrack mono{7, 8000, 1, {}}, stereo{9, 11025, 2, {}};
  // 8000 samples at 8000 Hz last exactly the 15 frames at 15 a second. A frame's share, 8000 / 15,
  // is no whole number, so the shares must differ and still add up without a gap or a repeat.
  for (int i = 0; i < 8000; ++i)
    mono.Samples.push_back(int16_t(i * 3 - 12000));
  for (int i = 0; i < 2 * 5000; ++i) // shorter than the movie
    stereo.Samples.push_back(int16_t(-i));
  std::vector<uint8_t> bytes = MakeMovie(MovieSpec{48, 32, 15, 5, 15, false, {mono, stereo}});
  vmov::SetStreamOpener(OpenRecorder);
  // Without OPEN_SOUND_TRACKS the first track plays. With it, streams open in the order of the
  // ids, not of the file, and id 3, which no track has, is passed over.
  struct Case
  {
    std::vector<uint32_t> ids;
    uint32_t uFlags;
    std::vector<const vmov::SoundTrack*> expected;
  } cases[] = {
      {{}, vmov::OPEN_OWN_BUFFERS, {&mono}},
      {{9, 3}, vmov::OPEN_OWN_BUFFERS | vmov::OPEN_SOUND_TRACKS, {&stereo}},
      {{9, 7}, vmov::OPEN_OWN_BUFFERS | vmov::OPEN_SOUND_TRACKS, {&stereo, &mono}},
  };
  for (const Case& c : cases) {
    Recorder::s_Open.clear();
    // The choice is made before opening, because the streams are opened along with the movie.
    vmov::SetSoundTrack(uint32_t(c.ids.size()), c.ids.data());
    MoviePtr movie(OpenBytes(bytes, c.uFlags));
    ASSERT_EQ(Recorder::s_Open.size(), c.expected.size());
    Planes planes(*movie);
    for (int n = 0; n < 15; ++n, vmov::NextFrame(*movie))
      vmov::DoFrame(*movie);
    vmov::Goto(*movie, 7, 0); // seeking is silent
    // Compared after the Goto, so samples queued by seeking would show up here as extra ones.
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(Recorder::s_Open[i]->nChannels, c.expected[i]->uChannels);
      EXPECT_EQ(Recorder::s_Open[i]->nRate, int(c.expected[i]->uRate));
      EXPECT_EQ(Recorder::s_Open[i]->Samples, c.expected[i]->Samples);
    }
    // 65536 arrives as 200, twice the volume a recorder starts with, and a negative volume is
    // raised to 0.
    vmov::SetVolume(*movie, 0, 65536);
    EXPECT_EQ(Recorder::s_Open[0]->nVolume, 200);
    vmov::SetVolume(*movie, 0, -5);
    EXPECT_EQ(Recorder::s_Open[0]->nVolume, 0);
  }
  vmov::SetStreamOpener(nullptr);
}

} // namespace
