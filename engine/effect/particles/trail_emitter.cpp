/*
 * Records the recent path of a particle as a ring of timed samples and draws it as a ribbon, a
 * line or a swept strip. A step, at birth or in an update, ages the particle, advances its frames,
 * updates the ring and then applies the region. Registration culls by head and oldest sample and
 * queues the command stored inside the particle. The draw callback finds the particle from that
 * command's address and the emitter from the pointer stamped behind it, so stamping must come
 * before drawing. Layout tables let the three types share the ring code.
 */
#include "engine/effect/particles/trail_emitter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/frame_animator.h"
#include "engine/effect/particles/particle_region.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/render/effect_camera.h"
#include "engine/effect/render/effect_draw_command.h"
#include "engine/effect/render/effect_draw_context.h"
#include "engine/effect/render/effect_engine.h"
#include "math/matrix_math.h"

namespace zuno {

namespace {

namespace em = effect_format::emitter;
namespace tr = trail_record;
namespace tp = trail_particle;
namespace sw = swept_particle;
using particle_data::Follow;
using particle_data::Load;
using particle_data::Store;

// Serves two purposes: a small addend that keeps a denominator above zero, and a ratio to the
// squared width below which a cross product is too short to give a direction.
constexpr float kEpsilon = 1.1920929e-05f;
constexpr float kAlphaFactorScale = 5.192297e33f;  // 2^112: the draw matrix carries its opacity scaled down
constexpr float kFarthestDepth = 0.9988079f;
// Slightly above one, so that the smallest depth handed out lies just beyond the near to far clip
// ratio.
constexpr float kNearMargin = 1.0000119f;
constexpr std::uint32_t kBlendModeCount = 6;
constexpr std::uint8_t kLineStrip = 2;

// Where a layout keeps its ring, its counters and the edges it samples (types 4 and 5: one, type 6: two).
struct SLayout {
    std::uint32_t newest;  // the oldest index is the byte after it
    std::uint32_t colour;
    std::uint32_t intensity;
    // Start of four 32-bit words that are loaded together as a frame state; the second one
    // receives the cap's frame number back after a step.
    std::uint32_t frameState;
    std::uint32_t samples;
    std::uint32_t sampleSize;
    // The sample's age in seconds. A negative age in sample 0, with both ring indices at 0, marks
    // a ring that has no sample yet.
    std::uint32_t time;
    std::uint32_t sampleIntensity;
    std::uint32_t sampleColour;
    // A byte; nonzero makes the sample a control point of the spline, which the smoothing leaves
    // in place unless it is the newest such point.
    std::uint32_t keypoint;
    std::uint32_t lengthBase;  // the command's length word: base + size x samples in use
    std::uint32_t edges;
    // Slope of the path at the newest sample, kept in the particle between steps so that the next
    // stretch of path leaves that sample in the direction in which the last one arrived.
    std::uint32_t tangent[2];
    std::uint32_t curvature[2];
    std::uint32_t edgeAt[2];  // where in a sample each edge's point lies
};
// Types 4 and 5 sample one point, so the entries of the second edge are zero and are not read: the
// loops over edges stop at the edge count.
constexpr SLayout kTrailLayout = {tp::kNewest,
                                  tp::kColour,
                                  tp::kIntensity,
                                  tp::kFrameState,
                                  tp::kSamples,
                                  tp::kSampleSize,
                                  tp::kSampleTime,
                                  tp::kSampleIntensity,
                                  tp::kSampleColour,
                                  tp::kSampleKeypoint,
                                  112,
                                  1,
                                  {tp::kTangent, 0},
                                  {tp::kCurvature, 0},
                                  {0, 0}};
// Type 6 samples both ends of a segment. Its second tangent and curvature lie 16 bytes, one
// four-component vector, behind the first, and its far point has its own offset within the sample.
constexpr SLayout kSweptLayout = {sw::kNewest,
                                  sw::kColour,
                                  sw::kIntensity,
                                  sw::kFrameState,
                                  sw::kSamples,
                                  sw::kSampleSize,
                                  sw::kSampleTime,
                                  sw::kSampleIntensity,
                                  sw::kSampleColour,
                                  sw::kSampleKeypoint,
                                  208,
                                  2,
                                  {sw::kTangent, sw::kTangent + 16},
                                  {sw::kCurvature, sw::kCurvature + 16},
                                  {0, sw::kSampleFar}};

std::uint32_t TypeOf(const std::uint8_t* record) {
    return Load<std::uint32_t>(record + effect_format::table::kRecordTypeWord);
}
const SLayout& LayoutOf(std::uint32_t type) {
    return type == 6 ? kSweptLayout : kTrailLayout;
}

// What the sample update reads of the emitter.
struct SSettings {
    std::uint16_t flags;
    // Ring size, from 1 to the maximum a particle has room for.
    std::uint32_t n;
    // Seconds between samples; at zero or below no further samples are laid.
    float interval;
    // Per second. An intensity is divided by 1 + time x decay, so with decay 2 a sample half a
    // second old has half its birth intensity.
    float decay;
    float weight;
    // Applied when an intensity becomes an alpha byte, but not to the stored intensity, so a
    // change of the fade shows on old samples at the next step.
    float fade;
};

// The clamp on the sample count is what the rest relies on: the ring arithmetic divides by it, n -
// 1 must not wrap below zero, and the spline's local arrays hold the maximum. Without the fade
// flag or an owner the fade stays 1.
SSettings SettingsOf(const std::uint8_t* record) {
    SSettings s;
    s.flags = Load<std::uint16_t>(record + tr::kFlags);
    s.n = std::clamp<std::uint32_t>(Load<std::uint16_t>(record + tr::kSampleCount), 1, tr::kMaxSamples);
    s.interval = Load<float>(record + tr::kInterval);
    s.decay = Load<float>(record + tr::kDecay);
    s.weight = Load<float>(record + tr::kCurvatureWeight);
    s.fade = 1.0f;
    if ((s.flags & tr::kFlagFade) != 0) {
        if (const std::uint8_t* owner = Follow(record + em::kOwnerTable))
            s.fade = Load<float>(owner + effect_format::table::kFadeFactor);
    }
    return s;
}

// The vector helpers carry the fourth component along, because for types 4 and 5 it holds the
// width and must be interpolated like the position.
S_VECTOR4 Add(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
S_VECTOR4 Sub(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
S_VECTOR4 Scale(const S_VECTOR4& a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
// Leaves out the fourth component, so that a width stored there does not count as distance or
// direction.
float Dot3(const S_VECTOR4& a, const S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
S_VECTOR4 Cross(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// Row vector times matrix: the translation is row 3 and is scaled by w, so a position must have w
// = 1 before it comes here.
S_VECTOR4 Transform(const S_VECTOR4& v, const S_MATRIX44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2],
            v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3]};
}
// With row vectors the product applies a first and b second.
S_MATRIX44 Multiply(const S_MATRIX44& a, const S_MATRIX44& b) {
    S_MATRIX44 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] =
                a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return out;
}
S_MATRIX44 IdentityMatrix() {
    S_MATRIX44 m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// An intensity (times the fade factor) as an alpha byte, rounded.
std::uint32_t AlphaOf(float intensity, float fade) {
    // For example, intensity 0.5 with fade 1 gives 127.5 + 0.5 = 128.
    const float v = intensity * fade * 255.0f + 0.5f;
    // Written as a negated comparison so that a NaN also ends as 0 instead of reaching the integer
    // conversion.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255u : static_cast<std::uint32_t>(v);
}
std::uint32_t WithAlpha(std::uint32_t colour, std::uint32_t alpha) {
    return (colour & 0x00FFFFFFu) | (alpha << 24);
}
// The colour's alpha times a factor, clamped to a byte.
std::uint32_t ScaledAlpha(std::uint32_t colour, float factor) {
    // Unlike the intensity conversion this truncates: alpha 101 times 0.5 gives 50. A NaN product
    // becomes 0.
    float a = static_cast<float>(colour >> 24) * factor;
    if (!(a > 0.0f)) a = 0.0f;
    if (a > 255.0f) a = 255.0f;
    return WithAlpha(colour, static_cast<std::uint32_t>(a));
}

// Truncation toward zero for a frame number; values no frame can have give 0.
std::uint32_t FrameNumber(float value) {
    // Converting a float outside the integer's range is undefined in C++, so the range is tested
    // first; a NaN fails the test too.
    return value >= 0.0f && value < 4294967296.0f ? static_cast<std::uint32_t>(value) : 0;
}

// A particle's ring: its samples, indices and the edge points of its current position.
class CRing {
public:
    // A view, not an owner: it keeps a reference to the layout and a pointer into the particle,
    // and both must outlive it. The size must be at least 1 because the counting takes a remainder
    // by it.
    CRing(const SLayout& layout, std::uint8_t* particle, std::uint32_t n)
        : layout(layout), particle(particle), size(n) {}

    std::uint8_t* Sample(std::uint32_t k) const { return particle + layout.samples + k * layout.sampleSize; }
    float Time(std::uint32_t k) const { return Load<float>(Sample(k) + layout.time); }
    S_VECTOR4 Point(std::uint32_t k, std::uint32_t edge) const {
        return Load<S_VECTOR4>(Sample(k) + layout.edgeAt[edge]);
    }
    void SetPoint(std::uint32_t k, std::uint32_t edge, const S_VECTOR4& p) const {
        Store(Sample(k) + layout.edgeAt[edge], p);
    }
    bool Keypoint(std::uint32_t k) const { return Sample(k)[layout.keypoint] != 0; }
    // Older samples lie at higher indices, wrapping.
    std::uint32_t Older(std::uint32_t k) const { return k + 1 == size ? 0 : k + 1; }
    // New samples are laid in this direction, toward lower indices, wrapping from 0 to the last
    // slot.
    std::uint32_t Newer(std::uint32_t k) const { return k == 0 ? size - 1 : k - 1; }
    // Counts both ends. With size 8, newest 6 and oldest 1 it gives (1 + 8 - 6) % 8 + 1 = 4, the
    // slots 6, 7, 0 and 1. Equal indices give 1, so an empty ring cannot be told from the count,
    // only from the negative time of sample 0.
    std::uint32_t InUse(std::uint32_t newest, std::uint32_t oldest) const {
        return (oldest + size - newest) % size + 1;
    }

    const SLayout& layout;
    std::uint8_t* particle;
    std::uint32_t size;
};

// The edge points of the particle's current position (types 4 and 5 carry the width as the fourth
// component, so that the samples interpolate it).
std::uint32_t CurrentPoints(std::uint32_t type, const std::uint8_t* particle, S_VECTOR4* points) {
    if (type == 6) {
        S_VECTOR4 p = Load<S_VECTOR4>(particle + sw::kPosition);
        p.w = 1.0f;
        const S_VECTOR4 axis = Load<S_VECTOR4>(particle + sw::kAxis);
        const float length = Load<float>(particle + sw::kLength);
        points[0] = p;
        points[1] = {p.x + axis.x * length, p.y + axis.y * length, p.z + axis.z * length, 1.0f};
        return 2;
    }
    points[0] = Load<S_VECTOR4>(particle + tp::kPosition);
    points[0].w = Load<float>(particle + tp::kWidth);
    return 1;
}

// The natural cubic spline with unit parameter spacing through the control points, evaluated in place of
// every sample but the control keypoints. Control point 0 is the current position (time 0), control point j
// the j-th keypoint after the newest one; the newest keypoint is moved with the other samples.
void SmoothEdge(const CRing& ring, std::uint32_t edge, const S_VECTOR4& current, const std::uint8_t* keys,
                std::uint32_t keyCount, std::uint32_t newest, std::uint32_t count) {
    // The key count must lie between 2 and the ring maximum; Smooth sees to both. Fewer than two
    // would make m - 2 wrap around.
    S_VECTOR4 points[tr::kMaxSamples];
    float times[tr::kMaxSamples];
    S_VECTOR4 second[tr::kMaxSamples];  // second derivatives, solved in place
    float pivot[tr::kMaxSamples];
    const std::uint32_t m = keyCount;
    points[0] = current;
    times[0] = 0.0f;
    // Starts at 1 because entry 0 is the current position, which takes the place of the newest
    // keypoint as control point.
    for (std::uint32_t j = 1; j < m; ++j) {
        points[j] = ring.Point(keys[j], edge);
        times[j] = ring.Time(keys[j]);
    }
    // M(j-1) + 4 M(j) + M(j+1) = 6 (P(j+1) - 2 P(j) + P(j-1)), with M = 0 at both ends.
    second[0] = {};
    second[m - 1] = {};
    // Forward sweep of the tridiagonal system. Each pivot is 1 / (4 - previous pivot), so the
    // series runs 0.25, 0.2667, 0.2679 and the divisor stays well above zero. With two control
    // points there is no inner row, the second derivatives stay zero and the curve is a straight
    // line.
    for (std::uint32_t j = 1; j + 1 < m; ++j) {
        const S_VECTOR4 rhs = Scale(Add(Sub(points[j + 1], Scale(points[j], 2.0f)), points[j - 1]), 6.0f);
        const float below = j > 1 ? pivot[j - 1] : 0.0f;
        const float d = 1.0f / (4.0f - below);
        pivot[j] = d;
        second[j] = Scale(j > 1 ? Sub(rhs, second[j - 1]) : rhs, d);
    }
    // Back substitution from the last inner row down to row 1. Each row needs the finished value
    // of the row after it, so the direction cannot be turned round.
    for (std::uint32_t j = m - 2; j >= 1 && j + 2 <= m; --j) {
        second[j] = Sub(second[j], Scale(second[j + 1], pivot[j]));
    }

    std::uint32_t passed = 0;  // keypoints walked past, the newest included
    std::uint32_t k = newest;
    for (std::uint32_t i = 0; i < count; ++i, k = ring.Older(k)) {
        if (ring.Keypoint(k)) {
            ++passed;
            // The first keypoint met is the newest one and falls through to be moved, since it is
            // not a control point of this curve.
            if (passed > 1) continue;  // a control point stays where it is
        }
        // Index of the control point on the newer side of this sample. Before the second keypoint
        // it is 0, the current position; after the second it is 1, and so on.
        const std::uint32_t from = passed > 1 ? passed - 1 : 0;
        if (from + 1 >= m) continue;  // beyond the oldest control point: nothing to follow
        const float span = times[from + 1] - times[from];
        // The integer part names the segment, the fraction is the share of time within it: between
        // times 0 and 0.4 a sample aged 0.1 gets t = 0.25. A segment without duration keeps the
        // whole number, which avoids a division by zero.
        float t = static_cast<float>(from);
        if (span > 0.0f) t += (ring.Time(k) - times[from]) / span;
        const float lowest = std::floor(t);
        std::uint32_t seg = lowest > 0.0f ? static_cast<std::uint32_t>(lowest) : 0;
        // A sample exactly at the last control point would floor to a segment that does not exist,
        // so the last real segment is used with u = 1.
        seg = std::min(seg, m - 2);
        const float u = t - static_cast<float>(seg);
        const S_VECTOR4& p0 = points[seg];
        const S_VECTOR4& p1 = points[seg + 1];
        const S_VECTOR4& m0 = second[seg];
        const S_VECTOR4& m1 = second[seg + 1];
        // Coefficients of the cubic p0 + b u + c u^2 + d u^3, from both end points and both second
        // derivatives. At u = 1 the terms add up to p1, so neighbouring segments meet in their
        // shared control point.
        const S_VECTOR4 b = Sub(Sub(p1, p0), Scale(Add(Scale(m0, 2.0f), m1), 1.0f / 6.0f));
        const S_VECTOR4 c = Scale(m0, 0.5f);
        const S_VECTOR4 d = Scale(Sub(m1, m0), 1.0f / 6.0f);
        // Writes into the ring itself, so the moved position is what later steps trim, smooth
        // again or start a new path from.
        ring.SetPoint(k, edge, Add(p0, Scale(Add(b, Scale(Add(c, Scale(d, u)), u)), u)));
    }
}

// Collects the keypoints from newest to oldest and runs the spline once per edge, so both edges of
// a swept trail share the same control samples.
void Smooth(const CRing& ring, const S_VECTOR4* current, std::uint32_t newest, std::uint32_t oldest) {
    std::uint8_t keys[tr::kMaxSamples];
    std::uint32_t keyCount = 0;
    const std::uint32_t count = ring.InUse(newest, oldest);
    std::uint32_t k = newest;
    for (std::uint32_t i = 0; i < count; ++i, k = ring.Older(k)) {
        if (ring.Keypoint(k)) keys[keyCount++] = static_cast<std::uint8_t>(k);
    }
    // One keypoint gives no segment to follow, and if every sample in use is a keypoint there is
    // nothing between them to move.
    if (keyCount < 2 || keyCount == count) return;
    for (std::uint32_t e = 0; e < ring.layout.edges; ++e)
        SmoothEdge(ring, e, current[e], keys, keyCount, newest, count);
}

// The path the new samples of one edge follow: P(s) = newest + A s + R1 s^2 + V s^3 from the newest sample
// (s = 0) to the current position (s = F); a single sample is followed in a straight line.
struct SPath {
    S_VECTOR4 start;
    S_VECTOR4 a;
    S_VECTOR4 r1;
    S_VECTOR4 v;
};

// The curve starts with the stored tangent and ends at the current position whatever the blend
// factor w is; w only shapes the way between. In one dimension with tangent 1, d = 2 and f = 1: w
// = 0 gives s + s^2 and w = 1 gives s + 2 s^2 - s^3, both 2 at s = 1.
SPath PathOf(const S_VECTOR4& current, const S_VECTOR4& newestPoint, const S_VECTOR4& tangent,
             const S_VECTOR4& curvature, bool single, float f, float dt, float weight) {
    const S_VECTOR4 d = Sub(current, newestPoint);
    // Needs f above zero; the caller builds a path only when f exceeds a positive interval.
    const float u = 1.0f / f;
    if (single) return {newestPoint, Scale(d, u), {}, {}};
    // How far the stored tangent differs from the average velocity over the gap. If they agree, r0
    // is zero and the path becomes a straight line.
    const S_VECTOR4 r0 = Sub(tangent, Scale(d, u));
    // What remains of the displacement after taking off the part that tangent and curvature
    // predict for f - dt, the age the newest sample had before this step.
    const S_VECTOR4 e = Add(d, Scale(Add(tangent, Scale(curvature, (f - dt) * 0.5f)), dt - f));
    const float j = Dot3(e, e) * u * u;
    // A large remainder j pushes the factor toward 0, a parabola; a small one pushes it toward 1 /
    // f^2, where the curve arrives with the average velocity. The epsilon keeps the division
    // defined when both terms vanish.
    const float w = (1.0f - j / (weight * Dot3(r0, r0) + j + kEpsilon)) * u * u;
    const S_VECTOR4 v = Scale(r0, w);
    // Chosen so that the square and cubic terms together cancel r0 at s = f, which is what makes
    // the path end exactly at the current position.
    const S_VECTOR4 r1 = Sub(Scale(r0, -u), Scale(v, f));
    return {newestPoint, tangent, r1, v};
}

// The step of every sample in use, each once: older by dt, fainter by the decay.
void AgeSamples(const CRing& ring, const SSettings& s, std::uint32_t newest, std::uint32_t oldest, float dt) {
    // Dividing instead of subtracting keeps an intensity from changing sign on a long step, as
    // long as the decay is not negative.
    const float divisor = dt * s.decay + 1.0f;
    const std::uint32_t count = ring.InUse(newest, oldest);
    std::uint32_t k = newest;
    // Runs by count, since with a single sample the newest and oldest indices are equal and a
    // comparison of indices would not tell one sample from a full circle.
    for (std::uint32_t i = 0; i < count; ++i, k = ring.Older(k)) {
        std::uint8_t* sample = ring.Sample(k);
        const float intensity = Load<float>(sample + ring.layout.sampleIntensity) / divisor;
        Store(sample + ring.layout.sampleIntensity, intensity);
        Store(sample + ring.layout.time, Load<float>(sample + ring.layout.time) + dt);
        // Replaces just the top byte of the little-endian colour, so a sample keeps the red, green
        // and blue it was laid with. The alpha comes from the unrounded intensity, so rounding
        // does not add up over steps.
        sample[ring.layout.sampleColour + 3] = static_cast<std::uint8_t>(AlphaOf(intensity, s.fade));
    }
}

}  // namespace

// Works in a fixed order: seed or age the ring, lay the samples that are due, trim the tail, store
// the indices and command length, then smooth. It reads the particle's position as already moved
// by this step, so the motion must have run before it.
void TrailEmitter::UpdateSamples(const std::uint8_t* record, std::uint8_t* particle, float dt) {
    const std::uint32_t type = TypeOf(record);
    const SLayout& layout = LayoutOf(type);
    const SSettings s = SettingsOf(record);
    const CRing ring(layout, particle, s.n);
    S_VECTOR4 current[2];
    CurrentPoints(type, particle, current);
    std::uint32_t newest = particle[layout.newest];
    std::uint32_t oldest = particle[layout.newest + 1];
    // A module may write anything into the particle: indices outside the ring restart it.
    if (newest >= s.n || oldest >= s.n) {
        newest = oldest = 0;
        // The negative time makes the next test take the ring as empty, so it is seeded again at
        // the current position.
        Store(ring.Sample(0) + layout.time, -1.0f);
    }
    const std::uint32_t colour = Load<std::uint32_t>(particle + layout.colour);
    // The particle's present intensity; samples laid in this step start from it and are decayed by
    // their own age.
    const float birth = Load<float>(particle + layout.intensity);

    if (newest == 0 && oldest == 0 && ring.Time(0) < 0.0f) {
        std::uint8_t* sample = ring.Sample(0);
        const float intensity = birth / (dt * s.decay + 1.0f);
        Store(sample + layout.time, dt);
        Store(sample + layout.sampleIntensity, intensity);
        Store(sample + layout.sampleColour, WithAlpha(colour, AlphaOf(intensity, s.fade)));
        for (std::uint32_t e = 0; e < layout.edges; ++e) ring.SetPoint(0, e, current[e]);
    } else {
        AgeSamples(ring, s, newest, oldest, dt);
    }

    const float interval = s.interval;
    const float f = ring.Time(newest);
    // An exact match is not yet due: the sample waits for the next step, so the age left after
    // laying is measured from a newest sample that is strictly older than the interval.
    if (interval > 0.0f && f > interval) {
        // Taken before the loop changes the indices, because the whole batch must use the one kind
        // of path that was built for it.
        const bool single = oldest == newest;
        SPath paths[2];
        // The paths are built before any sample is laid: a batch that fills the ring overwrites
        // the slot of the sample they start from.
        for (std::uint32_t e = 0; e < layout.edges; ++e) {
            paths[e] =
                PathOf(current[e], ring.Point(newest, e), Load<S_VECTOR4>(particle + layout.tangent[e]),
                       Load<S_VECTOR4>(particle + layout.curvature[e]), single, f, dt, s.weight);
        }
        // c samples are due; past the ring's size only the newest would survive, so only they are laid.
        const float due = std::floor(f / interval);
        // The limit is applied while the value is still a float, so a huge quotient cannot
        // overflow the integer conversion below.
        const float laid = std::min(due, static_cast<float>(s.n));
        const auto count = static_cast<std::uint32_t>(laid);
        for (std::uint32_t j = 0; j < count; ++j) {
            // Skips the samples that would not survive. With 8 slots, interval 0.1 and f = 1.05,
            // ten are due and eight are laid: steps 3 to 10, aged 0.75 down to 0.05.
            const float step = due - laid + 1.0f + static_cast<float>(j);
            const float at = step * interval;
            const float time = f - at;
            newest = ring.Newer(newest);
            // When the new index runs into the oldest one the ring is full, and the oldest sample
            // gives up its slot. With one slot both indices stay 0.
            if (newest == oldest) oldest = ring.Newer(oldest);
            std::uint8_t* sample = ring.Sample(newest);
            const float intensity = birth / (time * s.decay + 1.0f);
            Store(sample + layout.time, time);
            Store(sample + layout.sampleIntensity, intensity);
            Store(sample + layout.sampleColour, WithAlpha(colour, AlphaOf(intensity, s.fade)));
            // One control point per batch, its newest sample. The flag is written for the others
            // too, because a reused slot may still carry a 1. The first batch, laid along a
            // straight line, sets none here.
            sample[layout.keypoint] = !single && j + 1 == count ? 1 : 0;
            for (std::uint32_t e = 0; e < layout.edges; ++e) {
                const SPath& p = paths[e];
                // The straight path is walked back from the current position by the sample's age;
                // the curve is evaluated forward from the old newest sample by Horner's rule.
                const S_VECTOR4 point =
                    single ? Sub(current[e], Scale(p.a, time))
                           : Add(p.start, Scale(Add(p.a, Scale(Add(p.r1, Scale(p.v, at)), at)), at));
                ring.SetPoint(newest, e, point);
            }
        }
        // Path distance of the last sample laid. It uses the number due, not the number laid,
        // since the skipping drops samples from the old end.
        const float l = due * interval;
        for (std::uint32_t e = 0; e < layout.edges; ++e) {
            const SPath& p = paths[e];
            // The path's derivative at the new newest sample. After a straight first batch r1 and
            // v are zero, so the tangent is the average velocity and the curvature is zero.
            const S_VECTOR4 tangent = Add(p.a, Add(Scale(p.r1, 2.0f * l), Scale(p.v, 3.0f * l * l)));
            const S_VECTOR4 curvature = Add(Scale(p.r1, 2.0f), Scale(p.v, 3.0f * l));
            Store(particle + layout.tangent[e], tangent);
            Store(particle + layout.curvature[e], curvature);
        }
        // Gives the spline a control point at the tail; without it the samples behind the last
        // keypoint would have no segment and stay unsmoothed.
        ring.Sample(oldest)[layout.keypoint] = 1;
    }

    // Trim: the trail is (N - 1) intervals long; the oldest sample is pulled toward its successor.
    const float length = static_cast<float>(s.n - 1) * interval;
    const float oldestTime = ring.Time(oldest);
    if (oldestTime > length) {
        const std::uint32_t next = ring.Newer(oldest);
        const float nextTime = ring.Time(next);
        for (std::uint32_t e = 0; e < layout.edges; ++e) {
            S_VECTOR4 point = ring.Point(next, e);
            // Interpolates the point at the exact trail length. With length 0.7, successor aged
            // 0.65 and oldest aged 0.75, q is 0.5 and the tail lies halfway, so it slides along
            // instead of jumping by a whole sample. If the successor has already reached the
            // length, the tail falls onto it.
            if (length > nextTime) {
                const float q = (length - nextTime) / (oldestTime - nextTime);
                point = Add(Scale(point, 1.0f - q), Scale(ring.Point(oldest, e), q));
            }
            ring.SetPoint(oldest, e, point);
        }
        Store(ring.Sample(oldest) + layout.time, length);
    }

    particle[layout.newest] = static_cast<std::uint8_t>(newest);
    particle[layout.newest + 1] = static_cast<std::uint8_t>(oldest);
    // The command's length covers slots from 0 up to the highest one used, not the count in use.
    // Newest 2 and oldest 5 store 6 slots; once the ring wraps, as with newest 6 and oldest 1, the
    // full ring counts.
    const std::uint32_t stored = oldest < newest ? s.n : oldest + 1;
    Store<std::uint32_t>(particle + tp::kCommand + 4, layout.lengthBase + layout.sampleSize * stored);
    // Comes last, because it needs the final indices and the trimmed tail as its control point.
    if ((s.flags & tr::kFlagSpline) != 0) Smooth(ring, current, newest, oldest);
}

namespace {

// What a step reads of the emitter, looked up once per pass over its particles.
struct SStep {
    const S_FRAME_ANIMATOR* cap;    // null: no head cap frames
    const S_FRAME_ANIMATOR* trail;  // null: the trail frame stays
    std::uint32_t frameAt;
    // Byte offset of the trail's frame number in the particle; the byte before it is handed to the
    // animator along with it.
    std::uint32_t frameByte;
    S_PARTICLE_REGION* region;
};

// Animators without frames are turned into null here, so the step needs to test just the pointer.
// The region is asked from the emitter's own table row and may be null.
SStep StepOf(std::uint8_t* record) {
    const std::uint32_t type = TypeOf(record);
    const auto* cap = reinterpret_cast<const S_FRAME_ANIMATOR*>(Follow(record + em::kAnimator));
    const auto* trail = reinterpret_cast<const S_FRAME_ANIMATOR*>(Follow(record + tr::kAnimator));
    return {cap != nullptr && cap->frameCount != 0 ? cap : nullptr,
            trail != nullptr && trail->frameCount != 0 ? trail : nullptr, LayoutOf(type).frameState,
            type == 6 ? sw::kFrame : tp::kFrame,
            reinterpret_cast<S_PARTICLE_REGION*>(EmitterTypeTable::RowOf(record).regionOf(record))};
}

// Returns false when the ageing or the region does. After a false ageing the frames and samples
// are left alone.
bool StepWith(const SStep& step, std::uint8_t* record, std::uint8_t* particle, S_PARTICLE_BLOCK* block,
              float dt) {
    if (!EmitterTypeTable::AgeParticleBeforeRegion(record, particle, block, dt)) return false;
    std::uint8_t* at = particle + step.frameAt;
    // A local copy of the state; of the four words, just the frame number is written back, and
    // only if a cap animator advanced it.
    S_FRAME_STATE state = {Load<std::uint32_t>(at), Load<float>(at + 4), Load<float>(at + 8),
                           Load<float>(at + 12)};
    if (step.cap != nullptr) {
        step.cap->AdvanceFrame(&state);
        Store(at + 4, state.current);
    }
    if (step.trail != nullptr) {
        const float frame = step.trail->FrameAtClock(static_cast<float>(particle[step.frameByte]),
                                                     particle[step.frameByte - 1], state.clock, state.life);
        // The frame is kept in one byte, so the animator's result is truncated to a whole number
        // and then to its low eight bits.
        particle[step.frameByte] = static_cast<std::uint8_t>(FrameNumber(frame));
    }
    TrailEmitter::UpdateSamples(record, particle, dt);
    // The region comes after the samples, so a change it makes to the particle's position reaches
    // the ring with the next step.
    if (step.region != nullptr) return ApplyParticleRegion(step.region, record, particle, block);
    return true;
}

}  // namespace

bool TrailEmitter::Step(std::uint8_t* record, std::uint8_t* particle, S_PARTICLE_BLOCK* block, float dt) {
    return StepWith(StepOf(record), record, particle, block, dt);
}

// A full step over the time offset, so that a new particle has its first sample before it is
// drawn. It takes the block from the record, which must therefore name the particle's block by
// then.
void TrailEmitter::Born(std::uint8_t* record, std::uint8_t* particle, float timeOffset) {
    Step(record, particle, Load<S_PARTICLE_BLOCK*>(record + em::kCurrentBlock), timeOffset);
}

void TrailEmitter::Update(std::uint8_t* record, float dt, std::uint32_t) {
    const SStep step = StepOf(record);
    EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK* block) {
        // Keeps the record's current block in line with the particle being stepped, for code that
        // reads it from there as Born does.
        Store(record + em::kCurrentBlock, block);
        StepWith(step, record, particle, block, dt);
    });
}

// The common command handling runs first for any code. Operations 12 and 13 then write and read
// the trail's look in the particle template; live particles are not touched here.
void TrailEmitter::Command(std::uint8_t* record, std::uint32_t code, void* in, void* out) {
    EmitterTypeTable::EmitterCommand(record, code, in, out);
    const std::uint32_t operation = code & 0xFF;
    // Lets through just 12 with an input and 13 with an output; with the pointer missing, nothing
    // is read or written.
    if ((operation != 12 || in == nullptr) && (operation != 13 || out == nullptr)) return;
    // Without a template the settings have nowhere to go, and a caller's output structure stays as
    // it was.
    if (Load<std::int32_t>(record + em::kTemplate) == 0) return;
    const auto at = [&](std::uint32_t offset) {
        return const_cast<std::uint8_t*>(
            particle_data::TemplateAt(record, static_cast<std::int32_t>(offset)));
    };
    const bool swept = TypeOf(record) == 6;
    const std::uint32_t colourAt = swept ? sw::kColour : tp::kColour;
    // For type 6 the width setting is the length of the swept segment. The cap width is separate
    // and is exchanged for that type alone, so for the others a read leaves the caller's field
    // unchanged.
    const std::uint32_t widthAt = swept ? sw::kLength : tp::kWidth;
    if (operation == 12) {
        const auto& settings = *static_cast<const S_TRAIL_RENDER_SETTINGS*>(in);
        Store(at(colourAt), settings.colour);
        Store(at(widthAt), settings.width);
        if (swept) Store(at(sw::kCapWidth), settings.capWidth);
    } else {
        auto& settings = *static_cast<S_TRAIL_RENDER_SETTINGS*>(out);
        settings.colour = Load<std::uint32_t>(at(colourAt));
        settings.width = Load<float>(at(widthAt));
        if (swept) settings.capWidth = Load<float>(at(sw::kCapWidth));
    }
}

namespace {

EffectDrawCallback CallbackOf(std::uint32_t type) {
    switch (type) {
        case 5:
            return TrailEmitter::DrawLine;
        case 6:
            return TrailEmitter::DrawSweptRibbon;
        default:
            return TrailEmitter::DrawRibbon;
    }
}

// A callback command: the opcode, the type's callback and the emitter as its user word.
void Stamp(std::uint8_t* command, std::uint8_t* record) {
    Store<std::uint16_t>(command, 5);
    Store(command + offsetof(S_EFFECT_CALLBACK_COMMAND, callback), CallbackOf(TypeOf(record)));
    Store(command + sizeof(S_EFFECT_CALLBACK_COMMAND), record);
}

}  // namespace

// Uses the same command offset for the three types; the template carries the stamp as a particle
// does.
void TrailEmitter::StampTemplate(std::uint8_t* record) {
    if (Load<std::int32_t>(record + em::kTemplate) == 0) return;
    Stamp(const_cast<std::uint8_t*>(particle_data::TemplateAt(record, tp::kCommand)), record);
}

void TrailEmitter::StampDrawCallback(std::uint8_t* record, S_PARTICLE_BLOCK* block) {
    // Covers the slots on the free chain. The chain starts as a byte offset from the block with 0
    // as its end, while the links inside the slots are pointers, so each link is turned back into
    // an offset.
    for (std::uint32_t at = block->freeSlotChain; at != 0;) {
        std::uint8_t* particle = block->Bytes() + at;
        Stamp(particle + tp::kCommand, record);
        const auto* next = Load<std::uint8_t*>(particle + em::kParticleNext);
        at = next != nullptr ? static_cast<std::uint32_t>(next - block->Bytes()) : 0;
    }
}

// Upper bound for one particle: the head plus a full ring, doubled for ribbons, and four for a cap
// quad. With 8 samples that is 9 for a line, 18 for a ribbon and 22 with a cap.
std::uint32_t TrailEmitter::VertexBudget(const std::uint8_t* record) {
    const SSettings s = SettingsOf(record);
    if (TypeOf(record) == 5) return s.n + 1;
    return 2 * s.n + 2 + ((s.flags & tr::kFlagHeadCap) != 0 ? 4 : 0);
}

// Tests a sphere about the middle between head and tail, with half their distance plus half the
// reach as radius, against the clip volume. The depth is written only when the test passes.
bool TrailEmitter::TestTrail(const CEffectCamera& camera, const S_VECTOR4& head, const S_VECTOR4& tail,
                             float reach, float* depth) {
    const S_VECTOR4 centre = {(head.x + tail.x) * 0.5f, (head.y + tail.y) * 0.5f, (head.z + tail.z) * 0.5f,
                              1.0f};
    const S_VECTOR4 d = Sub(head, tail);
    const float r = std::sqrt(Dot3(d, d)) + reach;
    const S_MATRIX44& m = camera.farViewProjection;
    const S_MATRIX44& p = camera.farProjection;
    const auto column = [&](int c) {
        return centre.x * m.m[0][c] + centre.y * m.m[1][c] + centre.z * m.m[2][c] + m.m[3][c];
    };
    const float w = std::fabs(column(3));
    const float z = column(2);
    // The radius is scaled by the projection's own terms, so it can be compared with the clip
    // coordinates of the centre without projecting more points.
    const float s = std::fabs(p.m[2][2] + p.m[2][3]) * r * 0.5f;
    // Stated as what must hold to be visible, so a NaN from a broken position counts as outside.
    if (!(z + s > -w && w > z - s)) return false;
    const float x = column(0);
    const float ex = p.m[0][0] * r * 0.5f;
    if (!(x + ex > -w && x - ex < w)) return false;
    const float y = column(1);
    const float ey = p.m[1][1] * r * 0.5f;
    if (!(y + ey > -w && y - ey < w)) return false;
    float nearest = 0.0f;
    // Skipped when the far clip is zero, which would otherwise divide by zero; the lower limit is
    // then 0.
    if (camera.camera.farClip != 0.0f) nearest = camera.camera.nearClip / camera.camera.farClip * kNearMargin;
    *depth = std::max(std::min(w, kFarthestDepth), nearest);
    return true;
}

// Does nothing unless there is an engine and the camera is an effect camera; a null camera fails
// the cast and ends here too.
void TrailEmitter::Register(std::uint8_t* record, IEffectEngine* engine, CCamera* camera) {
    const auto* view = dynamic_cast<const CEffectCamera*>(camera);
    if (engine == nullptr || view == nullptr) return;
    const std::uint32_t type = TypeOf(record);
    const SLayout& layout = LayoutOf(type);
    const std::uint32_t n = SettingsOf(record).n;
    const bool killInvisible = (Load<std::uint32_t>(record + em::kFlags2) & em::kFlag2KillInvisible) != 0;
    EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK* block) {
        const CRing ring(layout, particle, n);
        S_VECTOR4 current[2];
        CurrentPoints(type, particle, current);
        // Limited here because the ring indices are repaired in the sample update, and this reads
        // them on its own.
        const std::uint32_t oldest = std::min<std::uint32_t>(particle[layout.newest + 1], n - 1);
        // For type 6 only the near edge enters the test, so the segment length is added as reach
        // to cover the far edge.
        const float reach = Load<float>(particle + (type == 6 ? sw::kLength : tp::kWidth));
        float depth = 0.0f;
        if (TestTrail(*view, current[0], ring.Point(oldest, 0), reach, &depth)) {
            // Hands over the address inside the particle, not a copy made here, since the callback
            // has to get back from the command to the particle around it.
            engine->Register(reinterpret_cast<const S_EFFECT_DRAW_COMMAND*>(particle + tp::kCommand), depth);
        } else if (killInvisible) {
            EmitterTypeTable::KillParticle(record, particle, block);
        }
    });
}

