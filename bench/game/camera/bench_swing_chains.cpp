// A battle's full pool of swing chains, 239 of them, each simulated for one frame with its 32 constraint
// passes (anchor, body capsule, segments, floor) and its ten bone frames rebuilt, against the same Verlet
// integration and 32 segment passes of the same points without the anchor, body and floor constraints and
// without the frames (the rope alone), and, for scale, against the integration alone.
#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "game/camera/swing_chain.h"

namespace {

constexpr int kChains = 239;
constexpr float kStep = 1.0f / 60.0f;

using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

struct SRig {
    std::vector<CSwingChain> chains = std::vector<CSwingChain>(kChains);
    std::vector<S_MATRIX44> bones =
        std::vector<S_MATRIX44>(static_cast<std::size_t>(kChains) * CSwingChain::kBonesNeeded);
    float angle = 0.0f;

    SRig() {
        for (int c = 0; c < kChains; ++c) {
            S_MATRIX44* skeleton = Bones(c);
            for (int i = 0; i < CSwingChain::kBonesNeeded; ++i) {
                skeleton[i] = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
                if (i >= CSwingChain::kFirstBone)
                    skeleton[i].m[3][1] = 150.0f - 6.0f * static_cast<float>(i - CSwingChain::kFirstBone);
            }
            chains[c].Attach();
            chains[c].PlaceOnBones(skeleton);
        }
    }
    S_MATRIX44* Bones(int chain) {
        return &bones[static_cast<std::size_t>(chain) * CSwingChain::kBonesNeeded];
    }

    // Each unit's anchor circles at its own phase, so the ropes keep swinging into their bodies.
    S_VECTOR4 Anchor(int chain) const {
        const float a = angle + 0.1f * static_cast<float>(chain);
        return {15.0f * std::cos(a), 150.0f, 15.0f * std::sin(a), 1.0f};
    }
};

void BM_SwingChainsStep(benchmark::State& state) {
    SRig rig;
    const SSwingBodyCapsule body = {{0.0f, 100.0f, 0.0f, 1.0f}, 12.0f, 120.0f};
    for (auto _ : state) {
        rig.angle += 0.05f;
        for (int c = 0; c < kChains; ++c) {
            rig.chains[c].Simulate(40.0f, kStep, rig.Anchor(c), &body);
            rig.chains[c].WriteBoneFrames(rig.Bones(c));
        }
        benchmark::DoNotOptimize(rig.bones.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SwingChainsStep)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

void Integrate(CSwingChain& chain) {
    const float keep = 1.0f - chain.damping;
    const float fall = kStep * chain.gravity;
    for (SwingPoint& point : chain.points) {
        S_VECTOR4& p = point.position;
        const S_VECTOR4 v = {p.x - point.previousPosition.x, p.y - point.previousPosition.y,
                             p.z - point.previousPosition.z, p.w - point.previousPosition.w};
        point.previousPosition = p;
        p.x += v.x * keep;
        p.y += (v.y - fall) * keep;
        p.z += v.z * keep;
        p.w += v.w * keep;
    }
}

// Simulate's integration and segment passes alone.
void BM_RopeWithoutConstraints(benchmark::State& state) {
    SRig rig;
    for (auto _ : state) {
        rig.angle += 0.05f;
        for (int c = 0; c < kChains; ++c) {
            CSwingChain& chain = rig.chains[c];
            chain.points[0].position = rig.Anchor(c);
            Integrate(chain);
            for (int pass = 0; pass < chain.iterationCount; ++pass) {
                for (int k = 0; k + 1 < CSwingChain::kPointCount; ++k) {
                    S_VECTOR4& a = chain.points[k].position;
                    S_VECTOR4& b = chain.points[k + 1].position;
                    const float dx = b.x - a.x;
                    const float dy = b.y - a.y;
                    const float dz = b.z - a.z;
                    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
                    const float f = (length - chain.segmentLength) * 0.5f / length;
                    a.x += dx * f;
                    a.y += dy * f;
                    a.z += dz * f;
                    b.x -= dx * f;
                    b.y -= dy * f;
                    b.z -= dz * f;
                }
            }
        }
        benchmark::DoNotOptimize(rig.chains.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RopeWithoutConstraints)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// The integration of Simulate alone, over the same points.
void BM_IntegrationOnly(benchmark::State& state) {
    SRig rig;
    for (auto _ : state) {
        rig.angle += 0.05f;
        for (int c = 0; c < kChains; ++c) {
            rig.chains[c].points[0].position = rig.Anchor(c);
            Integrate(rig.chains[c]);
        }
        benchmark::DoNotOptimize(rig.chains.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_IntegrationOnly)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(
        argc, argv,
        {{"239 swing chains / the rope without anchor, body and floor constraints (want <= 2)",
          "BM_SwingChainsStep/repeats:5", "BM_RopeWithoutConstraints/repeats:5"},
         {"239 swing chains / their integration alone", "BM_SwingChainsStep/repeats:5",
          "BM_IntegrationOnly/repeats:5"}});
}
