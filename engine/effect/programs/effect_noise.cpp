/*
 * Hashes lattice cells through a byte permutation and blends the table entries found there into
 * scalar, vector and gradient noise. Cell splits a scaled coordinate into a wrapped cell and a
 * fraction, and P, S and V mask their index, so sums of cells, seeds and hashes can be passed
 * unreduced. Vector noise reads g_vectors, which holds zeros until EffectRandomVectorTable::Build
 * has run, while value noise and the gradients read EffectRandomTable. The vector noises add into
 * out, so the caller sets its starting value; the gradients overwrite it.
 */
#include "engine/effect/programs/effect_noise.h"

#include <atomic>
#include <cmath>

#include "engine/effect/effect_lock.h"
#include "engine/effect/effect_random.h"
#include "math/trigonometry.h"

namespace zuno {

const std::uint8_t EffectPermutationTable[256] = {
    225, 155, 210, 108, 175, 199, 221, 144, 203, 116, 70,  213, 69,  158, 33,  252, 5,   82,  173, 133,
    222, 139, 174, 27,  9,   71,  90,  246, 75,  130, 91,  191, 169, 138, 2,   151, 194, 235, 81,  7,
    25,  113, 228, 159, 205, 253, 134, 142, 248, 65,  224, 217, 22,  121, 229, 63,  89,  103, 96,  104,
    156, 17,  201, 129, 36,  8,   165, 110, 237, 117, 231, 56,  132, 211, 152, 20,  181, 111, 239, 218,
    170, 163, 51,  172, 157, 47,  80,  212, 176, 250, 87,  49,  99,  242, 136, 189, 162, 115, 44,  43,
    124, 94,  150, 16,  141, 247, 32,  10,  198, 223, 255, 72,  53,  131, 84,  57,  220, 197, 58,  50,
    208, 11,  241, 28,  3,   192, 62,  202, 18,  215, 153, 24,  76,  41,  15,  179, 39,  46,  55,  6,
    128, 167, 23,  188, 106, 34,  187, 140, 164, 73,  112, 182, 244, 195, 227, 13,  35,  77,  196, 185,
    26,  200, 226, 119, 31,  123, 168, 125, 249, 68,  183, 230, 177, 135, 160, 180, 12,  1,   243, 148,
    102, 166, 38,  238, 251, 37,  240, 126, 64,  74,  161, 40,  184, 149, 171, 178, 101, 66,  29,  59,
    146, 61,  254, 107, 42,  86,  154, 4,   236, 232, 120, 21,  233, 209, 45,  98,  193, 114, 78,  19,
    206, 14,  118, 127, 48,  79,  147, 85,  30,  207, 219, 54,  88,  234, 190, 122, 95,  67,  143, 109,
    137, 214, 145, 93,  92,  100, 245, 0,   216, 186, 60,  83,  105, 97,  204, 52};

namespace {

// Built under the effect lock; the flag publishes the table to readers that take no lock.
S_VECTOR4 g_vectors[EffectRandomVectorTable::kSize] = {};
std::atomic<bool> g_vectorsBuilt{false};

// The lattice cell of a scaled coordinate: its low byte and the fraction inside it. A coordinate too large
// for any cell (infinite, NaN) lies at cell 0.
std::uint32_t Cell(float v, float* fraction) {
    const float floor = std::floor(v);
    if (!std::isfinite(floor)) {
        *fraction = 0.0f;
        return 0;
    }
    *fraction = v - floor;
    // The fmod brings the value within int32 range before the cast, and the mask wraps negatives
    // upward: v = -0.25 has floor -1 and fraction 0.75, and -1 masks to cell 255, the neighbour
    // below cell 0.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::fmod(floor, 256.0f))) & 0xFFu;
}

std::uint8_t P(std::uint32_t index) {
    return EffectPermutationTable[index & 0xFFu];
}

float S(std::uint32_t index) {
    return EffectRandomTable::Values()[index & 0xFFu];
}

const S_VECTOR4& V(std::uint32_t index) {
    return g_vectors[index & 0xFFu];
}

void AddScaled(S_VECTOR4* out, const S_VECTOR4& v, float weight) {
    out->x += v.x * weight;
    out->y += v.y * weight;
    out->z += v.z * weight;
    out->w += v.w * weight;
}

template <bool kSigned>
float ValueNoise(std::uint32_t octaves, float x) {
    float sum = 0.0f;
    float amplitude = 1.0f;
    float u = x;
    // Past some 150 octaves the amplitude is 0: nothing more can change.
    for (std::uint32_t octave = 0; octave < octaves && amplitude != 0.0f; ++octave) {
        float f = 0.0f;
        const std::uint32_t i = Cell(16.0f * u, &f);
        // Smoothstep weight with zero slope at both cell edges, so neighbouring cells join without
        // a kink; f = 0.25 gives 2.5 * 0.0625 = 0.15625.
        const float s = (3.0f - 2.0f * f) * f * f;
        float sample = (1.0f - s) * S(P(i)) + s * S(P(i + 1));
        if (kSigned) sample = 2.0f * sample - 1.0f;
        sum += amplitude * sample;
        u *= 2.0f;
        amplitude *= 0.5f;
    }
    return sum;
}

}  // namespace

void EffectRandomVectorTable::Build() {
    if (g_vectorsBuilt.load(std::memory_order_acquire)) return;
    CEffectLockScope lock;
    // Another thread may have finished the table while this one waited for the lock; without this
    // second test it would be drawn again under readers already using it.
    if (g_vectorsBuilt.load(std::memory_order_relaxed)) return;
    S_VECTOR4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
    for (S_VECTOR4& entry : g_vectors) {
        const float r0 = EffectRandom::Unsigned();
        const float r1 = EffectRandom::Unsigned();
        const float z = EffectRandom::Signed();
        // Volume grows with the cube of the radius, so the cube root spreads points evenly: r0 =
        // 0.125 gives radius 0.5, and the inner ball of that radius holds one eighth of the
        // volume.
        const float radius = EffectCubeRoot(r0);
        // A uniform height z with a uniform angle around the axis gives uniform directions on the
        // sphere; q is the circle's radius at that height and needs z within -1 to 1.
        const float q = std::sqrt(1.0f - z * z);
        float sine = 0.0f;
        float cosine = 0.0f;
        SinCos(r1 * 6.2831855f, &sine, &cosine);
        entry = {q * sine * radius, q * cosine * radius, z * radius, 0.0f};
        AddScaled(&sum, entry, 1.0f);
    }
    // Subtracting the mean keeps the noise from pushing in one direction on average. A shifted
    // vector may end up slightly longer than 1.
    const float inverse = 1.0f / kSize;
    for (S_VECTOR4& entry : g_vectors) {
        entry.x -= sum.x * inverse;
        entry.y -= sum.y * inverse;
        entry.z -= sum.z * inverse;
        entry.w -= sum.w * inverse;
    }
    // Stored last with release order, so a thread that sees true through IsBuilt also sees the
    // shifted vectors.
    g_vectorsBuilt.store(true, std::memory_order_release);
}

bool EffectRandomVectorTable::IsBuilt() {
    return g_vectorsBuilt.load(std::memory_order_acquire);
}

const S_VECTOR4* EffectRandomVectorTable::Values() {
    return g_vectors;
}

void EffectRandomVectorTable::Reset() {
    // The same lock as in Build keeps clearing and filling from interleaving.
    CEffectLockScope lock;
    g_vectorsBuilt.store(false, std::memory_order_release);
    for (S_VECTOR4& entry : g_vectors) entry = {0.0f, 0.0f, 0.0f, 0.0f};
}

float EffectCubeRoot(float x) {
    const float sign = x < 0.0f ? -1.0f : 1.0f;
    const float magnitude = std::fabs(x);
    // The polynomial would give about 0.41 for a mantissa of 0.
    if (magnitude == 0.0f) return 0.0f;
    int exponent = 0;
    const float m = std::frexp(magnitude, &exponent);
    const float t = m - 0.75f;
    const float p = 0.9085603f + t * (0.40380457f + t * (-0.1794687f + t * (0.13293977f + t * -0.11816869f)));
    // Integer division truncates toward zero, so negative exponents are lowered by 2 first to
    // round down. Exponent -1 gives q = -1 and remainder 2; plain division would give remainder
    // -1, outside the table.
    const int q = exponent >= 0 ? exponent / 3 : (exponent - 2) / 3;
    static constexpr float kCubeRootsOfTwo[3] = {1.0f, 1.2599211f, 1.587401f};
    return sign * std::ldexp(p, q) * kCubeRootsOfTwo[exponent - 3 * q];
}

float EffectValueNoise(std::uint32_t octaves, float x) {
    return ValueNoise<false>(octaves, x);
}

float EffectSignedValueNoise(std::uint32_t octaves, float x) {
    return ValueNoise<true>(octaves, x);
}

void EffectVectorNoise(S_VECTOR4* out, const S_VECTOR4* point, int dimensions) {
    // Copied before anything is added, so out may be the same vector as point.
    const float coordinates[4] = {point->x, point->y, point->z, point->w};
    std::uint32_t cell[4] = {};
    float weight[4] = {};
    for (int j = 0; j < dimensions; ++j) {
        float f = 0.0f;
        cell[j] = Cell(16.0f * coordinates[j], &f);
        // The weights are linear, not smoothed; over all corners the products of these weights and
        // their complements add up to 1.
        weight[j] = 1.0f - f;
    }
    for (std::uint32_t corner = 0; corner < (1u << dimensions); ++corner) {
        float cornerWeight = 1.0f;
        std::uint32_t hash = cell[0];
        for (int j = 0; j < dimensions; ++j) cornerWeight *= weight[j];
        for (int j = 1; j < dimensions; ++j) hash = (P(hash) + cell[j]) & 0xFFu;
        AddScaled(out, V(P(hash)), cornerWeight);
        // To the next corner as a binary counter: each dimension flips its weight until a 0 bit, whose cell
        // moves up one; a carried dimension keeps its cell.
        for (int j = 0; j < dimensions; ++j) {
            weight[j] = 1.0f - weight[j];
            if ((corner & (1u << j)) == 0) {
                cell[j] = (cell[j] + 1) & 0xFFu;
                break;
            }
        }
    }
}

void EffectNoiseGradient(S_VECTOR4* out, const S_VECTOR4* point) {
    float fx = 0.0f;
    float fy = 0.0f;
    float fz = 0.0f;
    float c = 0.0f;
    const std::uint32_t x = Cell(16.0f * point->x, &fx);
    const std::uint32_t y = Cell(16.0f * point->y, &fy);
    const std::uint32_t z = Cell(16.0f * point->z, &fz);
    const std::uint32_t w = Cell(16.0f * point->w, &c);
    auto hash = [](std::uint32_t hx, std::uint32_t hy, std::uint32_t hz) { return P(hx + P(hy + P(hz))); };
    const std::uint32_t base = hash(x, y, z);
    // The cells one step along x, y and z. Each difference below is taken against base, so within
    // one cell of x, y and z the result changes only with w.
    const std::uint32_t along[3] = {hash(x + 1, y, z), hash(x, y + 1, z), hash(x, y, z + 1)};
    const float upper0 = S(P(base + w + 1));
    const float lower0 = S(P(base + w));
    float result[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float upper = S(P(along[axis] + w + 1));
        const float lower = S(P(along[axis] + w));
        result[axis] = (upper - upper0) * c + (lower - lower0) * (1.0f - c);
    }
    *out = {result[0], result[1], result[2], 0.0f};
}

void EffectNoiseGradientFractal(S_VECTOR4* out, const S_VECTOR4* point, float amplitude,
                                std::uint32_t octaves) {
    S_VECTOR4 term;
    // The first octave is written even when octaves is 0. Later octaves read point again, so out
    // must not be the same vector.
    EffectNoiseGradient(&term, point);
    *out = {term.x * amplitude, term.y * amplitude, term.z * amplitude, 0.0f};
    float scale = 1.0f;
    for (std::uint32_t octave = 1; octave < octaves && amplitude != 0.0f; ++octave) {
        scale *= 2.0f;
        amplitude *= 0.5f;
        const S_VECTOR4 scaled = {point->x * scale, point->y * scale, point->z * scale, point->w * scale};
        EffectNoiseGradient(&term, &scaled);
        AddScaled(out, term, amplitude);
    }
}

void EffectVectorNoise1D(S_VECTOR4* out, std::uint32_t octaves, float x, std::uint8_t seed) {
    float frequency = 1.0f;
    float amplitude = 1.0f;
    for (std::uint32_t octave = 0; octave < octaves && amplitude != 0.0f; ++octave) {
        float f = 0.0f;
        // The sum may pass 255 and is masked in P: seed 250 and cell 10 give 260, which reads
        // entry 4.
        const std::uint32_t i = seed + Cell(16.0f * frequency * x, &f);
        const float s = (3.0f - 2.0f * f) * f * f;
        AddScaled(out, V(P(i)), amplitude * (1.0f - s));
        AddScaled(out, V(P(i + 1)), amplitude * s);
        frequency *= 2.0f;
        amplitude *= 0.5f;
    }
}

}  // namespace zuno
