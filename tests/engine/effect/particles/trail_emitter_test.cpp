// The trail emitter family: how a particle's ring of samples is laid, aged, trimmed and smoothed by its
// steps, what registering does with visible and invisible trails, and the vertices the three draw callbacks
// write (one ribbon drawn on the headless device down to its bytes).
#include "engine/effect/particles/trail_emitter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/effect_image_validator.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/render/effect_camera.h"
#include "engine/effect/render/effect_draw_command.h"
#include "engine/effect/render/effect_draw_context.h"
#include "engine/effect/render/effect_engine.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/effect/particles/record_bytes.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/effect_image_builder.h"
#include "tools/content/particle_record_writer.h"

namespace zuno {
namespace {

namespace em = effect_format::emitter;
namespace tp = trail_particle;
namespace sw = swept_particle;
using Bytes = std::vector<std::uint8_t>;

using record_bytes::Get;
using record_bytes::Set;

// Turns a case's description into a name googletest accepts, which means letters, digits and
// underscores: a space becomes '_' and other characters outside letters and digits are dropped, so
// "weight 0" gives "weight_0". Two descriptions in one suite that differ only in punctuation would
// give the same name, and googletest needs them distinct.
std::string CaseName(std::string name) {
    std::string out;
    for (char ch : name) {
        if (ch == ' ') out += '_';
        if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
    }
    return out;
}

// Alpha is the top byte, so in little-endian memory it is byte 3 of a sample's colour. The step
// tests rely on this when they compare the alpha alone and expect the low 24 bits to stay as they
// were.
constexpr std::uint32_t kColour = 0xFF336699u;
constexpr float kWidth = 0.5f;

// Records what an emitter registers.
class CRecordingEngine : public IEffectEngine {
public:
    // Keeps the pointer, not a copy of the command, so what was registered must outlive the reads
    // through this engine.
    void Register(const S_EFFECT_DRAW_COMMAND* command, float depth) override {
        registered.emplace_back(command, depth);
    }
    std::vector<std::pair<const S_EFFECT_DRAW_COMMAND*, float>> registered;
};

// One trail record of a type, validated and started, with a pool of its own; particles are taken from it
// as the template lays them out.
class TrailRig {
public:
    TrailRig() { pool = EffectBuddyPool::Create(&heap, 1 << 18); }
    // The record refers to the pool through its kPool word, so its slots are given back before the
    // pool is destroyed. A record still null means that Build stopped before finding one. The heap
    // is a member and outlives this body, which both releases need.
    ~TrailRig() {
        if (record != nullptr) EmitterTypeTable::ReleasePool(record, &heap);
        EffectBuddyPool::Destroy(pool);
    }

    // Writes an image holding a single trail record, has it validated like loaded content, then
    // finds the record inside it and starts it. The ASSERTs here leave this method alone, not the
    // calling test. Particle needs the template and the acquired slots, so Build has to come
    // first.
    void Build(std::uint32_t type, const content::TrailSettings& trail, std::uint32_t flags2 = 0,
               const content::SpriteCommand& command = {}) {
        this->type = type;
        n = trail.sampleCount;
        // The size of one particle depends on the type and on the ring's length, since the samples
        // are stored inside the particle itself.
        stride = TrailParticleBytes(type, trail.sampleCount);
        Bytes tpl(stride, 0);
        // The template's first word carries the particle's own size; the rest stays zero, and
        // Particle fills in what a trail needs to be visible.
        std::memcpy(tpl.data(), &stride, 4);
        content::EmitterRecordWriter writer;
        writer.Template(tpl)
            .Flags(em::kFlagRunning)
            .Word(em::kCountA, 8)
            .Word(em::kCountB, 1)
            .Word(em::kFlags2, flags2);
        image = content::EffectImageBuilder().TrailRecord(type, writer.Build(), trail, command).Build();
        S_EFFECT_IMAGE_CHECK check;
        ASSERT_TRUE(ValidateEffectTableImage(image.data(), static_cast<std::uint32_t>(image.size()), &check))
            << static_cast<int>(check.fault) << " at " << check.offset;
        // Two relative offsets lead to the record: the first counts from the start of the record
        // table to an entry, the second from that entry to the record. They are copied out with
        // memcpy because the bytes carry no alignment promise.
        std::int32_t offset;
        std::memcpy(&offset, image.data() + effect_format::table::kRecordTable, 4);
        std::uint8_t* entry = image.data() + effect_format::table::kRecordTable + offset;
        std::memcpy(&offset, entry, 4);
        // The record points into the image's storage, so the image must not be resized or replaced
        // while the record is in use.
        record = entry + offset;
        EmitterTypeTable::ResetEmitter(record);
        Set(record, em::kPool, pool);
        ASSERT_TRUE(EmitterTypeTable::AcquirePool(record, &heap));
    }

    // A particle as the spawn program leaves it: the whole template, then its place, size and colour.
    std::uint8_t* Particle(const S_VECTOR4& position) {
        std::uint8_t* p = EmitterTypeTable::TakeSlot(record);
        if (p == nullptr) return nullptr;
        // The first 32 bytes of the slot are left as TakeSlot made them; the template is copied
        // from byte 32 on. Copying from byte 0 would overwrite what taking the slot wrote there.
        std::memcpy(p + 32, particle_data::TemplateAt(record, 32), stride - 32);
        if (type == 6) {
            S_MATRIX44 m{};
            for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
            // The matrix works on row vectors, so the place goes into the fourth row.
            m.m[3][0] = position.x;
            m.m[3][1] = position.y;
            m.m[3][2] = position.z;
            Set(p, sw::kMatrix, m);
            Set(p, sw::kColour, kColour);
            Set(p, sw::kIntensity, 1.0f);
            // Together with an axis of (0, 1, 0) this length puts the far edge 2 above the near
            // one, the same distance Ring uses for swept samples.
            Set(p, sw::kLength, 2.0f);
            Set(p, sw::kCapWidth, 1.0f);
            Set(p, sw::kFrameState + 8, 1.0e9f);
        } else {
            Set(p, tp::kPosition, position);
            Set(p, tp::kColour, kColour);
            Set(p, tp::kIntensity, 1.0f);
            Set(p, tp::kWidth, kWidth);
            Set(p, tp::kFrameState + 8, 1.0e9f);
        }
        return p;
    }