namespace {

// What every draw callback starts from: the particle and its emitter behind the command, the alpha factor
// and reference, and the command's render words as the vertex writers read them.
struct SDraw {
    std::uint8_t* particle;
    const std::uint8_t* record;
    std::uint32_t type;
    SSettings settings;
    // Holds the first 16 bytes of the command; the remaining fields are zero.
    S_EFFECT_DRAW_COMMAND head;
    float alphaFactor;
    std::uint8_t alphaReference;
    std::uint32_t newest;
    std::uint32_t oldest;
    std::uint32_t count;
};

// Fills the draw state and sets the context's draw matrix. False means the command is not drawn:
// it has no emitter, or a row or blend mode outside the tables, which is also counted.
bool BeginDraw(const S_EFFECT_CALLBACK_COMMAND* command, S_EFFECT_DRAW_CONTEXT* context,
               const S_MATRIX44* transform, SDraw* draw) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(command);
    // Valid only for a command that lies inside a particle at this offset, as the stamped ones do.
    draw->particle = const_cast<std::uint8_t*>(bytes) - tp::kCommand;
    draw->record = Load<const std::uint8_t*>(bytes + sizeof(S_EFFECT_CALLBACK_COMMAND));
    if (draw->record == nullptr) return false;
    draw->head = {};
    std::memcpy(&draw->head, command, 16);
    // The row indexes the writer and kind tables later, so it must be checked before TakeState.
    if (draw->head.row >= kEffectWriterRows || draw->head.blendMode >= kBlendModeCount) {
        ++context->refusedCommands;
        return false;
    }
    draw->type = TypeOf(draw->record);
    draw->settings = SettingsOf(draw->record);
    const SLayout& layout = LayoutOf(draw->type);
    const std::uint32_t n = draw->settings.n;
    draw->newest = std::min<std::uint32_t>(draw->particle[layout.newest], n - 1);
    draw->oldest = std::min<std::uint32_t>(draw->particle[layout.newest + 1], n - 1);
    draw->count = (draw->oldest + n - draw->newest) % n + 1;
    // The opacity sits in row 1, column 3 of the matrix, scaled down by 2^112; without a matrix
    // the trail is fully opaque.
    float factor = transform != nullptr ? transform->m[1][3] * kAlphaFactorScale : 1.0f;
    draw->alphaReference = 0;
    // Moves the opacity from the vertices into the reference. With head alpha 128 and factor 0.5
    // the reference is 255 - 64 = 191, and the new factor 255 / 128 lifts the head's vertex alpha
    // to about 255. Alpha 0 gives reference 255 and factor 0 instead of a division by zero.
    if ((draw->head.flags & kEffectCommandAlphaThreshold) != 0) {
        const float alpha = static_cast<float>(draw->particle[layout.colour + 3]);
        const float reference = 255.0f - std::trunc(alpha * factor);
        draw->alphaReference = static_cast<std::uint8_t>(std::clamp(reference, 0.0f, 255.0f));
        factor = alpha > 0.0f ? 255.0f / alpha : 0.0f;
    }
    draw->alphaFactor = factor;
    context->drawMatrix = transform != nullptr ? *transform : IdentityMatrix();
    return true;
}

