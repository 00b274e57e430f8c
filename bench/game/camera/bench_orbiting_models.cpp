// The battle's prop pass at its fullest: 239 homing props spin, bob and home in on the player's unit each
// frame, against a loop that computes the same spin, bob and homing step on plain records (want <= 2). The
// props are far enough away never to land while the benchmark runs, and carry no glow; their update
// allocates nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "game/battle/battle_manager.h"
#include "game/camera/orbiting_model.h"
#include "game/render/model_instance.h"
#include "game/unit/unit.h"
#include "math/trigonometry.h"

namespace {

constexpr int kProps = 239;
constexpr float kStep = 1.0f / 60.0f;
// So far out that a prop moving 100 units a frame takes some 100,000 frames to arrive.
constexpr float kRingRadius = 1.0e7f;
constexpr std::int32_t kHomingType = COrbitingModel::kFirstLargeType;

zuno::S_VECTOR4 RingPoint(int i) {
    const float angle = static_cast<float>(i) * COrbitingModel::kTwoPi / static_cast<float>(kProps);
    return {std::cos(angle) * kRingRadius, 0.0f, std::sin(angle) * kRingRadius, 1.0f};
}

// The props, each with a model instance of its own, around a battle whose player 0 unit stands at the origin.
struct SPropRig {
    SPropRig() {
        battle->playerUnit[0] = player.get();
        BattleManagerTable[kBattleManagerSlot] = battle.get();
        for (int i = 0; i < kProps; ++i) {
            COrbitingModel& prop = props[i];
            prop.model = &instances[i];
            prop.type = static_cast<std::uint8_t>(kHomingType);
            prop.glowRow = COrbitingModel::kNoGlow;
            prop.position = RingPoint(i);
        }
    }
    ~SPropRig() {
        for (int i = 0; i < kProps; ++i) props[i].model = nullptr;
        BattleManagerTable[kBattleManagerSlot] = nullptr;
    }
    SPropRig(const SPropRig&) = delete;
    SPropRig& operator=(const SPropRig&) = delete;

    std::unique_ptr<CUnit> player = std::make_unique<CUnit>();
    std::unique_ptr<CBattleManager> battle = std::make_unique<CBattleManager>();
    std::unique_ptr<CModelInstance[]> instances = std::make_unique<CModelInstance[]>(kProps);
    std::unique_ptr<COrbitingModel[]> props = std::make_unique<COrbitingModel[]>(kProps);
};

void BM_UpdateProps(benchmark::State& state) {
    SPropRig rig;
    const std::uint64_t before = CountNewCalls();
    for (auto _ : state) {
        for (int i = 0; i < kProps; ++i) benchmark::DoNotOptimize(rig.props[i].Update(kStep, 0));
        benchmark::ClobberMemory();
    }
    if (CountNewCalls() != before) state.SkipWithError("the prop pass allocated");
    if (rig.props[0].position.x >= kRingRadius) state.SkipWithError("the props did not home in");
}
BENCHMARK(BM_UpdateProps)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

// The same arithmetic on plain records: age and spin, the homing step toward the one target, the matrix with
// its bob.
struct SPlainProp {
    zuno::S_VECTOR4 position;
    float age = 0.0f;
    float spin = 0.0f;
    zuno::S_MATRIX44 matrix = {};
};

void BM_SpinBobAndHomingAlone(benchmark::State& state) {
    std::vector<SPlainProp> props(kProps);
    for (int i = 0; i < kProps; ++i) props[static_cast<std::size_t>(i)].position = RingPoint(i);
    const zuno::S_VECTOR4 target = {0.0f, 0.0f, 0.0f, 1.0f};
    for (auto _ : state) {
        for (SPlainProp& prop : props) {
            prop.age += kStep;
            prop.spin += kStep;
            if (prop.spin > COrbitingModel::kTwoPi) prop.spin -= COrbitingModel::kTwoPi;
            const float speed = kStep * 60.0f * (std::min(prop.age, 1.0f) * 90.0f + 10.0f);
            const float dx = target.x - prop.position.x;
            const float dy = target.y - prop.position.y;
            const float dz = target.z - prop.position.z;
            const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (speed > distance) {
                prop.position = target;
            } else {
                const float scale = speed / distance;
                prop.position.x += dx * scale;
                prop.position.y += dy * scale;
                prop.position.z += dz * scale;
            }
            float sine = 0.0f;
            float cosine = 1.0f;
            SinCos(prop.spin, &sine, &cosine);
            prop.matrix = {};
            prop.matrix.m[0][0] = cosine;
            prop.matrix.m[0][2] = -sine;
            prop.matrix.m[1][1] = 1.0f;
            prop.matrix.m[2][0] = sine;
            prop.matrix.m[2][2] = cosine;
            prop.matrix.m[3][0] = prop.position.x;
            prop.matrix.m[3][1] = prop.position.y + FastSin(prop.spin) * COrbitingModel::kBobHeight;
            prop.matrix.m[3][2] = prop.position.z;
            prop.matrix.m[3][3] = 1.0f;
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(props.data());
}
BENCHMARK(BM_SpinBobAndHomingAlone)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    return RunWithRatios(argc, argv,
                         {{"239 props' frame / the same spin, bob and homing alone (want <= 2)",
                           "BM_UpdateProps/repeats:5", "BM_SpinBobAndHomingAlone/repeats:5"}});
}