    // Samples 0, 1, ... in use, newest first, at the given times and points (width kWidth), each of intensity
    // 1 and a keypoint.
    void Ring(std::uint8_t* p, const std::vector<std::pair<float, S_VECTOR4>>& samples) const {
        const bool swept = type == 6;
        const std::uint32_t size = swept ? sw::kSampleSize : tp::kSampleSize;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            std::uint8_t* s = p + (swept ? sw::kSamples : tp::kSamples) + k * size;
            S_VECTOR4 point = samples[k].second;
            // The w given by the caller is replaced: a ribbon or line sample keeps its width
            // there, while a swept edge point is a plain point with w = 1.
            point.w = swept ? 1.0f : kWidth;
            Set(s, 0, point);
            if (swept) Set(s, sw::kSampleFar, S_VECTOR4{point.x, point.y + 2.0f, point.z, 1.0f});
            Set(s, swept ? sw::kSampleTime : tp::kSampleTime, samples[k].first);
            Set(s, swept ? sw::kSampleIntensity : tp::kSampleIntensity, 1.0f);
            Set(s, swept ? sw::kSampleColour : tp::kSampleColour, kColour);
            s[swept ? sw::kSampleKeypoint : tp::kSampleKeypoint] = 1;
        }
        // Two neighbouring bytes hold the index of the newest sample and that of the oldest. The
        // list must have at least one entry and no more than n; an empty one would wrap the oldest
        // index to 255. With the newest at index 0, the next sample laid wraps to the end of the
        // storage.
        p[swept ? sw::kNewest : tp::kNewest] = 0;
        p[(swept ? sw::kNewest : tp::kNewest) + 1] = static_cast<std::uint8_t>(samples.size() - 1);
    }

    std::uint8_t* Sample(std::uint8_t* p, std::uint32_t k) const {
        return type == 6 ? p + sw::kSamples + k * sw::kSampleSize : p + tp::kSamples + k * tp::kSampleSize;
    }
    // The samples in use, newest first.
    std::vector<std::uint32_t> InUse(const std::uint8_t* p) const {
        const std::uint32_t at = type == 6 ? sw::kNewest : tp::kNewest;
        std::vector<std::uint32_t> out;
        for (std::uint32_t k = p[at];; k = (k + 1) % n) {
            out.push_back(k);
            if (k == p[at + 1]) break;
        }
        return out;
    }
    std::vector<float> Times(std::uint8_t* p) const {
        std::vector<float> out;
        const std::uint32_t at = type == 6 ? sw::kSampleTime : tp::kSampleTime;
        for (std::uint32_t k : InUse(p)) out.push_back(Get<float>(Sample(p, k), at));
        return out;
    }
    // Calls the update through the type's row in the table, so the same rig steps ribbons, lines
    // and swept trails.
    void Step(float dt) { EmitterTypeTable::Row(type).update(record, dt, 0); }