// The primitive's render state from the command, once any head cap (which sets its own) is built.
void TakeState(S_EFFECT_DRAW_CONTEXT* context, const SDraw& draw) {
    context->textureIndex = draw.head.textureIndex;
    context->blendMode = static_cast<std::uint8_t>(draw.head.blendMode);
    context->basis.writerRow = &kEffectWriterTable[draw.head.row];
    context->kind = kEffectRowKinds[draw.head.row];
    context->alphaReference = draw.alphaReference;
}

void Emit(S_EFFECT_DRAW_CONTEXT* context, const SDraw& draw, const S_VECTOR4& p, std::uint32_t colour,
          float u, float v) {
    // Sets the fourth component to 1 itself, so a point that still carries its width there can be
    // passed in.
    S_EFFECT_VERTEX vertex = {p.x, p.y, p.z, 1.0f, 0, 0, u, v};
    context->basis.writerRow->single(context->basis, &vertex, ScaledAlpha(colour, draw.alphaFactor),
                                     draw.head);
    context->PushVertex(vertex);
}

// Texture coordinates along the trail: both edges start at the current frame's rectangle and the running
// coordinate moves across it over the trail's length in time.
struct STexture {
    float edge[2][2];  // (u, v) of edge one and edge two at time 0
    float step;        // of the running coordinate per second of sample time
    bool alongV;

