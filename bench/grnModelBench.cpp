// Model runtime speed: packing the Worker's and the House's vertices against a
// memcpy of their float source (goal <= 6) and against flooring each of those
// floats in a plain loop, and sampling 1000 instances of a
// 30-bone chain with SampleAccelerated against a naive per-bone loop that
// evaluates the curves, composes and multiplies by the parent (goal <= 1.0).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Vistra/granny/grnVertexFormat.h"
#include "Vistra/vmdl/vmdlFile.h"
#include "Vistra/vmdl/vmdlRuntime.h"
#include "bench/benchPageBytes.h"
#include "bench/benchRatio.h"
#include "tests/common/testModels.h"
#include "tools/mkcontent/mkModels.h"
#include "tools/vmdl/convert/vmdlConvert.h"

namespace {

using Bench::PageBytes;

// The float source of the demo's Worker and House, mesh after mesh, each with
// its format.
struct Source
{
  struct Mesh
  {
    int nFormat;
    uint32_t nVertices;
    const uint8_t* pBytes;
    size_t uBytes;
  };
  std::vector<Mesh> meshes;
  size_t uPackedBytes = 0, uSourceBytes = 0;
  std::optional<PageBytes> arena;

  Source()
  {
    std::vector<std::vector<uint8_t>> bytes;
    for (const char* pGltf : {"worker.gltf", "house.gltf"}) {
      std::string text = Mk::DemoModelText(pGltf), error;
      vmdl::Build::File f;
      if (!vmdl::Convert::ConvertModel({text.begin(), text.end()}, pGltf, {"M", false}, f, error))
        continue;
      for (const vmdl::Build::Mesh& m : f.Meshes) {
        vmdl::Layout layout;
        for (const vmdl::Build::Member& e : m.Layout)
          layout.push_back({e.Name.c_str(), e.Type, e.Count, nullptr});
        int nFormat = Vistra::GrannyVF_FindFormat(layout, 0, true, false);
        meshes.push_back({nFormat, m.VertexCount, nullptr, m.Vertices.size()});
        bytes.push_back(m.Vertices);
        uPackedBytes += size_t(m.VertexCount) * Vistra::GrannyVF_GetPackedStride(nFormat);
        uSourceBytes += PageBytes::Lines(m.Vertices.size());
      }
    }
    arena.emplace(uSourceBytes);
    uint8_t* p = arena->Data();
    for (size_t i = 0; i < meshes.size(); ++i) {
      std::memcpy(p, bytes[i].data(), bytes[i].size());
      meshes[i].pBytes = p;
      p += PageBytes::Lines(bytes[i].size());
    }
  }
};

const Source& Models()
{
  static const Source s;
  return s;
}

void PackBoth(benchmark::State& state)
{
  if (Models().meshes.empty())
    return state.SkipWithError("the demo models did not convert");
  PageBytes out(Models().uPackedBytes);
  const float scale[3] = {8000, 8000, 8000}, offset[3] = {0, 0, 0};
  for (auto _ : state) {
    uint8_t* p = out.Data();
    for (const Source::Mesh& m : Models().meshes) {
      Vistra::GrannyVF_PackVertices(m.nFormat, m.nVertices, m.pBytes, scale, offset, p, 0);
      p += size_t(m.nVertices) * Vistra::GrannyVF_GetPackedStride(m.nFormat);
    }
    benchmark::DoNotOptimize(out.Data());
  }
}
BENCHMARK(PackBoth);

// The copy keeps the source's layout: each mesh at the offset it has there.
void CopyBoth(benchmark::State& state)
{
  PageBytes out(Models().uSourceBytes);
  for (auto _ : state) {
    uint8_t* p = out.Data();
    for (const Source::Mesh& m : Models().meshes) {
      std::memcpy(p, m.pBytes, m.uBytes);
      p += PageBytes::Lines(m.uBytes);
    }
    benchmark::DoNotOptimize(out.Data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(CopyBoth);

// What a packer cannot avoid, as one plain loop: each float of the same
// source scaled, floored and saturated to 32 bits, its low 16 bits kept, as a
// position or a texture coordinate is packed; no layout, no wind, no cosine.
void FloorEachFloat(benchmark::State& state)
{
  std::vector<float> in;
  for (const Source::Mesh& m : Models().meshes)
    for (size_t i = 0; i + 4 <= m.uBytes; i += 4) {
      float v;
      std::memcpy(&v, m.pBytes + i, 4);
      if (std::isnormal(v) || v == 0) // bone bytes read as floats are subnormal: not the work
        in.push_back(v);
    }
  std::vector<int16_t> out(in.size());
  for (auto _ : state) {
    for (size_t i = 0; i < in.size(); ++i) {
      float v = in[i] * 8000.0f + 0.5f;
      int32_t n = !(v > -2147483648.0f) ? (v != v ? 0 : INT32_MIN) : v < 2147483648.0f ? int32_t(v) : INT32_MAX;
      n -= v < float(n) && n != INT32_MIN ? 1 : 0;
      out[i] = int16_t(uint16_t(uint32_t(n)));
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(FloorEachFloat);

constexpr int kInstances = 1000;
constexpr int kBones = 30;

struct Scene
{
  Vistra::Test::Image image;
  vmdl::File* pFile;
  std::vector<vmdl::Instance*> instances;
  Scene() : image(vmdl::Build::WriteImage(Vistra::Test::ChainFile(kBones)))
  {
    pFile = vmdl::Rebase(image.Data(), image.Size);
    const vmdl::FileInfo& info = *vmdl::GetFileInfo(pFile);
    for (int i = 0; i < kInstances; ++i) {
      vmdl::Instance* p = vmdl::Instantiate(info.Models[0]);
      vmdl::ControlBuilder* b = vmdl::BeginControl(0, info.Animations[0]);
      vmdl::SetTarget(*b, 0, *p);
      vmdl::Control* c = vmdl::EndControl(b);
      vmdl::SetLoopCount(*c, 0);
      vmdl::SetClock(*c, 0.013f * float(i));
      instances.push_back(p);
    }
  }
};

Scene& TheScene()
{
  static Scene s;
  return s;
}

void SampleAccelerated(benchmark::State& state)
{
  Scene& s = TheScene();
  vmdl::LocalPose local;
  local.Bones.resize(kBones);
  vmdl::WorldPose world;
  world.Bones.resize(kBones);
  for (auto _ : state)
    for (vmdl::Instance* p : s.instances) {
      vmdl::SampleAccelerated(*p, kBones, nullptr, local, world);
      benchmark::DoNotOptimize(world.Bones.data());
    }
}
BENCHMARK(SampleAccelerated);

// The naive loop: per bone, evaluate the curves at the instance's time (the
// orientation along the great arc), compose, multiply by the parent.
void Slerp(const float* a, const float* b, float f, float* out)
{
  double dot = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2] + double(a[3]) * b[3];
  double sign = dot < 0 ? -1 : 1, th = std::acos(std::min(1.0, std::fabs(dot)));
  double wa = th < 1e-3 ? 1 - f : std::sin((1 - f) * th) / std::sin(th), wb = th < 1e-3 ? f : std::sin(f * th) / std::sin(th);
  for (int i = 0; i < 4; ++i)
    out[i] = float(wa * a[i] + wb * sign * b[i]);
}

void NaiveLoop(benchmark::State& state)
{
  Scene& s = TheScene();
  const vmdl::FileInfo& info = *vmdl::GetFileInfo(s.pFile);
  const vmdl::Skeleton& skel = *info.Models[0].pSkeleton;
  const vmdl::TrackGroup& group = info.Animations[0].TrackGroups[0];
  std::vector<vmdl::Matrix4> world(kBones);
  for (auto _ : state)
    for (int i = 0; i < kInstances; ++i) {
      float t = std::fmod(0.013f * float(i), info.Animations[0].Duration);
      for (int b = 0; b < kBones; ++b) {
        const vmdl::TransformTrack& tr = group.Tracks[size_t(b)];
        vmdl::Transform x;
        vmdl::EvaluateAt(tr.Position, t, 0, x.Position);
        const vmdl::Curve& c = tr.Orientation;
        uint32_t k = 0;
        while (k + 2 < c.KnotCount && c.pTimes[k + 1] <= t)
          ++k;
        float f = (t - c.pTimes[k]) / (c.pTimes[k + 1] - c.pTimes[k]);
        Slerp(c.pValues + 4 * k, c.pValues + 4 * (k + 1), std::min(1.0f, f), x.Orientation);
        vmdl::Matrix4 m = vmdl::Composite4x4(x);
        int p = skel.Bones[size_t(b)].Parent;
        world[size_t(b)] = p < 0 ? m : vmdl::Multiply(m, world[size_t(p)]);
      }
      benchmark::DoNotOptimize(world.data());
    }
}
BENCHMARK(NaiveLoop);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
    argc, argv,
    {{"packing Worker and House vertices / memcpy of the floats", "PackBoth", "CopyBoth", "<= 6"},
     {"packing Worker and House vertices / flooring each float", "PackBoth", "FloorEachFloat", "none set"},
     {"SampleAccelerated 1000 x 30 bones / naive per-bone loop", "SampleAccelerated", "NaiveLoop", "<= 1.0"}});
}