    CFailingAllocator heap{1 << 20};
    S_PARTICLE_BLOCK* pool = nullptr;
    Bytes image;
    std::uint8_t* record = nullptr;
    std::uint32_t type = 4;
    std::uint32_t n = 0;
    std::uint32_t stride = 0;
};

// ---- the sample update ----------------------------------------------------------------------------------

struct SampleCase {
    const char* name;
    std::uint16_t n;
    float interval;
    float decay;
    std::vector<float> times;  // samples in use before the step, newest first; none: a new trail
    float step;
    std::vector<float> expectTimes;
    std::vector<std::uint8_t> expectAlphas;  // empty: not checked
    // Any value other than 1 also makes the test set the record's fade flag.
    float fade = 1.0f;                       // the owning table's fade factor, which flag bit 1 applies
};

class TrailSampleTest : public ::testing::TestWithParam<SampleCase> {};

// Lays the given ring, takes one step and compares ages, and alphas where listed. In the first
// case the newest sample ages from 0.0625 to 0.3125, which holds two intervals of 0.125, so
// samples are laid at ages 0.1875 and 0.0625. An empty list of times leaves the particle as a new
// trail that has no samples yet.
TEST_P(TrailSampleTest, AStepAgesLaysAndTrimsTheRing) {
    const SampleCase& c = GetParam();
    TrailRig rig;
    content::TrailSettings trail;
    trail.sampleCount = c.n;
    trail.interval = c.interval;
    trail.decay = c.decay;
    if (c.fade != 1.0f) trail.flags = zuno::trail_record::kFlagFade;
    rig.Build(4, trail);
    // The fade factor belongs to the table that owns the record, and the record lives inside this
    // image, so writing it here after Build reaches the running emitter.
    std::memcpy(rig.image.data() + effect_format::table::kFadeFactor, &c.fade, 4);
    std::uint8_t* p = rig.Particle({0, 0, 0, 1});
    ASSERT_NE(p, nullptr);
    if (!c.times.empty()) {
        std::vector<std::pair<float, S_VECTOR4>> samples;
        // A sample of age t lies at -t, as if the head had come along +x at speed 1 and now stood
        // at the origin; the tangent set below agrees with that motion.
        for (float t : c.times) samples.push_back({t, {-t, 0, 0, 1}});
        rig.Ring(p, samples);
        Set(p, tp::kTangent, S_VECTOR4{1, 0, 0, 0});
    }
    rig.Step(c.step);
    const std::vector<float> times = rig.Times(p);
    // Stops here on a wrong count, because the loops below index the times and the samples in use
    // by the expected lists.
    ASSERT_EQ(times.size(), c.expectTimes.size());
    for (std::size_t k = 0; k < times.size(); ++k) EXPECT_NEAR(times[k], c.expectTimes[k], 1e-6f) << k;
    const std::vector<std::uint32_t> used = rig.InUse(p);
    for (std::size_t k = 0; k < c.expectAlphas.size(); ++k) {
        EXPECT_EQ(rig.Sample(p, used[k])[tp::kSampleColour + 3], c.expectAlphas[k]) << k;
        EXPECT_EQ(Get<std::uint32_t>(rig.Sample(p, used[k]), tp::kSampleColour) & 0xFFFFFFu,
                  kColour & 0xFFFFFFu);
    }
    // The command's length word covers the ring's bytes in use.
    EXPECT_GE(Get<std::uint32_t>(p, tp::kCommand + 4), 112u + 32u * times.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrailSampleTest,
    ::testing::Values(
        SampleCase{
            "two samples fall due", 16, 0.125f, 0.0f, {0.0625f}, 0.25f, {0.0625f, 0.1875f, 0.3125f}, {}},
        // The fifth sample drops the oldest; the new oldest is pulled back to (N - 1) intervals.
        SampleCase{"the ring keeps the four newest",
                   4,
                   1.0f,
                   0.0f,
                   {0.5f, 1.5f, 2.5f, 3.0f},
                   0.75f,
                   {0.25f, 1.25f, 2.25f, 3.0f},
                   {}},
        SampleCase{"an intensity of 1 halves with decay 2", 16, 1.0f, 2.0f, {0.25f}, 0.5f, {0.75f}, {128}},
        SampleCase{"a new trail lays its first sample", 16, 1.0f, 2.0f, {}, 0.5f, {0.5f}, {128}},
        SampleCase{"the fade factor dims the alpha", 16, 1.0f, 0.0f, {0.25f}, 0.5f, {0.75f}, {64}, 0.25f},
        SampleCase{"a long first step lays samples on the way",
                   16,
                   0.125f,
                   0.0f,
                   {},
                   0.3f,
                   {0.05f, 0.175f, 0.3f},
                   {255, 255, 255}}),
    [](const ::testing::TestParamInfo<SampleCase>& info) { return CaseName(info.param.name); });

// A trail whose newest sample at the origin is 0.5 old and carries the tangent (1, 0, 0), stepped 1.5 to a
// head at (1, 1, 0): two samples are due (s = 1 and s = 2 along the path from the newest sample).
struct CurvatureCase {
    const char* name;
    float weight;
    S_VECTOR4 firstLaid;  // the sample at s = 1
    S_VECTOR4 tangent;    // carried to the next update
};

class TrailCurvatureTest : public ::testing::TestWithParam<CurvatureCase> {};

// After the step the newest old sample has age 2, so F = 2 and the chord D = (1, 1). With weight
// 0, R1 = -((1, 0) - (0.5, 0.5)) / 2 = (-0.25, 0.25); at s = 1 that gives (0.75, 0.25), at s = 2
// the head (1, 1), and the end velocity A + 2 R1 s is (0, 1), which is the tangent kept for the
// next step.
TEST_P(TrailCurvatureTest, TheWeightBendsThePathBetweenTheCarriedTangentAndTheChord) {
    const CurvatureCase& c = GetParam();
    TrailRig rig;
    content::TrailSettings trail;
    trail.interval = 1.0f;
    trail.curvatureWeight = c.weight;
    rig.Build(4, trail);
    std::uint8_t* p = rig.Particle({1, 1, 0, 1});
    ASSERT_NE(p, nullptr);
    rig.Ring(p, {{0.5f, {0, 0, 0, 1}}, {1.5f, {-1, 0, 0, 1}}});
    Set(p, tp::kTangent, S_VECTOR4{1, 0, 0, 0});
    rig.Step(1.5f);
    const std::vector<std::uint32_t> used = rig.InUse(p);
    // Two samples from the ring and two laid by the step. The indices run newest first, so used[0]
    // is the one at s = 2 and used[1] the one at s = 1.
    ASSERT_EQ(used.size(), 4u);
    const auto laid = Get<S_VECTOR4>(rig.Sample(p, used[1]), 0);
    EXPECT_NEAR(laid.x, c.firstLaid.x, 1e-4f);
    EXPECT_NEAR(laid.y, c.firstLaid.y, 1e-4f);
    const auto reached = Get<S_VECTOR4>(rig.Sample(p, used[0]), 0);
    EXPECT_NEAR(reached.x, 1.0f, 1e-4f) << "the last sample is laid at the head";
    EXPECT_NEAR(reached.y, 1.0f, 1e-4f);
    // The end velocity of the path just laid becomes the start velocity of the next one, which
    // keeps the trail free of a corner where two steps meet. For the cubic, x(s) = s - 0.5 s^2 +
    // 0.125 s^3, so x(1) = 0.625 and the slope at s = 2 is 0.5.
    const auto tangent = Get<S_VECTOR4>(p, tp::kTangent);
    EXPECT_NEAR(tangent.x, c.tangent.x, 1e-4f);
    EXPECT_NEAR(tangent.y, c.tangent.y, 1e-4f);
    EXPECT_EQ(rig.Sample(p, used[0])[tp::kSampleKeypoint], 1) << "the last laid is a keypoint";
    EXPECT_EQ(rig.Sample(p, used[1])[tp::kSampleKeypoint], 0);
}

// Weight 0: the quadratic P(s) = A s + R1 s^2 with R1 = -(A - D / F) / F. A very large weight: the cubic
// whose end velocity is the chord velocity D / F = (0.5, 0.5, 0).
INSTANTIATE_TEST_SUITE_P(
    Cases, TrailCurvatureTest,
    ::testing::Values(CurvatureCase{"weight 0", 0.0f, {0.75f, 0.25f, 0, 0}, {0.0f, 1.0f, 0, 0}},
                      CurvatureCase{
                          "a very large weight", 1.0e12f, {0.625f, 0.375f, 0, 0}, {0.5f, 0.5f, 0, 0}}),
    [](const ::testing::TestParamInfo<CurvatureCase>& info) { return CaseName(info.param.name); });

// Three samples off the straight line from the head (0, 0, 0) to (-3, 0, 0); no sample falls due.
struct SplineCase {
    const char* name;
    // The newest keypoint is not held in place: the head stands in for it as the first control
    // point. That is why {1, 0, 1} moves the newest sample too, although it is marked.
    std::uint8_t keypoints[3];  // newest first
    bool straightened;
};

class TrailSplineTest : public ::testing::TestWithParam<SplineCase> {};

TEST_P(TrailSplineTest, SmoothingMovesSamplesOntoTheSplineThroughTheKeypoints) {
    const SplineCase& c = GetParam();
    TrailRig rig;
    content::TrailSettings trail;
    trail.flags = zuno::trail_record::kFlagSpline;
    // Far longer than the samples' ages, so the step lays nothing and a change of position can
    // come from the smoothing alone.
    trail.interval = 10.0f;
    rig.Build(4, trail);
    std::uint8_t* p = rig.Particle({0, 0, 0, 1});
    ASSERT_NE(p, nullptr);
    rig.Ring(p, {{1.0f, {-1, 0.5f, 0, 1}}, {2.0f, {-2, 1, 0, 1}}, {3.0f, {-3, 0, 0, 1}}});
    // Ring marks each sample as a keypoint, so the marks of the case have to be written after it.
    for (std::uint32_t k = 0; k < 3; ++k) rig.Sample(p, k)[tp::kSampleKeypoint] = c.keypoints[k];
    rig.Step(0.01f);
    // The oldest sample is left out because it is an end point of the curve in the straightened
    // case and would show no movement.
    for (std::uint32_t k = 0; k < 2; ++k) {
        const auto point = Get<S_VECTOR4>(rig.Sample(p, k), 0);
        if (c.straightened) {
            // Two control points (the head and the oldest keypoint): a straight line by sample time.
            const float t = (static_cast<float>(k) + 1.01f) / 3.01f;
            EXPECT_NEAR(point.x, -3.0f * t, 1e-5f) << k;
            EXPECT_NEAR(point.y, 0.0f, 1e-6f) << k;
            EXPECT_NEAR(point.w, kWidth, 1e-6f) << k;
        } else {
            // Compared exactly: where smoothing does not apply, the stored positions must come
            // through untouched rather than be recomputed to nearly the same value.
            EXPECT_EQ(point.x, -static_cast<float>(k + 1)) << k;
            EXPECT_EQ(point.y, k == 0 ? 0.5f : 1.0f) << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TrailSplineTest,
                         ::testing::Values(SplineCase{"one keypoint moves nothing", {0, 0, 1}, false},
                                           SplineCase{"all keypoints move nothing", {1, 1, 1}, false},
                                           SplineCase{"two keypoints straighten the rest", {1, 0, 1}, true}),
                         [](const ::testing::TestParamInfo<SplineCase>& info) {
                             return CaseName(info.param.name);
                         });

// The samples that should move start at (5, 5), far from the curve, so they can reach the expected
// points only by being evaluated on it.
TEST(TrailSplineTest, ThreeControlPointsBendTheSamplesBetweenThemOnTheNaturalSpline) {
    TrailRig rig;
    content::TrailSettings trail;
    trail.flags = zuno::trail_record::kFlagSpline;
    trail.interval = 10.0f;
    rig.Build(4, trail);
    std::uint8_t* p = rig.Particle({0, 0, 0, 1});
    ASSERT_NE(p, nullptr);
    // Control points: the head (0, 0), (-2, 2) at time 2 and (-4, 0) at time 4; the newest keypoint (time
    // 1) and the plain sample at time 3 lie halfway along the two segments.
    rig.Ring(p, {{1.0f, {5, 5, 0, 1}}, {2.0f, {-2, 2, 0, 1}}, {3.0f, {5, 5, 0, 1}}, {4.0f, {-4, 0, 0, 1}}});
    rig.Sample(p, 2)[tp::kSampleKeypoint] = 0;
    // A step of zero leaves the ages as they are, so the control points keep times 0, 2 and 4, yet
    // the smoothing still runs.
    rig.Step(0.0f);
    // The interior second derivative is 1.5 (P2 - 2 P1 + P0) = (0, -6), both ends 0: halfway along each
    // segment the curve stands 1.375 high.
    const float expected[4][2] = {{-1, 1.375f}, {-2, 2}, {-3, 1.375f}, {-4, 0}};
    for (std::uint32_t k = 0; k < 4; ++k) {
        const auto point = Get<S_VECTOR4>(rig.Sample(p, k), 0);
        EXPECT_NEAR(point.x, expected[k][0], 1e-5f) << k;
        EXPECT_NEAR(point.y, expected[k][1], 1e-5f) << k;
    }
}

TEST(TrailSweptTest, BothEdgesAreSampledWithOneSetOfTimes) {
    TrailRig rig;
    content::TrailSettings trail;
    trail.interval = 0.25f;
    rig.Build(6, trail);
    std::uint8_t* p = rig.Particle({0, 0, 0, 1});
    ASSERT_NE(p, nullptr);
    Set(p, sw::kAxis, S_VECTOR4{0, 1, 0, 0});
    // The first step lays a single sample at the origin, 0.1 old at its end. The particle is moved
    // only afterwards, so the second step has a real path from x = 0 to x = 1 to fill.
    rig.Step(0.1f);
    Set(p, sw::kPosition, S_VECTOR4{1, 0, 0, 1});
    rig.Step(0.4f);  // the newest sample is 0.5 old: two more, at 0.25 and at the head
    const std::vector<float> times = rig.Times(p);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_NEAR(times[1], 0.25f, 1e-6f);
    const std::uint8_t* laid = rig.Sample(p, rig.InUse(p)[1]);
    const auto near = Get<S_VECTOR4>(laid, 0);
    const auto far = Get<S_VECTOR4>(laid, sw::kSampleFar);
    // A single sample is followed in a straight line: halfway in time is halfway in space, on both edges.
    EXPECT_NEAR(near.x, 0.5f, 1e-5f);
    EXPECT_NEAR(far.x, 0.5f, 1e-5f);
    EXPECT_NEAR(far.y - near.y, 2.0f, 1e-5f) << "the far edge is the axis times the segment length away";
    // The ring has wrapped below index 0: its whole storage counts in the command's length.
    EXPECT_EQ(Get<std::uint32_t>(p, sw::kCommand + 4), 208u + 48u * 16u);
}

// ---- registering ----------------------------------------------------------------------------------------

TEST(TrailRegisterTest, VisibleTrailsRegisterTheirCallbackAndInvisibleOnesDieUnderTheFlag) {
    TrailRig rig;
    rig.Build(4, content::TrailSettings{}, em::kFlag2KillInvisible);
    CEffectCamera camera;
    for (int i = 0; i < 4; ++i) {
        camera.farViewProjection.m[i][i] = 1.0f;
        camera.farProjection.m[i][i] = 1.0f;
    }
    camera.camera.nearClip = 1.0f;
    camera.camera.farClip = 100.0f;
    std::uint8_t* seen = rig.Particle({0, 0, 0.5f, 1});
    // With ones on the diagonal of the matrices the clip w is 1, so x = 5 lies well outside the
    // view even with the trail's half width of 0.5.
    std::uint8_t* away = rig.Particle({5, 0, 0.5f, 1});
    ASSERT_NE(seen, nullptr);
    ASSERT_NE(away, nullptr);
    // A freshly taken particle has no samples yet; this step lays the first, so there is a trail
    // to test and to register.
    rig.Step(0.01f);
    ASSERT_EQ(EmitterTypeTable::CountParticles(rig.record), 2u);
    CRecordingEngine engine;
    EmitterTypeTable::Register(rig.record, &engine, &camera);
    ASSERT_EQ(engine.registered.size(), 1u);
    const auto* command = reinterpret_cast<const S_EFFECT_CALLBACK_COMMAND*>(engine.registered[0].first);
    // The registered command is the one embedded in the particle, not a copy, so the particle must
    // stay alive until the command has been drawn.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(command), seen + tp::kCommand);
    EXPECT_EQ(command->opcode, 5);
    EXPECT_EQ(command->callback, &TrailEmitter::DrawRibbon) << "stamped by the row's start";
    EXPECT_FLOAT_EQ(engine.registered[0].second, 0.9988079f);
    EXPECT_EQ(EmitterTypeTable::CountParticles(rig.record), 1u);
}

TEST(TrailRegisterTest, TheDepthIsNoNearerThanTheNearPlane) {
    CEffectCamera camera;
    for (int i = 0; i < 4; ++i) {
        camera.farViewProjection.m[i][i] = 1.0f;
        camera.farProjection.m[i][i] = 1.0f;
    }
    camera.camera.nearClip = 1.0f;
    camera.camera.farClip = 10.0f;
    camera.farViewProjection.m[3][3] = 0.01f;  // a view depth of a hundredth of the far distance
    float depth = 0.0f;
    // The w of 0.01 is nearer than the near plane, which stands at 1 / 10 = 0.1 of the far
    // distance, so the depth is raised to 0.1 and a small factor. Below, a trail at y = 3 with a
    // radius of 0.5 stays outside the view and is refused.
    ASSERT_TRUE(TrailEmitter::TestTrail(camera, {0, 0, 0, 1}, {0, 0, 0, 1}, 0.001f, &depth));
    EXPECT_FLOAT_EQ(depth, 0.1f * 1.0000119f);
    EXPECT_FALSE(TrailEmitter::TestTrail(camera, {0, 3, 0, 1}, {0, 3, 0, 1}, 0.5f, &depth));
}

// ---- drawing --------------------------------------------------------------------------------------------

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// The view of a camera at (0, 0, 10) looking down -z.
constexpr S_MATRIX44 kViewFromZ = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -10, 1}}};

// A context building into a frame seen from (0, 0, 10).
struct FrameRig {
    // The frame points at this object's own arrays, so a rig must not be copied or moved. The
    // basis is derived from the same view as the camera; a test that changes one has to recompute
    // the other, or the sides of the ribbons would be turned for a different camera.
    FrameRig() {
        context.Init();
        frame.vertices = vertices;
        frame.primitives = primitives;
        frame.primitiveCapacity = 8;
        frame.camera.view = kViewFromZ;
        frame.camera.projection = kIdentity;
        ComputeEffectViewBasis(&frame.basis, kViewFromZ);
    }
    // The capacity is the vertex room the frame offers. It may be less than the array, to force a
    // refusal, but must not exceed its 32 entries.
    void Bind(std::uint32_t capacity) { context.BindFrame(&frame, capacity); }
    bool Build(const std::uint8_t* particle) {
        // The swept test passes its particle through here as well, so this relies on both particle
        // layouts keeping their command at the same offset.
        return context.BuildCommand(*reinterpret_cast<const S_EFFECT_DRAW_COMMAND*>(particle + tp::kCommand),
                                    nullptr);
    }