    // The time is a sample's age, with 0 at the head; the coordinate across the trail does not
    // change with it.
    void At(float time, int e, float* u, float* v) const {
        *u = edge[e][0];
        *v = edge[e][1];
        (alongV ? *v : *u) += step * time;
    }
};

// Starts from the full texture and narrows to the current frame if the animator has frames. With u
// from 0.25 to 0.5 and a trail of 0.7 seconds the step is about 0.357 per second, so a sample aged
// 0.35 gets 0.375.
STexture TextureOf(const SDraw& draw) {
    S_TEXTURE_RECT rect = {0.0f, 0.0f, 1.0f, 1.0f};
    const auto* animator = reinterpret_cast<const S_FRAME_ANIMATOR*>(Follow(draw.record + tr::kAnimator));
    const SLayout& layout = LayoutOf(draw.type);
    const std::uint32_t frameByte = draw.type == 6 ? sw::kFrame : tp::kFrame;
    if (animator != nullptr && animator->frameCount != 0)
        animator->GetFrameRect(&rect, draw.particle[frameByte],
                               Load<float>(draw.particle + layout.frameState + 12));
    const SSettings& s = draw.settings;
    const float length = static_cast<float>(s.n - 1) * s.interval;
    const bool backwards = (s.flags & tr::kFlagBackwards) != 0;
    STexture t;
    t.alongV = (s.flags & tr::kFlagAlongV) != 0;
    const float low = t.alongV ? rect.va : rect.ua;
    const float high = t.alongV ? rect.vb : rect.ub;
    // A trail without length, from one sample or a zero interval, keeps the starting coordinate.
    t.step = length > 0.0f ? (high - low) / length : 0.0f;
    if (backwards) t.step = -t.step;
    const float start = backwards ? high : low;
    if (t.alongV) {
        t.edge[0][0] = rect.ua;
        t.edge[1][0] = rect.ub;
        t.edge[0][1] = t.edge[1][1] = start;
    } else {
        t.edge[0][0] = t.edge[1][0] = start;
        t.edge[0][1] = rect.va;
        t.edge[1][1] = rect.vb;
    }
    return t;
}

