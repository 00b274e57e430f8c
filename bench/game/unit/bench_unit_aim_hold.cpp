// The late step's aim, special-camera and hold steps of 400 units (CUnit::UpdateAim, CheckSpecialCamera and
// UpdateHold), against a loop that reads the same fields of the same units: targets, facings, approach
// attacks, the carriers' bone matrices and the special-camera slot.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <benchmark/benchmark.h>

#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"

namespace {

constexpr int kUnits = 400;
constexpr int kBones = 32;

// Every unit aims at the next one and approaches an attack of it, as in a battle's thick of fighting; as grabs
// and rides go, one unit in 16 rides the unit before it on one of its bones and one in 16 is held by the unit
// after it (whose hold row keeps it), each placed on the bone every frame.
struct SUnits {
    std::unique_ptr<CUnit[]> units = std::make_unique<CUnit[]>(kUnits);
    std::unique_ptr<CAttackInstance[]> attacks = std::make_unique<CAttackInstance[]>(kUnits);
    std::unique_ptr<zuno::S_MATRIX44[]> bones = std::make_unique<zuno::S_MATRIX44[]>(kUnits * kBones);
    std::uint8_t holdRow[208] = {};

    SUnits() {
        const std::uint32_t keeps = 0x10000;
        std::memcpy(holdRow, &keeps, sizeof keeps);
        for (int i = 0; i < kUnits; ++i) {
            CUnit& u = units[i];
            u.status.statusFlags.words[0] |= CUnitStatus::kActive;
            u.identity.scale = 1.0f;
            u.identity.boneCount = kBones;
            u.position = {static_cast<float>(i * 10), 0.0f, static_cast<float>(i % 7) * 30.0f, 1.0f};
            u.basePosition = u.position;
            u.boneMatrices = &bones[static_cast<std::size_t>(i) * kBones];
            u.alternateBoneMatrices = u.boneMatrices;
            u.actionSlots[0].currentRow = holdRow;
            for (int b = 0; b < kBones; ++b) {
                zuno::S_MATRIX44& m = bones[static_cast<std::size_t>(i) * kBones + b];
                m = {};
                m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
                m.m[3][0] = u.position.x + static_cast<float>(b);
                m.m[3][1] = 100.0f;
                m.m[3][2] = u.position.z;
            }
            CAttackInstance& a = attacks[i];
            a.owner = &u;
            a.radius = 50.0f;
            a.shape.placement.m[3][0] = u.position.x;
            a.shape.placement.m[3][2] = u.position.z;
        }
        for (int i = 0; i < kUnits; ++i) {
            CUnit& u = units[i];
            u.targetUnit = &units[(i + 1) % kUnits];
            u.approachTarget = &attacks[(i + 1) % kUnits];
            if (i % 16 == 1) {
                u.carrier = &units[i - 1];
                u.carrierBone = static_cast<std::int16_t>(i % kBones);
            } else if (i % 16 == 8 && i + 1 < kUnits) {
                CUnit::GrabUnit(&u, &units[i + 1]);
            }
        }
    }
};

SUnits& Units() {
    static SUnits units;
    return units;
}

void BM_ReadFieldsBaseline(benchmark::State& state) {
    SUnits& s = Units();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kUnits; ++i) {
            const CUnit& u = s.units[i];
            const CUnit& target = *u.targetUnit;
            const CAttackInstance& approach = *u.approachTarget;
            sum += target.basePosition.x + target.position.z + u.facing.z + u.position.x + approach.Position().x +
                   approach.radius + static_cast<float>(u.effectSlot) +
                   static_cast<float>((target.model.CurrentHalf().flags ^ u.stateFlags.words[0] ^ approach.flags ^
                                       approach.owner->status.statusFlags.words[0]) &
                                      0xFF);
            if (const CUnit* holder = u.carrier != nullptr ? u.carrier : u.heldBy)
                sum += holder->boneMatrices[u.carrier != nullptr ? u.carrierBone : 0].m[3][1] +
                       static_cast<float>(holder->stateFlags.words[0] & 0xFF);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadFieldsBaseline)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

// Calls of operator new inside the steps, over every run; -1 until they ran.
std::int64_t stepAllocations = -1;

void BM_AimCameraAndHold(benchmark::State& state) {
    SUnits& s = Units();
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = CountNewCalls();
        for (int i = 0; i < kUnits; ++i) {
            CUnit& u = s.units[i];
            u.UpdateAim();
            u.CheckSpecialCamera();
            u.UpdateHold();
        }
        allocations += CountNewCalls() - before;
        benchmark::DoNotOptimize(s.units[kUnits - 1].basePosition);
    }
    stepAllocations = std::max<std::int64_t>(stepAllocations, 0) + static_cast<std::int64_t>(allocations);
}
BENCHMARK(BM_AimCameraAndHold)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunAndPrintRatios({{"aim, special camera and hold / reading the fields (time, want <= 2)",
                        "BM_AimCameraAndHold/repeats:5", "BM_ReadFieldsBaseline/repeats:5"}});
    if (stepAllocations >= 0)
        std::printf("allocations of aim, special camera and hold over every run (want 0): %lld\n",
                    static_cast<long long>(stepAllocations));
    benchmark::Shutdown();
    return 0;
}