    S_EFFECT_DRAW_CONTEXT context;
    S_EFFECT_DISPLAY_FRAME frame{};
    S_EFFECT_VERTEX vertices[32] = {};
    S_EFFECT_PRIMITIVE primitives[8] = {};
};

struct SideCase {
    const char* name;
    S_VECTOR4 direction;  // from the head toward the samples
    S_VECTOR4 side;       // of the head pair's first vertex
};

class TrailSideTest : public ::testing::TestWithParam<SideCase> {};

// For a trail along -x seen from +z, (-1, 0, 0) x (0, 0, -1) = (0, -1, 0). A trail running along
// the line of sight makes that product zero, so no side can come from it and the camera's right
// axis is used instead.
TEST_P(TrailSideTest, TheHeadSideCrossesTheTrailAndTheLineOfSight) {
    const SideCase& c = GetParam();
    TrailRig rig;
    rig.Build(4, content::TrailSettings{});
    std::uint8_t* p = rig.Particle({0, 0, 0, 1});
    ASSERT_NE(p, nullptr);
    const S_VECTOR4& d = c.direction;
    // The samples sit at one and two steps along the direction, so the trail is straight and the
    // head's side depends on nothing but the direction.
    rig.Ring(p, {{0.125f, {d.x, d.y, d.z, 1}}, {0.25f, {2 * d.x, 2 * d.y, 2 * d.z, 1}}});
    FrameRig draw;
    draw.Bind(32);
    ASSERT_TRUE(draw.Build(p));
    ASSERT_EQ(draw.frame.primitiveCount, 1u);
    // One pair of vertices for the head and one for each of the two samples.
    EXPECT_EQ(EffectPrimitiveVertexCount(draw.primitives[0]), 6u);
    // The pair lies one width to either side of the head, so the ribbon is twice the sample's
    // width across.
    EXPECT_NEAR(draw.vertices[0].x, c.side.x * kWidth, 1e-6f);
    EXPECT_NEAR(draw.vertices[0].y, c.side.y * kWidth, 1e-6f);
    EXPECT_NEAR(draw.vertices[1].x, -c.side.x * kWidth, 1e-6f);
    EXPECT_NEAR(draw.vertices[1].y, -c.side.y * kWidth, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrailSideTest,
    ::testing::Values(
        SideCase{"along the line of sight the camera's right axis", {0, 0, -1, 1}, {1, 0, 0, 0}},
        SideCase{"across the view the cross product", {-1, 0, 0, 1}, {0, -1, 0, 0}}),
    [](const ::testing::TestParamInfo<SideCase>& info) { return CaseName(info.param.name); });

TEST(TrailDrawTest, AWrappedRibbonIsMovedByItsMatrixAndFadedByTheOpacityItCarries) {
    TrailRig rig;
    rig.Build(4, content::TrailSettings{});
    std::uint8_t* p = rig.Particle({0, 0, 0, 1});
    ASSERT_NE(p, nullptr);
    rig.Ring(p, {{0.125f, {-1, 0, 0, 1}}, {0.25f, {-2, 0, 0, 1}}});
    S_MATRIX44 m = kIdentity;
    m.m[3][0] = 10.0f;
    // The opacity travels in a matrix element that would otherwise feed w. Scaled down this far,
    // it vanishes when added to a w of 1, so the points are moved as if it were zero.
    m.m[1][3] = 0.5f / 5.192297e33f;  // half opacity, scaled by 2^-112
    S_EFFECT_TRANSFORMED_COMMAND wrapper{};
    wrapper.opcode = 8;
    // The wrapper only points at the particle's command and at the matrix; both must stay alive
    // until BuildCommand has returned.
    wrapper.inner = reinterpret_cast<const S_EFFECT_DRAW_COMMAND*>(p + tp::kCommand);
    wrapper.transform = &m;
    FrameRig draw;
    draw.Bind(32);
    ASSERT_TRUE(draw.context.BuildCommand(reinterpret_cast<const S_EFFECT_DRAW_COMMAND&>(wrapper), nullptr));
    ASSERT_EQ(draw.frame.primitiveCount, 1u);
    // The camera is taken into the trail's space: the side is the one an unmoved trail would have.
    const float expected[6][2] = {{10, -0.5f}, {10, 0.5f}, {9, -0.5f}, {9, 0.5f}, {8, -0.5f}, {8, 0.5f}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(draw.vertices[k].x, expected[k][0], 1e-5f) << k;
        EXPECT_NEAR(draw.vertices[k].y, expected[k][1], 1e-5f) << k;
        EXPECT_EQ(draw.vertices[k].colour0 >> 24, 127u) << k;
    }
}

TEST(TrailDrawTest, ALineRunsFromTheHeadThroughEverySample) {
    TrailRig rig;
    rig.Build(5, content::TrailSettings{});
    std::uint8_t* p = rig.Particle({0, 0, 0, 1});
    ASSERT_NE(p, nullptr);
    rig.Ring(p, {{0.125f, {-1, 0, 0, 1}}, {0.25f, {-2, 0, 0, 1}}, {0.375f, {-3, 0, 0, 1}}});
    FrameRig draw;
    draw.Bind(32);
    ASSERT_TRUE(draw.Build(p));
    ASSERT_EQ(draw.frame.primitiveCount, 1u);
    EXPECT_EQ(EffectPrimitiveType(draw.primitives[0]), 2u) << "a line strip";
    ASSERT_EQ(EffectPrimitiveVertexCount(draw.primitives[0]), 4u);
    // A line has one vertex for each point instead of a pair, starting with the head. For k = 0
    // the expected value is -0.0, which compares equal to 0.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(draw.vertices[k].x, -static_cast<float>(k)) << k;
}

TEST(TrailDrawTest, ASweptRibbonPairsTheEdgesAndItsCapComesFirst) {
    TrailRig rig;
    content::TrailSettings trail;
    trail.flags = zuno::trail_record::kFlagHeadCap;
    rig.Build(6, trail);
    std::uint8_t* p = rig.Particle({0, 0, 0, 1});
    ASSERT_NE(p, nullptr);
    Set(p, sw::kAxis, S_VECTOR4{0, 1, 0, 0});
    // The samples' far points are put 2 above the near ones, matching the head's own far edge,
    // which comes from the axis and the length, so the expected pairs stand upright throughout.
    rig.Ring(p, {{0.125f, {-1, 0, 0, 1}}, {0.25f, {-2, 0, 0, 1}}});
    FrameRig draw;
    draw.Bind(32);
    ASSERT_TRUE(draw.Build(p));
    ASSERT_EQ(draw.frame.primitiveCount, 2u);
    EXPECT_EQ(EffectPrimitiveVertexCount(draw.primitives[0]), 4u) << "the cap";
    ASSERT_EQ(EffectPrimitiveVertexCount(draw.primitives[1]), 6u);
    // The ribbon's vertices follow those of the cap in the same array; the primitive's word1 gives
    // the index of its first vertex.
    const S_EFFECT_VERTEX* v = draw.vertices + draw.primitives[1].word1;
    const float expected[6][2] = {{0, 0}, {0, 2}, {-1, 0}, {-1, 2}, {-2, 0}, {-2, 2}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(v[k].x, expected[k][0]) << k;
        EXPECT_EQ(v[k].y, expected[k][1]) << k;
    }
}

TEST(TrailDrawTest, AFrameWithoutRoomDrawsNothingAndCountsTheRefusedVertices) {
    TrailRig rig;
    rig.Build(4, content::TrailSettings{});
    std::uint8_t* p = rig.Particle({0, 0, 0, 1});
    ASSERT_NE(p, nullptr);
    rig.Ring(p, {{0.125f, {-1, 0, 0, 1}}, {0.25f, {-2, 0, 0, 1}}});
    FrameRig draw;
    draw.Bind(5);
    // The strip needs 6 vertices and has room for 5. It is refused as a whole rather than cut
    // short, and the counter grows by the 6 asked for, not by the 1 missing. The return value is
    // not part of what is tested.
    draw.Build(p);
    EXPECT_EQ(draw.frame.primitiveCount, 0u);
    EXPECT_EQ(draw.context.refusedVertices, 6u);
}

// A ribbon of two samples with its head cap (four vertices, then six) in frames of different room.
struct CapRoomCase {
    const char* name;
    std::uint32_t room;
    std::uint32_t primitives;
    std::uint32_t refused;
};

// The refused count tells whether the ribbon was tried. With room for 9 the cap takes 4 and the
// ribbon's 6 do not fit in the remaining 5, so 6 are refused. With room for 3 the count is 4, not
// 10, because the ribbon is not asked for once the cap has failed.
class TrailCapTest : public ::testing::TestWithParam<CapRoomCase> {};

TEST_P(TrailCapTest, TheCapComesFirstAndWithoutItNothingMoreIsDrawn) {
    const CapRoomCase& c = GetParam();
    TrailRig rig;
    content::TrailSettings trail;
    trail.flags = zuno::trail_record::kFlagHeadCap;
    rig.Build(4, trail);
    std::uint8_t* p = rig.Particle({0, 0, 0, 1});
    ASSERT_NE(p, nullptr);
    rig.Ring(p, {{0.125f, {-1, 0, 0, 1}}, {0.25f, {-2, 0, 0, 1}}});
    FrameRig draw;
    draw.Bind(c.room);
    draw.Build(p);
    EXPECT_EQ(draw.frame.primitiveCount, c.primitives);
    EXPECT_EQ(draw.context.refusedVertices, c.refused);
    if (c.primitives != 0) {
        // A camera-facing quad whose sides are twice the width (as wide as the ribbon), centred on the head.
        EXPECT_EQ(EffectPrimitiveVertexCount(draw.primitives[0]), 4u);
        EXPECT_FLOAT_EQ(draw.vertices[2].x - draw.vertices[0].x, 2 * kWidth);
        // Opposite sides add up to zero around a head at x = 0, which is what centred means here.
        EXPECT_FLOAT_EQ(draw.vertices[0].x + draw.vertices[2].x, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TrailCapTest,
                         ::testing::Values(CapRoomCase{"room for both", 10, 2, 0},
                                           CapRoomCase{"room for the cap alone", 9, 1, 6},
                                           CapRoomCase{"no room for the cap", 3, 0, 4}),
                         [](const ::testing::TestParamInfo<CapRoomCase>& info) {
                             return CaseName(info.param.name);
                         });

// One ribbon trail of three samples drawn by the fixed-function effect shader on the headless device.
class TrailDeviceTest : public zuno_test::GraphicsDeviceTest {};

TEST_F(TrailDeviceTest, ARibbonTrailReachesTheDeviceAsGoldenVertexBytes) {
    CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    // This context owns the device resources and submits the frame; the one inside FrameRig only
    // builds the vertices. The frame is what passes between them.
    S_EFFECT_DRAW_CONTEXT context;
    context.Init();
    ASSERT_TRUE(context.CreateResources(device));
    {
        TrailRig rig;
        content::TrailSettings trail;
        // Three samples at 0.25 make a trail (3 - 1) * 0.25 = 0.5 seconds long, which is what u is
        // measured against: ages 0.25 and 0.5 give u = 0.5 and 1.
        trail.sampleCount = 3;
        trail.interval = 0.25f;
        rig.Build(4, trail, 0, content::SpriteCommand{0, 0, 1, 0, 0, 0});
        std::uint8_t* p = rig.Particle({0, 0, 0, 1});
        ASSERT_NE(p, nullptr);
        rig.Ring(p, {{0.25f, {-1, 0, 0, 1}}, {0.5f, {-2, 0, 0, 1}}});
        // Each sample gets an alpha of its own, while the head keeps the particle's 0xFF, so a
        // pair that took its colour from the wrong place would show in the bytes.
        Set(rig.Sample(p, 0), tp::kSampleColour, 0x80336699u);
        Set(rig.Sample(p, 1), tp::kSampleColour, 0x40336699u);

        FrameRig draw;
        draw.Bind(32);
        ASSERT_TRUE(draw.context.BuildCommand(
            *reinterpret_cast<const S_EFFECT_DRAW_COMMAND*>(p + tp::kCommand), nullptr));
        ASSERT_EQ(draw.frame.primitiveCount, 1u);
        // Made once the build has filled the array. It takes in the full 32 entries, which is why
        // the size check below asks for at least the golden bytes.
        CDX9VertexStream* stream = device->CreateVertexStream(draw.vertices, sizeof(draw.vertices), 0);
        ASSERT_NE(stream, nullptr);
        draw.frame.stream = stream;
        d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
        // Draws already in the log are counted first, so the index reached here is that of the
        // ribbon's own draw.
        const std::size_t before = d3d9::GetCurrentFrameLog(d3d).Draws().size();
        // The result is kept and asserted only after the frame has ended and the stream is unbound
        // and released, so a failed draw does not leave them behind.
        const bool drew = context.DrawFrame(&draw.frame, nullptr, nullptr, &kEffectBlendTables);
        device->EndFrame();
        device->SetStreamSource(0, nullptr, 0, 0);
        stream->Release();
        ASSERT_TRUE(drew);

        const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(d3d);
        ASSERT_EQ(log.Draws().size(), before + 1);
        const d3d9::SDrawRecord& record = log.Draws()[before];
        EXPECT_EQ(record.type, d3d9::D3DPT_TRIANGLESTRIP);
        // A strip of 6 vertices makes 6 - 2 = 4 triangles.
        EXPECT_EQ(record.primitiveCount, 4u);
        // Seen from (0, 0, 10), a trail along -x turns its side to -y; u runs over the trail's half second
        // of length, v across it; each pair takes its sample's colour.
        const S_EFFECT_VERTEX golden[6] = {
            {0, -0.5f, 0, 1, 0xFF336699u, 0, 0.0f, 0},  {0, 0.5f, 0, 1, 0xFF336699u, 0, 0.0f, 1},
            {-1, -0.5f, 0, 1, 0x80336699u, 0, 0.5f, 0}, {-1, 0.5f, 0, 1, 0x80336699u, 0, 0.5f, 1},
            {-2, -0.5f, 0, 1, 0x40336699u, 0, 1.0f, 0}, {-2, 0.5f, 0, 1, 0x40336699u, 0, 1.0f, 1}};
        const std::span<const std::uint8_t> bytes = log.StreamBytes(record, 0);
        ASSERT_GE(bytes.size(), sizeof(golden));
        // Compared bit for bit, 32 bytes a vertex: a -0 in place of 0, or a last-digit rounding
        // difference, fails here though a numeric comparison might let it pass.
        for (std::size_t k = 0; k < 6; ++k)
            EXPECT_EQ(std::memcmp(bytes.data() + 32 * k, &golden[k], 32), 0) << "vertex " << k;
    }
    context.ReleaseResources();
}

// ---- commands -------------------------------------------------------------------------------------------

TEST(TrailCommandTest, RenderSettingsReachTheTemplatesTrailWords) {
    TrailRig rig;
    rig.Build(6, content::TrailSettings{});
    S_TRAIL_RENDER_SETTINGS in{};
    in.colour = 0x11223344u;
    in.width = 3.0f;
    in.capWidth = 4.0f;
    // Command 12 writes the settings into the record's template and command 13 reads them back.
    // For a swept trail the width word is the segment length, as the direct look into the template
    // confirms.
    EmitterTypeTable::Command(rig.record, 12, &in, nullptr);
    S_TRAIL_RENDER_SETTINGS out{};
    EmitterTypeTable::Command(rig.record, 13, nullptr, &out);
    EXPECT_EQ(out.colour, in.colour);
    EXPECT_EQ(out.width, 3.0f);
    EXPECT_EQ(out.capWidth, 4.0f);
    EXPECT_EQ(Get<float>(particle_data::TemplateAt(rig.record, sw::kLength), 0), 3.0f)
        << "the segment length";
    // A pair for each of the 16 samples in the ring and one more pair for the head, 34 in all; no
    // head cap is set on this trail.
    EXPECT_EQ(TrailEmitter::VertexBudget(rig.record), 2u * 16u + 2u);
}

}  // namespace
}  // namespace zuno
