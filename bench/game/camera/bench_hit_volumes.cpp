// The hit volume steps of a battle frame. The attack search: 200 standing attacks over 400 units filed in
// the stage quadtree, against a brute-force loop that tests every attack against every unit with the same
// shape test. The volume update: the battle's four sets of 16 volumes (spheres and capsules) following their
// bones, against transforming the same 64 offsets by their bone matrices.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/counting_heap.h"
#include "bench/support/new_call_counter.h"
#include "bench/support/ratio_reporter.h"
#include "game/battle/stage_quadtree.h"
#include "game/camera/attack_hit_search.h"
#include "game/camera/hit_volume_set.h"
#include "game/data/game_database_format.h"
#include "game/unit/attack_instance.h"
#include "game/unit/unit.h"
#include "tools/content/game_database_writer.h"

namespace {

using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

constexpr int kAttacks = 200;
constexpr int kUnits = 400;
constexpr float kStep = 1.0f / 60.0f;
// The field is 20 units of 320 on a side, hence 6400. It starts at kOrigin, so the units stand at
// 3200 to 9280 on both x and z.
constexpr float kSpread = 6400.0f;
constexpr float kOrigin = 3200.0f;

// Standing cylinders of radius 60, striking for as long as the benchmark runs.
struct SAttackRig {
    // The heap has to be set up before the quadtree takes it. The row is filled before any attack
    // is launched with it, and the units are in place before they are filed.
    SAttackRig() {
        heap.Setup(buffer.get(), kHeapBytes, 64);
        using L = STable30Layout;
        // Fields are written by byte offset into the raw row, so memcpy is used instead of a cast
        // to float, which could break alignment or aliasing rules.
        const auto put = [this](std::uint32_t at, float v) { std::memcpy(row + at, &v, 4); };
        // Lifetime and hit window both end at 1.0e9, far beyond what steps of 1/60 add up to in a
        // run, so the number of striking attacks stays the same from first iteration to last.
        put(L::kLifetime, 1.0e9f);
        put(L::kRadius, 60.0f);
        put(L::kHeight, 200.0f);
        put(L::kHitWindowStart, 0.0f);
        put(L::kHitWindowEnd, 1.0e9f);
        const std::uint16_t one = 1;
        const std::uint16_t none = L::kNoRow;
        std::memcpy(row + L::kShapeSelector, &one, 2);
        std::memcpy(row + L::kPatternCount, &one, 2);
        std::memcpy(row + L::kFollowUpRow, &none, 2);
        quadtree.Init(&heap, kUnits + 16);
        // These are the same two steps that the brute-force loop hands to UpdateAttack, which
        // keeps the two benchmarks comparable.
        half.SetAttackPass(kStep, kStep, 0);
        // A 20 x 20 field of units 320 apart, and attacks on a 20 x 10 field among them.
        for (int i = 0; i < kUnits; ++i) {
            // Each unit has its own allocation, so the raw pointers filed in the quadtree and
            // stored as hits do not depend on where the vector keeps its elements.
            CUnit& unit = *units.emplace_back(std::make_unique<CUnit>());
            unit.position = {kOrigin + 320.0f * static_cast<float>(i % 20), 0.0f,
                             kOrigin + 320.0f * static_cast<float>(i / 20), 1.0f};
            unit.identity.radius = 40.0f;
            unit.identity.height = 170.0f;
            // The attacks are on side 1, so no unit shares a side with an attack. The brute-force
            // loop has no side test and relies on this to look for the same hits.
            unit.status.side = 2;
        }
        half.CentreOn({kOrigin + kSpread / 2, 0.0f, kOrigin + kSpread / 2, 1.0f});
        for (const auto& unit : units) half.AddUnit(0.0f, unit.get(), 0);
        for (int i = 0; i < kAttacks; ++i) {
            CAttackInstance& a = attacks[i];
            // Attack 0 stands at (3290, 85, 3230). The unit at (3200, 3200) is about 95 away on
            // the ground, just inside the joint radius of 60 + 40, while the next one at x 3520 is
            // 230 away. Each attack therefore has one unit in reach, and rows 640 apart put the
            // attacks beside every second row of units.
            const S_VECTOR4 at = {kOrigin + 320.0f * static_cast<float>(i % 20) + 90.0f, 85.0f,
                                  kOrigin + 640.0f * static_cast<float>(i / 20) + 30.0f, 1.0f};
            a.Launch(at, {1.0f, 0.0f, 0.0f, 0.0f}, 0, row, nullptr, -1.0f);
            a.flags |= CAttackInstance::kFlagLive;
            a.side = 1;
            // Links the array into one list with attacks[0] as its oldest entry, so a pointer to
            // that element is enough to reach all 200 through newerLink.
            if (i > 0) {
                attacks[i - 1].newerLink = &a;
                a.olderLink = &attacks[i - 1];
            }
        }
    }
    // Runs before the members are destroyed, while the heap and its buffer still exist for the
    // quadtree to give its memory back to.
    ~SAttackRig() { quadtree.Release(); }