S_TEXTURE_RECT CapRect(const SDraw& draw, const S_FRAME_STATE& state) {
    S_TEXTURE_RECT rect = {0.0f, 0.0f, 1.0f, 1.0f};
    const auto* animator = reinterpret_cast<const S_FRAME_ANIMATOR*>(Follow(draw.record + em::kAnimator));
    if (animator != nullptr && animator->frameCount != 0)
        animator->GetFrameRect(&rect, FrameNumber(state.current), state.clock);
    return rect;
}

void CapHead(S_EFFECT_DRAW_COMMAND* cap, const SDraw& draw, std::uint16_t opcode, std::uint32_t colour,
             const S_FRAME_STATE& state) {
    // Takes over the trail's render words first; the opcode and the fields after it then replace
    // what belongs to the callback command or was not copied.
    std::memcpy(cap, &draw.head, 16);
    cap->opcode = opcode;
    cap->word4 = 0;
    cap->colour = ScaledAlpha(colour, draw.alphaFactor);
    const S_TEXTURE_RECT rect = CapRect(draw, state);
    cap->ua = rect.ua;
    cap->va = rect.va;
    cap->ub = rect.ub;
    cap->vb = rect.vb;
}

// Type 4's cap: a camera-facing quad at the head whose sides are twice the width, as wide as the ribbon.
bool DrawFacingCap(S_EFFECT_DRAW_CONTEXT* context, const SDraw& draw, const S_MATRIX44* transform) {
    const std::uint8_t* p = draw.particle;
    const auto state = Load<S_FRAME_STATE>(p + tp::kFrameState);
    S_EFFECT_QUAD_COMMAND cap{};
    CapHead(&cap.head, draw, 0, Load<std::uint32_t>(p + tp::kColour), state);
    const float width = Load<float>(p + tp::kWidth);
    // The stored width is the distance from the centre line to one edge, so it is doubled for the
    // quad.
    cap.head.width = 2.0f * width;
    cap.head.height = 2.0f * width;
    S_VECTOR4 position = Load<S_VECTOR4>(p + tp::kPosition);
    position.w = 1.0f;
    // The cap's position is transformed here, whereas the ribbon's vertices stay in the trail's
    // space and go with the context's draw matrix.
    cap.position = transform != nullptr ? Transform(position, *transform) : position;
    cap.frame = state.current;
    return context->BuildCommand(cap.head, context->currentTextureList);
}

