// Skinned objects per frame: the pose update and skinning matrices of 1000
// model render objects of 30 bones each, against a naive loop that per bone
// evaluates the curves, composes, multiplies by the parent and by the bone's
// inverse rest matrix (goal <= 1.0).
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Vistra/granny/grnAnim.h"
#include "Vistra/granny/grnRenderObj.h"
#include "Vistra/vmdl/vmdlFile.h"
#include "bench/benchRatio.h"
#include "tests/common/testPackedAssets.h"

namespace {

// Times two routes to the same kind of result over one shared scene, in which every render object
// uses the same mesh and animation. The first benchmark steps the objects' clocks and lets each
// update its own pose. The second bypasses the objects, reads the skeleton and curves directly and
// writes into an array of its own. Both step time by 16 ms per iteration, so their workloads
// correspond.
constexpr int kObjects = 1000;
constexpr int kBones = 30;

vmdl::Build::File SkinnedChain()
{
  vmdl::Build::File f = Vistra::Test::SingleModelFile("skin.gltf", 1, 3, 3, kBones);
  for (const auto& b : f.Skeletons[0].Bones)
    f.Meshes[0].BoneBindings.push_back(b.Name);
  f.Animations.push_back(Vistra::Test::BendAnimation(f.Skeletons[0], "Model", 1.0f));
  return f;
}

struct Scene
{
  // Members are destroyed in reverse order, so the pools, declared first, outlast the mesh and the
  // objects.
  Vistra::Test::CountingVertexPool vertices;
  Vistra::Test::CountingIndexPool indices;
  std::unique_ptr<Vistra::Test::Image> animImage; // the animation's in-place image, outlives it
  Corvel::RCPtr<Vistra::IMesh> mesh;
  Corvel::RCPtr<Vistra::GrannyAnim> anim;
  std::vector<Corvel::RCPtr<Vistra::GrannyRenderObj>> objects;
  std::vector<Pelgin::AnimState> records;
  vmdl::File* pFile = nullptr;

  // Sized once and never grown, because SetAnim is given the address of each record.
  Scene() : records(kObjects)
  {
    Vistra::SetMeshBufferPools(&vertices, &indices);
    const vmdl::Build::File f = SkinnedChain();
    Vistra::Test::VectorReader reader(vmdl::Build::WriteImage(f));
    pFile = vmdl::ReadFile(reader, nullptr);
    auto* pMesh = new Vistra::GrannyMesh;
    mesh = pMesh;
    pMesh->Load(pFile, "skin.m.gr2", Vistra::emlCreateBuffers, 1);
    anim = new Vistra::GrannyAnim;
    animImage = std::make_unique<Vistra::Test::Image>(vmdl::Build::WriteImage(f));
    anim->LoadInplace(animImage->Data(), animImage->Size);
    for (int i = 0; i < kObjects; ++i) {
      objects.emplace_back(new Vistra::GrannyRenderObj);
      objects.back()->SetMesh(&mesh);
      records[size_t(i)].state = 1;
      // Spreads the objects over the animation: object 100 gets 1300, matching the 1.3 s offset in
      // the naive loop.
      records[size_t(i)].phase = 13 * i;
      objects.back()->SetAnim(0, &records[size_t(i)], anim.Get(), 0, 0, 1);
    }
  }
};

Scene& TheScene()
{
  // Built on the first call, which both benchmarks make before their timed loops.
  static Scene s;
  return s;
}

void PoseAndComposites(benchmark::State& state)
{
  Scene& s = TheScene();
  uint32_t t = 0;
  for (auto _ : state) {
    t += 16;
    for (auto& p : s.objects) {
      p->SetTime(t);
      p->UpdateAnimation();
    }
    benchmark::DoNotOptimize(s.objects.front()->GetAnimState()->GetComposites());
  }
}
BENCHMARK(PoseAndComposites);

void Slerp(const float* a, const float* b, float f, float* out)
{
  // A negative dot flips b, since q and -q are the same rotation and this takes the shorter arc.
  // The clamp keeps rounding from handing acos a value above 1, and tiny angles use linear weights
  // to avoid dividing by a sine near zero.
  double dot = double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2] + double(a[3]) * b[3];
  double sign = dot < 0 ? -1 : 1, th = std::acos(std::min(1.0, std::fabs(dot)));
  double wa = th < 1e-3 ? 1 - f : std::sin((1 - f) * th) / std::sin(th), wb = th < 1e-3 ? f : std::sin(f * th) / std::sin(th);
  for (int i = 0; i < 4; ++i)
    out[i] = float(wa * a[i] + wb * sign * b[i]);
}

// Per bone: curves at the object's time, compose, parent, inverse rest, rows.
void NaivePerBone(benchmark::State& state)
{
  Scene& s = TheScene();
  const vmdl::Model& model = *static_cast<Vistra::GrannyMesh*>(s.mesh.Get())->GetModel();
  const vmdl::Skeleton& skel = *model.pSkeleton;
  const vmdl::Animation& a = *s.anim->GetAnimation();
  const vmdl::TrackGroup& group = a.TrackGroups[0];
  std::vector<vmdl::Matrix4> world(kBones);
  std::vector<float> composites(size_t(kObjects) * kBones * 12);
  float fClock = 0;
  for (auto _ : state) {
    fClock += 0.016f;
    for (int i = 0; i < kObjects; ++i) {
      float t = std::fmod(fClock + 0.013f * float(i), a.Duration);
      for (int b = 0; b < kBones; ++b) {
        const vmdl::TransformTrack& tr = group.Tracks[size_t(b)];
        vmdl::Transform x;
        vmdl::EvaluateAt(tr.Position, t, 0, x.Position);
        const vmdl::Curve& c = tr.Orientation;
        uint32_t k = 0;
        // Stops at the second-to-last knot so that k + 1 stays valid; the curve needs two knots or
        // more. With times 0, 0.25, 0.5, 1 and t = 0.6, k ends at 2 and f is 0.2.
        while (k + 2 < c.KnotCount && c.pTimes[k + 1] <= t)
          ++k;
        float f = (t - c.pTimes[k]) / (c.pTimes[k + 1] - c.pTimes[k]);
        Slerp(c.pValues + 4 * k, c.pValues + 4 * (k + 1), std::min(1.0f, f), x.Orientation);
        vmdl::Matrix4 m = vmdl::Composite4x4(x);
        int p = skel.Bones[size_t(b)].Parent;
        // Reads the parent's finished matrix, so parents must precede their children in Bones.
        world[size_t(b)] = p < 0 ? m : vmdl::Multiply(m, world[size_t(p)]);
        vmdl::Matrix4 comp = vmdl::Multiply(skel.Bones[size_t(b)].InverseWorld, world[size_t(b)]);
        float* out = &composites[(size_t(i) * kBones + size_t(b)) * 12];
        // Stores the first three columns as rows of four and drops the fourth column; m[3][0]
        // lands in out[3].
        for (int j = 0; j < 3; ++j)
          for (int r = 0; r < 4; ++r)
            out[j * 4 + r] = comp.m[r][j];
      }
    }
    benchmark::DoNotOptimize(composites.data());
  }
}
BENCHMARK(NaivePerBone);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(
    argc, argv,
    {{"pose update + skinning matrices 1000 x 30 bones / naive per-bone loop", "PoseAndComposites",
      "NaivePerBone", "<= 1.0"}});
}
