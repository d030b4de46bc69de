// The resampler: exact at equal rates, faithful across rates, and the same
// whether the input comes at once or in pieces of any size.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Corvel/snd/sndStream.h"

using namespace Corvel;

namespace {

// Runs the input through in pieces of the given sizes (cycled), with room
// for at most nOutStep frames per call; the whole output after the end.
std::vector<float> Resample(const std::vector<float>& in, int nChannels, int nFrom, int nTo, std::vector<int> pieces,
                            int nOutStep = 1 << 20)
{
  LinearResampler resampler(nChannels, nFrom, nTo);
  std::vector<float> out;
  std::vector<float> buffer(size_t(nOutStep) * size_t(nChannels));
  int nFrames = int(in.size()) / nChannels, nAt = 0;
  for (size_t k = 0; !resampler.IsDrained(); ++k) {
    int nPiece = std::min(pieces[k % pieces.size()], nFrames - nAt);
    int nUsed = 0;
    int nMade = resampler.Process(in.data() + nAt * nChannels, nPiece, &nUsed, buffer.data(), nOutStep,
                                  nAt + nPiece == nFrames);
    out.insert(out.end(), buffer.begin(), buffer.begin() + nMade * nChannels);
    nAt += nUsed;
    if (k > 1000000)
      break;
  }
  return out;
}

std::vector<float> Sine(double dHz, int nRate, int nFrames, int nChannels)
{
  std::vector<float> out(size_t(nFrames) * size_t(nChannels));
  for (int i = 0; i < nFrames; ++i)
    for (int c = 0; c < nChannels; ++c)
      out[size_t(i * nChannels + c)] = float(std::sin(2 * M_PI * dHz * i / nRate + c));
  return out;
}

} // namespace

TEST(SoundResampler, EqualRatesPassFramesThrough)
{
  std::vector<float> in = Sine(440, 48000, 1000, 2);
  EXPECT_EQ(Resample(in, 2, 48000, 48000, {1000}), in);
  EXPECT_EQ(Resample(in, 2, 48000, 48000, {7, 1, 130}, 33), in);
}

TEST(SoundResampler, OtherRatesKeepTheSignalAndItsLength)
{
  struct Case
  {
    int nFrom, nChannels;
  } cases[] = {{44100, 1}, {22050, 2}, {96000, 1}, {11025, 3}};
  for (const Case& c : cases) {
    std::vector<float> in = Sine(500, c.nFrom, c.nFrom / 2, c.nChannels);
    std::vector<float> out = Resample(in, c.nChannels, c.nFrom, 48000, {c.nFrom / 2});
    EXPECT_NEAR(double(out.size() / size_t(c.nChannels)), 24000.0, 48000.0 / c.nFrom + 1) << c.nFrom;
    std::vector<float> expected = Sine(500, 48000, int(out.size()) / c.nChannels, c.nChannels);
    double dError = 0.0;
    for (size_t i = 0; i + size_t(2 * 48000 / c.nFrom + 2) * size_t(c.nChannels) < out.size(); ++i)
      dError = std::max(dError, double(std::fabs(out[i] - expected[i])));
    EXPECT_LT(dError, 0.02) << c.nFrom;
  }
}

// Positions restart from each piece, so the last bits of a fraction may differ.
TEST(SoundResampler, PiecesGiveTheSameOutputAsAWhole)
{
  std::mt19937 random(3);
  std::vector<float> in = Sine(700, 44100, 3000, 2);
  std::vector<float> whole = Resample(in, 2, 44100, 48000, {3000});
  for (int n = 0; n < 20; ++n) {
    std::vector<int> pieces;
    for (int k = 0; k < 8; ++k)
      pieces.push_back(int(random() % 300));
    pieces.push_back(1);
    std::vector<float> out = Resample(in, 2, 44100, 48000, pieces, 1 + int(random() % 500));
    ASSERT_EQ(out.size(), whole.size()) << n;
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_NEAR(out[i], whole[i], 1e-5f) << n << " at " << i;
  }
}