// Type 6's cap: a quad along the segment, turned about it to face the camera.
bool DrawSweptCap(S_EFFECT_DRAW_CONTEXT* context, const SDraw& draw, const S_MATRIX44* transform) {
    const std::uint8_t* p = draw.particle;
    const auto state = Load<S_FRAME_STATE>(p + sw::kFrameState);
    S_EFFECT_ORIENTED_COMMAND cap{};
    CapHead(&cap.head, draw, 2, Load<std::uint32_t>(p + sw::kColour), state);
    cap.head.flags |= kEffectCommandOrientAxis;
    const float length = Load<float>(p + sw::kLength);
    cap.head.width = Load<float>(p + sw::kCapWidth);
    cap.head.height = length;
    S_MATRIX44 m = Load<S_MATRIX44>(p + sw::kMatrix);
    if (transform != nullptr) m = Multiply(m, *transform);
    // Moves the origin from the segment's start to its middle, along row 1. Done after the
    // multiplication, so any scale in the transform is already part of that row.
    for (int c = 0; c < 3; ++c) m.m[3][c] += m.m[1][c] * length * 0.5f;
    cap.matrix = m;
    cap.frame = state.current;
    return context->BuildCommand(cap.head, context->currentTextureList);
}

// The camera's position in the trail's space.
S_VECTOR4 EyeOf(const S_EFFECT_DRAW_CONTEXT* context, const S_MATRIX44* transform) {
    S_VECTOR4 eye = context->basis.position;
    eye.w = 1.0f;
    if (transform == nullptr) return eye;
    S_MATRIX44 inverse = IdentityMatrix();
    InvertAffineMatrix(&inverse, transform);
    return Transform(eye, inverse);
}

}  // namespace