    static constexpr std::int64_t kHeapBytes = 16 << 20;
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    CCountingHeap heap;
    std::uint8_t row[STable30Layout::kBytes] = {};
    CStageQuadtree quadtree;
    // A reference into the quadtree above, so it must stay declared after it.
    QuadtreeHalf& half = quadtree.halves[0];
    std::vector<std::unique_ptr<CUnit>> units;
    std::unique_ptr<CAttackInstance[]> attacks{new CAttackInstance[kAttacks]};
};

void BM_UpdateAttackList(benchmark::State& state) {
    SAttackRig rig;
    // Both counts are taken after the rig is built, which keeps its own allocations out of the
    // check.
    const std::uint64_t before = CountNewCalls();
    const std::uint64_t requests = rig.heap.requests;
    std::int64_t hits = 0;
    for (auto _ : state) {
        // Hits are emptied each time round; otherwise later iterations would start with those of
        // earlier ones and do different work.
        for (int i = 0; i < kAttacks; ++i) rig.attacks[i].hitCount = 0;
        UpdateAttackList(*rig.half.passRecord, &rig.attacks[0]);
        hits = 0;
        for (int i = 0; i < kAttacks; ++i) hits += rig.attacks[i].hitCount;
        benchmark::DoNotOptimize(hits);
    }
    if (CountNewCalls() != before || rig.heap.requests != requests)
        state.SkipWithError("the search allocated");
    // The total restarts in each iteration, so this is the last frame's count and can be compared
    // with the brute-force benchmark's.
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_UpdateAttackList)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// Every attack shaped the same way, then tested against every unit's body capsule.
void BM_BruteForceAttacks(benchmark::State& state) {
    SAttackRig rig;
    std::int64_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (int i = 0; i < kAttacks; ++i) {
            CAttackInstance& a = rig.attacks[i];
            a.hitCount = 0;
            SAttackRect rect;
            // An attack that is not striking is skipped and adds nothing to the total. The
            // rectangle is only filled to satisfy the call; this loop does not narrow its units by
            // it.
            if (!UpdateAttack(a, kStep, kStep, rect)) continue;
            for (const auto& unit : rig.units) {
                // Unit positions are at the feet, so the capsule's centre is raised by half the
                // height of 170.
                const S_VECTOR4 centre = {unit->position.x, unit->position.y + 85.0f, unit->position.z, 1.0f};
                if (a.shape.OverlapsCapsule(centre, unit->identity.radius, unit->identity.height))
                    a.AddHit(unit.get(), 0, nullptr);
            }
            hits += a.hitCount;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_BruteForceAttacks)->Unit(benchmark::kMicrosecond)->Apply(FastestOfFive);

// Four sets of the sample's sphere and capsule, eight of each, on bones that turn a little every frame.
struct SVolumeRig {
    SVolumeRig() {
        content::CDatabaseFileWriter shapes(2, SHitShapeLayout::kBytes);
        content::PutHitShape(shapes, 0, {0, SHitShapeLayout::kKindSphere, {}, {0, 80, 0}, {45, 0, 0}, 0, 0});
        content::PutHitShape(
            shapes, 1,
            {0, SHitShapeLayout::kKindCapsule, {0.3f, 0.2f, 0.1f}, {0, 40, 0}, {10, 40, 20}, 0, 0});
        content::SHitVolumeFileEntry entries[CHitVolumeSet::kVolumes];
        // The alternating i & 1 picks between the two shapes written above.
        for (int i = 0; i < CHitVolumeSet::kVolumes; ++i)
            entries[i] = {0, 0, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i & 1), 8};
        content::CDatabaseFileWriter rows(1, STable29Layout::kBytes);
        content::PutHitVolumeRow(rows, 0, entries, CHitVolumeSet::kVolumes, nullptr);
        shapeImage = shapes.Image();
        rowImage = rows.Image();
        for (auto& set : sets) {
            set = std::make_unique<CHitVolumeSet>();
            set->Clear();
        }
        for (int i = 0; i < kSets * CHitVolumeSet::kVolumes; ++i) {
            bones[i] = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
            // Row 3 holds the translation, so bone i sits at x = i.
            bones[i].m[3][0] = static_cast<float>(i);
        }
    }
    // Sets the rotation about y from the absolute angle, so no error builds up over the frames,
    // and leaves the translation row alone. Both volume benchmarks call it inside the timed loop,
    // so its cost falls on both sides of the ratio.
    void Turn(float angle) {
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        for (S_MATRIX44& bone : bones) {
            bone.m[0][0] = c;
            bone.m[0][2] = -s;
            bone.m[2][0] = s;
            bone.m[2][2] = c;
        }
    }
    static constexpr int kSets = 4;
    std::vector<std::uint8_t> shapeImage;
    std::vector<std::uint8_t> rowImage;
    std::unique_ptr<CHitVolumeSet> sets[kSets];
    S_MATRIX44 bones[kSets * CHitVolumeSet::kVolumes];
    const std::int16_t values[CHitVolumeSet::kConditionValues] = {};
};

void BM_UpdateHitVolumes(benchmark::State& state) {
    SVolumeRig rig;
    float angle = 0.0f;
    for (auto _ : state) {
        rig.Turn(angle += 0.01f);
        for (int s = 0; s < SVolumeRig::kSets; ++s) {
            // Each set reads its own run of 16 bones; set 2, for example, takes bones 32 to 47.
            rig.sets[s]->Update(rig.rowImage.data() + 16, rig.shapeImage.data() + 16, 2,
                                &rig.bones[s * CHitVolumeSet::kVolumes], CHitVolumeSet::kVolumes, rig.values);
        }
        benchmark::DoNotOptimize(rig.sets[0]->volumes[0].matrix.m[3][0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateHitVolumes)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

// The same 64 offsets by their bone matrices, and nothing else.
void BM_TransformPoints(benchmark::State& state) {
    SVolumeRig rig;
    float angle = 0.0f;
    constexpr int kPoints = SVolumeRig::kSets * CHitVolumeSet::kVolumes;
    S_VECTOR4 offsets[kPoints];
    // Heights match the offsets of the two shapes in the rig: 80 for the sphere at even places, 40
    // for the capsule at odd ones.
    for (int i = 0; i < kPoints; ++i) offsets[i] = {0.0f, (i & 1) != 0 ? 40.0f : 80.0f, 0.0f, 1.0f};
    S_VECTOR4 out[kPoints];
    for (auto _ : state) {
        rig.Turn(angle += 0.01f);
        for (int i = 0; i < kPoints; ++i) {
            const S_MATRIX44& m = rig.bones[i];
            const S_VECTOR4& p = offsets[i];
            // Row vector times matrix with w taken as 1, so the translation row is added as it is.
            // Offset (0, 80, 0) on bone 2 gives (2, 80, 0, 1) at any angle, because it lies on the
            // axis of the turn.
            for (int c = 0; c < 4; ++c)
                (&out[i].x)[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TransformPoints)->Unit(benchmark::kNanosecond)->Apply(FastestOfFive);

}  // namespace

int main(int argc, char** argv) {
    // The names must match the registered benchmarks, including the suffix that five repetitions
    // add, so renaming a function means changing its string here too.
    return RunWithRatios(
        argc, argv,
        {{"200 attacks over 400 units: the quadtree search / every attack against every unit (want <= 0.25)",
          "BM_UpdateAttackList/repeats:5", "BM_BruteForceAttacks/repeats:5"},
         {"four sets of 16 hit volumes / transforming their 64 offsets (want <= 2)",
          "BM_UpdateHitVolumes/repeats:5", "BM_TransformPoints/repeats:5"}});
}