// Builds a strip of point pairs, width to either side of the samples and turned to face the
// camera. The cap is built first because it sets its own render state. A trail with one sample
// shows just its cap, which counts as success.
bool TrailEmitter::DrawRibbon(const S_EFFECT_CALLBACK_COMMAND* command, S_EFFECT_DRAW_CONTEXT* context,
                              const S_MATRIX44* transform) {
    SDraw draw;
    if (!BeginDraw(command, context, transform, &draw)) return false;
    if ((draw.settings.flags & tr::kFlagHeadCap) != 0 && !DrawFacingCap(context, draw, transform))
        return false;
    if (draw.count < 2) return true;
    const CRing ring(kTrailLayout, draw.particle, draw.settings.n);
    const S_VECTOR4 eye = EyeOf(context, transform);
    S_VECTOR4 head = Load<S_VECTOR4>(draw.particle + tp::kPosition);
    head.w = 1.0f;
    const float width = Load<float>(draw.particle + tp::kWidth);

    // The head's side: across the first sample far enough from the head to tell a direction.
    S_VECTOR4 cross = {};
    float squared = 0.0f;
    std::uint32_t k = draw.newest;
    // The newest sample may lie almost on the head, so the search goes on to older ones. If none
    // is far enough, the cross product of the last one tried is kept.
    for (std::uint32_t i = 0; i < draw.count; ++i, k = ring.Older(k)) {
        cross = Cross(Sub(ring.Point(k, 0), head), Sub(head, eye));
        squared = Dot3(cross, cross);
        if (squared > width * width * 0.25f) break;
    }
    // When even that is too short to normalise, as for a particle at rest, the camera's right
    // vector stands in.
    S_VECTOR4 side =
        squared > width * width * kEpsilon ? Scale(cross, 1.0f / std::sqrt(squared)) : context->basis.right;
    side.w = 0.0f;

    if (!context->ReserveRun(2 * draw.count + 2)) return false;
    TakeState(context, draw);
    const STexture texture = TextureOf(draw);
    float u = 0.0f;
    float v = 0.0f;
    const std::uint32_t colour = Load<std::uint32_t>(draw.particle + tp::kColour);
    texture.At(0.0f, 0, &u, &v);
    Emit(context, draw, Add(head, Scale(side, width)), colour, u, v);
    texture.At(0.0f, 1, &u, &v);
    Emit(context, draw, Sub(head, Scale(side, width)), colour, u, v);
    k = draw.newest;
    for (std::uint32_t i = 0; i < draw.count; ++i) {
        const S_VECTOR4 point = ring.Point(k, 0);
        const float w = point.w;
        const std::uint32_t older = ring.Older(k);
        // The last sample has no older neighbour to give a direction and keeps the side of the one
        // before it.
        if (i + 1 < draw.count) {
            const S_VECTOR4 q = ring.Point(older, 0);
            // The first direction is taken from the head, since the newest sample can be too close
            // to it for a steady one.
            const S_VECTOR4 from = i == 0 ? head : point;
            const S_VECTOR4 c = Cross(Sub(q, from), Sub(q, eye));
            const float cc = Dot3(c, c);
            if (cc > w * w * kEpsilon) {
                S_VECTOR4 next = Scale(c, 1.0f / std::sqrt(cc));
                // Turns the side back to the half space of the previous one; otherwise the two
                // edges would swap and the ribbon would cross itself in a sharp bend.
                if (Dot3(next, side) < 0.0f) next = Scale(next, -1.0f);
                side = next;
                side.w = 0.0f;
            }
        }
        const std::uint8_t* sample = ring.Sample(k);
        const std::uint32_t sampleColour = Load<std::uint32_t>(sample + tp::kSampleColour);
        const float time = Load<float>(sample + tp::kSampleTime);
        S_VECTOR4 centre = point;
        centre.w = 1.0f;
        texture.At(time, 0, &u, &v);
        Emit(context, draw, Add(centre, Scale(side, w)), sampleColour, u, v);
        texture.At(time, 1, &u, &v);
        Emit(context, draw, Sub(centre, Scale(side, w)), sampleColour, u, v);
        k = older;
    }
    context->CloseRun();
    return true;
}

// One vertex for the head and one per sample, using the first edge's texture coordinates. There is
// no cap and no minimum count: a single sample still gives a line from the head.
bool TrailEmitter::DrawLine(const S_EFFECT_CALLBACK_COMMAND* command, S_EFFECT_DRAW_CONTEXT* context,
                            const S_MATRIX44* transform) {
    SDraw draw;
    if (!BeginDraw(command, context, transform, &draw)) return false;
    if (!context->ReserveRun(draw.count + 1)) return false;
    context->primitiveType = kLineStrip;
    TakeState(context, draw);
    const CRing ring(kTrailLayout, draw.particle, draw.settings.n);
    const STexture texture = TextureOf(draw);
    float u = 0.0f;
    float v = 0.0f;
    texture.At(0.0f, 0, &u, &v);
    Emit(context, draw, Load<S_VECTOR4>(draw.particle + tp::kPosition),
         Load<std::uint32_t>(draw.particle + tp::kColour), u, v);
    std::uint32_t k = draw.newest;
    for (std::uint32_t i = 0; i < draw.count; ++i, k = ring.Older(k)) {
        const std::uint8_t* sample = ring.Sample(k);
        texture.At(Load<float>(sample + tp::kSampleTime), 0, &u, &v);
        Emit(context, draw, ring.Point(k, 0), Load<std::uint32_t>(sample + tp::kSampleColour), u, v);
    }
    context->CloseRun();
    return true;
}

// Needs no camera vector for the strip: the two sampled ends of the segment are the edges
// themselves, so its shape follows the sweep and not the view. As with the other ribbon, the cap
// comes first and one sample alone draws no strip.
bool TrailEmitter::DrawSweptRibbon(const S_EFFECT_CALLBACK_COMMAND* command, S_EFFECT_DRAW_CONTEXT* context,
                                   const S_MATRIX44* transform) {
    SDraw draw;
    if (!BeginDraw(command, context, transform, &draw)) return false;
    if ((draw.settings.flags & tr::kFlagHeadCap) != 0 && !DrawSweptCap(context, draw, transform))
        return false;
    if (draw.count < 2) return true;
    if (!context->ReserveRun(2 * draw.count + 2)) return false;
    TakeState(context, draw);
    const CRing ring(kSweptLayout, draw.particle, draw.settings.n);
    const STexture texture = TextureOf(draw);
    S_VECTOR4 edges[2];
    CurrentPoints(6, draw.particle, edges);
    const std::uint32_t colour = Load<std::uint32_t>(draw.particle + sw::kColour);
    float u = 0.0f;
    float v = 0.0f;
    for (int e = 0; e < 2; ++e) {
        texture.At(0.0f, e, &u, &v);
        Emit(context, draw, edges[e], colour, u, v);
    }
    std::uint32_t k = draw.newest;
    for (std::uint32_t i = 0; i < draw.count; ++i, k = ring.Older(k)) {
        const std::uint8_t* sample = ring.Sample(k);
        const std::uint32_t sampleColour = Load<std::uint32_t>(sample + sw::kSampleColour);
        const float time = Load<float>(sample + sw::kSampleTime);
        // Near end before far end, in the order used for the head above, so that the pairs join
        // into a strip without crossing.
        for (std::uint32_t e = 0; e < 2; ++e) {
            S_VECTOR4 point = ring.Point(k, e);
            point.w = 1.0f;
            texture.At(time, static_cast<int>(e), &u, &v);
            Emit(context, draw, point, sampleColour, u, v);
        }
    }
    context->CloseRun();
    return true;
}

}  // namespace zuno
