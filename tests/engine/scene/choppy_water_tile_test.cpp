// The choppy water tile: its transform against a naive one, its output against a reference step computed
// on the test's thread (bit for bit, for 1, 2 and 4 workers), the seams and skirts of the vertex grid, the
// LOD strips and their stitching, half floats, the published box and worker start and shutdown. Steps are
// driven by BeginStep and waited for through WaitForVertices; nothing sleeps.
#include "engine/scene/choppy_water_tile.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_thread.h"
#include "tests/support/engine_fixture.h"

namespace {

using zuno::CChoppyWaterTileCommon;
using zuno::CDX9ChoppyWaterTile;
using zuno::S_CHOPPY_WATER_TILE_DESC;
using zuno::S_WATER_INDEX_RANGE;
using zuno::S_WATER_VERTEX;

constexpr float kTwoPi = 6.2831855f;

// Tabulates half a turn, n / 2 entries, with the sines negated. For n = 8, entry 1 is the angle pi
// / 4: 0.7071 in the cosine table and -0.7071 in the sine table. A table fits one line length
// only, so rows and columns of different lengths need their own.
std::vector<float> Twiddles(std::uint32_t n, bool sines) {
    std::vector<float> table(n / 2);
    for (std::uint32_t m = 0; m < n / 2; ++m) {
        const float angle = kTwoPi * static_cast<float>(m) / static_cast<float>(n);
        table[m] = sines ? -std::sin(angle) : std::cos(angle);
    }
    return table;
}

TEST(WaterTransform, RowsThenColumnsMatchANaiveTwoDimensionalTransform) {
    constexpr std::uint32_t kN = 8;
    std::mt19937 random(86);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> re(kN * kN);
    std::vector<float> im(kN * kN);
    for (std::uint32_t i = 0; i < kN * kN; ++i) {
        re[i] = value(random);
        im[i] = value(random);
    }
    std::vector<std::complex<double>> expected(kN * kN);
    for (std::uint32_t u = 0; u < kN; ++u) {
        for (std::uint32_t v = 0; v < kN; ++v) {
            std::complex<double> sum = 0.0;
            for (std::uint32_t j = 0; j < kN; ++j) {
                for (std::uint32_t k = 0; k < kN; ++k) {
                    // The exponent is positive and the sum is not divided by the number of points,
                    // so the transform under test has to follow both conventions.
                    const double phase = 2.0 * M_PI * static_cast<double>(j * u + k * v) / kN;
                    sum += std::complex<double>(re[j * kN + k], im[j * kN + k]) * std::polar(1.0, phase);
                }
            }
            expected[u * kN + v] = sum;
        }
    }
    const std::vector<float> cosines = Twiddles(kN, false);
    const std::vector<float> sines = Twiddles(kN, true);
    // Both passes work in place. The columns must start from finished rows, so all rows are done
    // before the first column block.
    for (std::uint32_t j = 0; j < kN; ++j) {
        CChoppyWaterTileCommon::TransformLine(&re[j * kN], &im[j * kN], kN, cosines.data(), sines.data());
    }
    // Two blocks of columns, as two workers would split them.
    CChoppyWaterTileCommon::TransformColumnBlock(re.data(), im.data(), kN, kN, 0, 3, cosines.data(),
                                                 sines.data());
    // The split is uneven on purpose of coverage: columns 0 to 2, then 3 to 7. The end of a block
    // is exclusive, so column 3 is transformed once, by the second call.
    CChoppyWaterTileCommon::TransformColumnBlock(re.data(), im.data(), kN, kN, 3, kN, cosines.data(),
                                                 sines.data());
    for (std::uint32_t i = 0; i < kN * kN; ++i) {
        EXPECT_NEAR(re[i], expected[i].real(), 1e-4) << "element " << i;
        EXPECT_NEAR(im[i], expected[i].imag(), 1e-4) << "element " << i;
    }
}

TEST(WaterHalfFloat, ConvertsByTruncation) {
    struct Case {
        float value;
        std::uint16_t half;
    };
    // One case per edge of the format. 1.0009765625 is 1 + 2^-10, the lowest mantissa bit, and
    // gives 0x3C01; 1.00048828125 is 1 + 2^-11, which is cut off. 65535 stays at the largest
    // finite half where rounding would reach infinity, and 65536 becomes infinity. 2^-24 is the
    // smallest subnormal, so 2^-25 drops to zero, while -0 keeps its sign.
    const Case cases[] = {
        {65535.0f, 0x7BFF},
        {65536.0f, 0x7C00},
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},
        {-0.0f, 0x8000},
        {1.0009765625f, 0x3C01},
        {1.00048828125f, 0x3C00},
        {INFINITY, 0x7C00},
        {-1e30f, 0xFC00},
        {std::ldexp(1.0f, -14), 0x0400},
        {std::ldexp(1.0f, -15), 0x0200},
    };
    for (const Case& c : cases) EXPECT_EQ(zuno::FloatToHalf(c.value), c.half) << c.value;
}

// The step of the tile, written plainly on the test's thread: a cosine and sine per grid point and one
// line transform per row and per column.
std::vector<S_WATER_VERTEX> ReferenceStep(const S_CHOPPY_WATER_TILE_DESC& d, const float* g0, const float* g1,
                                          float amplitude, zuno::S_VECTOR4 wind, float choppiness,
                                          float cutoff, float t) {
    const std::uint32_t n = d.columns;
    const std::uint32_t m = d.rows;
    const float gravity = 980.0f;
    // Wave numbers are centred: with n = 16, k = 0 stands for -8 waves across the patch, k = 8 for
    // none and k = 15 for +7. This shift of n / 2 is what the alternating sign undoes at the end.
    const auto kxOf = [&](std::uint32_t k) {
        return (static_cast<float>(k) - static_cast<float>(n / 2)) * kTwoPi / d.sizeX;
    };
    const auto kzOf = [&](std::uint32_t j) {
        return (static_cast<float>(j) - static_cast<float>(m / 2)) * kTwoPi / d.sizeZ;
    };
    std::vector<float> h0r(n * m), h0i(n * m);
    const float v2 = wind.x * wind.x + wind.y * wind.y + wind.z * wind.z;
    // The square of v^2 / gravity, the length that sets how long the wind's waves grow. For the
    // wind (900, 0, 400), v2 is 970,000 and the length is about 990.
    const float lw2 = v2 * v2 / (gravity * gravity);
    for (std::uint32_t j = 0; j < m; ++j) {
        for (std::uint32_t k = 0; k < n; ++k) {
            const float kx = kxOf(k);
            const float kz = kzOf(j);
            const float k2 = kx * kx + kz * kz;
            float p = 0.0f;
            // No wind would divide by v2 = 0 and the origin wave vector by k2 = 0. In both cases
            // the amplitude stays zero.
            if (v2 != 0.0f && k2 != 0.0f) {
                const float along = kx * wind.x + kz * wind.z;
                // The squared cosine of the angle between wave and wind. Rounding can lift it just
                // above 1, hence the clamp.
                const float c = std::min(along * along / (k2 * v2), 1.0f);
                // Since c is already squared, the power of 2 / 2 leaves it as cosine squared. The
                // grouping of the factors matters: float products depend on their order, and the
                // result is compared bit for bit.
                p = std::sqrt(amplitude * std::exp(-1.0f / (k2 * lw2)) / (k2 * k2) *
                              std::pow(c, 2.0f / 2.0f) * std::exp(-k2 * cutoff * cutoff)) *
                    0.70710677f;
            }
            h0r[j * n + k] = g0[j * n + k] * p;
            h0i[j * n + k] = g1[j * n + k] * p;
        }
    }
    // Five complex fields, each an even entry for the real part and the next odd one for the
    // imaginary part: height, slope along x, slope along z, shift along x and shift along z.
    std::vector<float> fields[10];
    for (auto& field : fields) field.assign(n * m, 0.0f);
    const float time = std::fmod(t, d.repeatPeriod);
    for (std::uint32_t j = 0; j < m; ++j) {
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t at = j * n + k;
            // The index of the opposite wave vector. With n = 16, k = 3 (-5 waves) pairs with 13
            // (+5 waves). Index 0 would map to n, outside the row, so it pairs with itself.
            const std::uint32_t mirror = (j == 0 ? 0 : m - j) * n + (k == 0 ? 0 : n - k);
            const float kx = kxOf(k);
            const float kz = kzOf(j);
            const float length = std::sqrt(kx * kx + kz * kz);
            const float omega = std::sqrt(gravity * std::sqrt(kx * kx + kz * kz));
            // Rounds each frequency down to a whole number of cycles per repeat period, so that
            // every wave is back at its start when the period ends. With a patch 800 wide and a
            // period of 100, the wave (1, 0) has omega of about 2.774, or 44.15 cycles, and is
            // slowed to 44.
            const float quantised = std::floor(omega * d.repeatPeriod / kTwoPi) * kTwoPi / d.repeatPeriod;
            const float theta = quantised * time;
            const float a = h0r[at], b = h0i[at], c = h0r[mirror], e = h0i[mirror];
            // Adds the wave turned by theta to the conjugate of its mirror turned by -theta.
            // Opposite wave vectors then hold conjugate values, so the height field comes out of
            // the transform real and its imaginary part can be ignored.
            const float hr = (a + c) * std::cos(theta) - (b + e) * std::sin(theta);
            const float hi = (a - c) * std::sin(theta) + (b - e) * std::cos(theta);
            fields[0][at] = hr;
            fields[1][at] = hi;
            // A slope is the height's derivative, i * kx * h in wave space: the real part becomes
            // -kx * hi and the imaginary part kx * hr. The z slope below works the same way.
            fields[2][at] = -kx * hi;
            fields[3][at] = kx * hr;
            fields[4][at] = -kz * hi;
            fields[5][at] = kz * hr;
            // The sideways shift is -i * h along the unit wave vector. The origin has no
            // direction, so its entries keep the zero they were filled with instead of dividing by
            // zero.
            if (length != 0.0f) {
                fields[6][at] = kx / length * hi;
                fields[7][at] = -kx / length * hr;
                fields[8][at] = kz / length * hi;
                fields[9][at] = -kz / length * hr;
            }
        }
    }
    const std::vector<float> cosN = Twiddles(n, false), sinN = Twiddles(n, true);
    const std::vector<float> cosM = Twiddles(m, false), sinM = Twiddles(m, true);
    // Columns are copied to a contiguous line, transformed and copied back, because TransformLine
    // is handed plain arrays with no stride.
    std::vector<float> columnRe(m), columnIm(m);
    for (int f = 0; f < 10; f += 2) {
        for (std::uint32_t j = 0; j < m; ++j) {
            CChoppyWaterTileCommon::TransformLine(&fields[f][j * n], &fields[f + 1][j * n], n, cosN.data(),
                                                  sinN.data());
        }
        for (std::uint32_t k = 0; k < n; ++k) {
            for (std::uint32_t j = 0; j < m; ++j) {
                columnRe[j] = fields[f][j * n + k];
                columnIm[j] = fields[f + 1][j * n + k];
            }
            CChoppyWaterTileCommon::TransformLine(columnRe.data(), columnIm.data(), m, cosM.data(),
                                                  sinM.data());
            for (std::uint32_t j = 0; j < m; ++j) {
                fields[f][j * n + k] = columnRe[j];
                fields[f + 1][j * n + k] = columnIm[j];
            }
        }
    }
    // Grid points only; the padding is checked by the seam test.
    std::vector<S_WATER_VERTEX> out((n + 3) * (m + 3), S_WATER_VERTEX{});
    for (std::uint32_t j = 0; j < m; ++j) {
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t at = j * n + k;
            // The centred wave numbers multiply the result by -1 at each point where row plus
            // column is odd, so the sign is flipped back there.
            const bool odd = ((j + k) & 1u) != 0;
            const float sign = odd ? -1.0f : 1.0f;
            // Carries the same sign correction together with the choppiness, so the shifts below
            // need one factor only.
            const float scale = odd ? -choppiness : choppiness;
            // A row holds n + 3 vertices: a skirt, the n grid points, the seam and another skirt.
            // Grid point (0, 0) of a 16-wide tile is therefore vertex 1 * 19 + 1 = 20.
            S_WATER_VERTEX& v = out[(j + 1) * (n + 3) + k + 1];
            v.x = static_cast<float>(k) * d.sizeX / static_cast<float>(n) - d.sizeX / 2.0f +
                  scale * fields[6][at];
            v.y = sign * fields[0][at];
            v.z = static_cast<float>(j) * d.sizeZ / static_cast<float>(m) - d.sizeZ / 2.0f +
                  scale * fields[8][at];
            v.slopeX = zuno::FloatToHalf(sign * fields[2][at]);
            v.slopeZ = zuno::FloatToHalf(sign * fields[4][at]);
        }
    }
    return out;
}

// Owns what the tiles borrow, their heap and index buffers, and releases the tiles made through
// Make. A test normally makes a tile, sets its waves once the creation step has finished, then
// steps it and inspects the returned copy.
class ChoppyWaterTileTest : public CEngineFixture {
protected:
    void TearDown() override {
        // The tiles go first: the thread count below must be taken after their workers have ended,
        // and before the base fixture is torn down.
        for (CDX9ChoppyWaterTile* tile : tiles) tile->Release();
        EXPECT_EQ(win32::CountThreadObjectsForTest(), threadsBefore) << "every worker was joined";
        CEngineFixture::TearDown();
    }

    static S_CHOPPY_WATER_TILE_DESC Desc(std::uint32_t n, std::uint32_t m, std::uint32_t workers,
                                         std::uint32_t lods = 1, std::uint32_t maxDifference = 1) {
        S_CHOPPY_WATER_TILE_DESC d = {};
        d.columns = n;
        d.rows = m;
        d.sizeX = 800.0f;
        d.sizeZ = 600.0f;
        d.repeatPeriod = 100.0f;
        d.lodCount = lods;
        d.maxLodDifference = maxDifference;
        // The exact count for this grid and these levels. Creation refuses a count that is one
        // lower, so changing the grid or levels of a finished description means counting again.
        d.totalIndexCount = CChoppyWaterTileCommon::CountIndices(n, m, lods, maxDifference);
        d.priorityLevel = 3;
        d.workerCount = workers;
        return d;
    }

    void SetUp() override {
        CEngineFixture::SetUp();
        tileHeap.Setup(tileBuffer.get(), kTileHeapSize, 64);
    }

    CDX9ChoppyWaterTile* Make(const S_CHOPPY_WATER_TILE_DESC& d) {
        // Sized for 32-bit indices, so either index width fits. Later calls may move the inner
        // vectors when the outer one grows, but their storage stays put and the pointers held by
        // earlier tiles remain valid. The entry is added even if creation fails, so back() belongs
        // to the latest call.
        indices.emplace_back(std::size_t{d.totalIndexCount} * 4 + 4, 0);
        CDX9ChoppyWaterTile* tile = CDX9ChoppyWaterTile::Create(&tileHeap, indices.back().data(), d);
        if (tile != nullptr) tiles.push_back(tile);
        return tile;
    }

    // The first step (time 0, no wind) ran at creation; these values take effect at the next.
    static void Waves(CChoppyWaterTileCommon* tile, float choppiness = 1.0f) {
        // The creation step may still be running on the workers; the parameters are changed only
        // after it is done.
        tile->WaitForVertices();
        tile->amplitude = 0.002f;
        tile->wind = {900.0f, 0.0f, 400.0f, 0.0f};
        tile->choppiness = choppiness;
        tile->cutoff = 0.5f;
    }

    // Runs one whole step and returns a copy of its vertices, so that results of several steps can
    // be held side by side and compared.
    static std::vector<S_WATER_VERTEX> Step(CChoppyWaterTileCommon* tile, float t) {
        tile->BeginStep(t);
        const S_WATER_VERTEX* v = tile->WaitForVertices();
        return {v, v + tile->GetVertexCount()};
    }

    static constexpr std::int64_t kTileHeapSize = 32 << 20;
    // Declared before the heap that is set up on it, so it is destroyed after that heap.
    std::unique_ptr<std::uint8_t[]> tileBuffer{new std::uint8_t[kTileHeapSize]};
    zuno::CMemoryAllocator tileHeap;
    // Taken when the fixture is constructed, before any tile exists, and used as the baseline for
    // every later thread count.
    std::size_t threadsBefore = win32::CountThreadObjectsForTest();
    std::vector<CDX9ChoppyWaterTile*> tiles;
    std::vector<std::vector<std::uint8_t>> indices;
};

// Compares the whole vertex, slopes included. Unlike ==, this tells -0 from 0, so even a lost sign
// fails.
bool SameBits(const S_WATER_VERTEX& a, const S_WATER_VERTEX& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(ChoppyWaterTileTest, OneTwoAndFourWorkersWriteTheReferenceStepBitForBit) {
    const S_CHOPPY_WATER_TILE_DESC one = Desc(16, 8, 1);
    CDX9ChoppyWaterTile* reference = Make(one);
    ASSERT_NE(reference, nullptr);
    reference->WaitForVertices();
    for (std::uint32_t workers : {1u, 2u, 4u}) {
        SCOPED_TRACE(workers);
        const S_CHOPPY_WATER_TILE_DESC d = Desc(16, 8, workers);
        CDX9ChoppyWaterTile* tile = Make(d);
        ASSERT_NE(tile, nullptr);
        tile->WaitForVertices();
        // Gives each tile the same random draws as the reference, so the worker count is the only
        // thing that varies. The wait above keeps this from overlapping the creation step.
        std::copy_n(reference->GetGaussians(0), 16 * 8, tile->GetGaussians(0));
        std::copy_n(reference->GetGaussians(1), 16 * 8, tile->GetGaussians(1));
        Waves(tile, 0.75f);
        // The last time lies beyond the repeat period of 100 and must wrap to 40.
        for (float t : {1.5f, 2.25f, 140.0f}) {
            const std::vector<S_WATER_VERTEX> got = Step(tile, t);
            const std::vector<S_WATER_VERTEX> want =
                ReferenceStep(d, reference->GetGaussians(0), reference->GetGaussians(1), 0.002f,
                              {900.0f, 0.0f, 400.0f, 0.0f}, 0.75f, 0.5f, t);
            float highest = 0.0f;
            for (std::uint32_t j = 0; j < 8; ++j) {
                for (std::uint32_t k = 0; k < 16; ++k) {
                    const std::uint32_t at = (j + 1) * 19 + k + 1;
                    ASSERT_TRUE(SameBits(got[at], want[at])) << "t " << t << " row " << j << " column " << k;
                    highest = std::max(highest, std::fabs(got[at].y));
                }
            }
            // A flat sea would match a flat reference, so the comparison counts only if some
            // vertex really rises.
            EXPECT_GT(highest, 0.01f) << "the sea moves";
        }
    }
}

TEST_F(ChoppyWaterTileTest, ZeroWindLeavesTheSeaFlatWithItsSkirtsBelow) {
    CDX9ChoppyWaterTile* tile = Make(Desc(8, 8, 2));
    ASSERT_NE(tile, nullptr);
    tile->WaitForVertices();
    // A large amplitude shows that the missing wind alone flattens the sea.
    tile->amplitude = 5.0f;
    tile->choppiness = 1.0f;
    const std::vector<S_WATER_VERTEX> v = Step(tile, 3.0f);
    for (std::uint32_t r = 0; r < 11; ++r) {
        for (std::uint32_t c = 0; c < 11; ++c) {
            const bool skirt = r == 0 || c == 0 || r == 10 || c == 10;
            const S_WATER_VERTEX& p = v[r * 11 + c];
            // Only the outer ring of the 11 x 11 vertices hangs at -10. The seam, row and column
            // 9, belongs to the surface and stays at 0.
            EXPECT_EQ(p.y, skirt ? -10.0f : 0.0f) << r << ", " << c;
            // Maps a vertex to its grid position, with skirts sharing the place of their
            // neighbour: columns 0 and 1 give 0, columns 9 and 10 give 8. The right edge is then
            // at 8 * 100 - 400 = 400.
            const std::uint32_t k = std::clamp(c, 1u, 9u) - 1;
            const std::uint32_t j = std::clamp(r, 1u, 9u) - 1;
            EXPECT_FLOAT_EQ(p.x, static_cast<float>(k) * 100.0f - 400.0f);
            EXPECT_FLOAT_EQ(p.z, static_cast<float>(j) * 75.0f - 300.0f);
            // The sign bit is masked off because the alternating sign can turn a zero slope into
            // -0.
            EXPECT_EQ(p.slopeX & 0x7FFF, 0);
        }
    }
}

TEST_F(ChoppyWaterTileTest, TheOriginWaveVectorCarriesNoAmplitude) {
    // The origin is the patch's mean: its heights and displacements average out to nothing.
    CDX9ChoppyWaterTile* tile = Make(Desc(16, 16, 1));
    ASSERT_NE(tile, nullptr);
    Waves(tile);
    const std::vector<S_WATER_VERTEX> v = Step(tile, 7.0f);
    double height = 0.0, shiftX = 0.0, largest = 0.0;
    for (std::uint32_t j = 0; j < 16; ++j) {
        for (std::uint32_t k = 0; k < 16; ++k) {
            const S_WATER_VERTEX& p = v[(j + 1) * 19 + k + 1];
            height += p.y;
            // Measures the shift from the resting position; the columns are 800 / 16 = 50 apart.
            shiftX += p.x - (static_cast<float>(k) * 50.0f - 400.0f);
            largest = std::max(largest, std::fabs(static_cast<double>(p.y)));
        }
    }
    // The tolerances below scale with the largest height, so it must not be near zero.
    ASSERT_GT(largest, 0.01);
    // Every wave except the origin sums to zero over the 256 grid points, so a mean above rounding
    // error would have to come from the origin.
    EXPECT_NEAR(height / 256.0, 0.0, largest * 1e-4);
    EXPECT_NEAR(shiftX / 256.0, 0.0, largest * 1e-3);
}

TEST_F(ChoppyWaterTileTest, StepsOneRepeatPeriodApartWriteTheSameVertices) {
    CDX9ChoppyWaterTile* tile = Make(Desc(16, 16, 2));
    ASSERT_NE(tile, nullptr);
    Waves(tile);
    // These times, and the same times plus 100, are exact in binary floating point. The wrapped
    // time is then equal to the last bit, which the byte comparison needs.
    for (float t : {0.25f, 3.5f, 61.75f}) {
        const std::vector<S_WATER_VERTEX> first = Step(tile, t);
        const std::vector<S_WATER_VERTEX> later = Step(tile, t + 100.0f);
        const std::vector<S_WATER_VERTEX> other = Step(tile, t + 0.5f);
        EXPECT_EQ(std::memcmp(first.data(), later.data(), first.size() * sizeof(S_WATER_VERTEX)), 0) << t;
        // Half a time unit must change the vertices; otherwise a tile that ignores time would pass
        // the check above.
        EXPECT_NE(std::memcmp(first.data(), other.data(), first.size() * sizeof(S_WATER_VERTEX)), 0) << t;
    }
}

TEST_F(ChoppyWaterTileTest, TheSeamRepeatsTheFirstColumnAndRowOnePatchOnAndTheSkirtsHangBelow) {
    CDX9ChoppyWaterTile* tile = Make(Desc(8, 4, 1));
    ASSERT_NE(tile, nullptr);
    Waves(tile);
    const std::vector<S_WATER_VERTEX> v = Step(tile, 2.0f);
    // 8 columns plus seam and two skirts make 11 vertices a row; 4 rows make 7, with the seam in
    // row 5 and the skirts in rows 0 and 6.
    const std::uint32_t w = 11;
    const auto at = [&](std::uint32_t r, std::uint32_t c) { return v[r * w + c]; };
    // Takes the expected vertex by value, moves it and compares bits, so a seam or skirt vertex
    // must also carry the slopes of its source unchanged.
    const auto expectMoved = [](const S_WATER_VERTEX& got, S_WATER_VERTEX want, float dx, float dy,
                                float dz) {
        want.x += dx;
        want.y += dy;
        want.z += dz;
        EXPECT_TRUE(SameBits(got, want)) << got.x << " " << got.y << " " << got.z;
    };
    for (std::uint32_t r = 1; r <= 5; ++r) {
        SCOPED_TRACE(r);
        // The seam is checked against column 1, and the right skirt then against the seam, so that
        // skirt hangs one patch width away from column 1.
        expectMoved(at(r, 9), at(r, 1), 800.0f, 0.0f, 0.0f);
        expectMoved(at(r, 0), at(r, 1), 0.0f, -10.0f, 0.0f);
        expectMoved(at(r, 10), at(r, 9), 0.0f, -10.0f, 0.0f);
    }
    for (std::uint32_t c = 1; c <= 9; ++c) {
        SCOPED_TRACE(c);
        // Starts at column 1 and ends at 9, so the corner where both seams meet is covered too: it
        // must lie 800 and 600 away from the first grid point.
        expectMoved(at(5, c), at(1, c), 0.0f, 0.0f, 600.0f);
        expectMoved(at(0, c), at(1, c), 0.0f, -10.0f, 0.0f);
        expectMoved(at(6, c), at(5, c), 0.0f, -10.0f, 0.0f);
    }
    // Corners hang once, under the nearest vertex that is not a skirt.
    expectMoved(at(0, 0), at(1, 1), 0.0f, -10.0f, 0.0f);
    expectMoved(at(0, 10), at(1, 9), 0.0f, -10.0f, 0.0f);
    expectMoved(at(6, 0), at(5, 1), 0.0f, -10.0f, 0.0f);
    expectMoved(at(6, 10), at(5, 9), 0.0f, -10.0f, 0.0f);
}

TEST_F(ChoppyWaterTileTest, TheOwnerReadsTheFinishedStepsBox) {
    CDX9ChoppyWaterTile* tile = Make(Desc(16, 16, 4));
    ASSERT_NE(tile, nullptr);
    Waves(tile);
    const std::vector<S_WATER_VERTEX> v = Step(tile, 5.0f);
    float top = -1e30f, bottom = 1e30f, right = -1e30f, far = -1e30f;
    // Heights come from the 16 x 16 grid points alone. The skirts, 10 lower, must not pull the
    // box's minimum down.
    for (std::uint32_t j = 1; j <= 16; ++j) {
        for (std::uint32_t k = 1; k <= 16; ++k) {
            top = std::max(top, v[j * 19 + k].y);
            bottom = std::min(bottom, v[j * 19 + k].y);
        }
    }
    for (const S_WATER_VERTEX& p : v) {
        right = std::max(right, p.x);
        far = std::max(far, p.z);
    }
    // Starting the next step makes the box of the finished one readable, so what is read here
    // describes time 5, not 6.
    tile->BeginStep(6.0f);
    const zuno::S_WATER_BOX& box = tile->GetPublishedBox();
    EXPECT_GT(top, 0.01f);
    EXPECT_EQ(box.maximum.y, top);
    EXPECT_EQ(box.minimum.y, bottom);
    EXPECT_EQ(box.maximum.x, right) << "the seam column widens the box";
    EXPECT_EQ(box.maximum.z, far) << "the seam row widens the box";
}

// ---- strips
// --------------------------------------------------------------------------------------------------

struct S_STRIP_CHECK {
    double area = 0.0;                         // of the non-degenerate triangles, in grid cells
    std::vector<std::uint32_t> usedOnEdge[4];  // grid positions used on column N, row M, column 0, row 0
};

// Walks a range as a triangle strip, where each index forms a triangle with the two after it, and
// gathers the covered area and the vertices used on each edge. Areas are added without sign
// because winding alternates along a strip; an overlap therefore raises the sum and a gap lowers
// it.
S_STRIP_CHECK CheckStrip(const std::uint16_t* indices, const S_WATER_INDEX_RANGE& range, std::uint32_t n,
                         std::uint32_t m) {
    S_STRIP_CHECK check;
    const auto grid = [&](std::uint32_t index, std::uint32_t* row, std::uint32_t* column) {
        *row = std::clamp(index / (n + 3), 1u, m + 1) - 1;
        *column = std::clamp(index % (n + 3), 1u, n + 1) - 1;
    };
    // Written as i + 2 < count because count - 2 would wrap around for an unsigned count below 2.
    for (std::uint32_t i = 0; i + 2 < range.indexCount; ++i) {
        std::uint32_t r[3], c[3];
        for (int v = 0; v < 3; ++v) {
            const std::uint32_t index = indices[range.firstIndex + i + v];
            EXPECT_LT(index, (n + 3) * (m + 3));
            grid(index, &r[v], &c[v]);
        }
        // Twice the signed area. The conversion to double comes before the subtraction, since
        // unsigned differences would wrap.
        const double cross = (static_cast<double>(c[1]) - c[0]) * (static_cast<double>(r[2]) - r[0]) -
                             (static_cast<double>(c[2]) - c[0]) * (static_cast<double>(r[1]) - r[0]);
        check.area += std::fabs(cross) / 2.0;
        // Skirt vertices fold onto the edge they hang from, so skirt triangles have no area here,
        // and neither do the repeated indices that join strips. Neither kind may count as an edge
        // user.
        if (cross == 0.0) continue;
        for (int v = 0; v < 3; ++v) {
            if (c[v] == n) check.usedOnEdge[0].push_back(r[v]);
            if (r[v] == m) check.usedOnEdge[1].push_back(c[v]);
            if (c[v] == 0) check.usedOnEdge[2].push_back(r[v]);
            if (r[v] == 0) check.usedOnEdge[3].push_back(c[v]);
        }
    }
    // Neighbouring triangles share vertices, so duplicates are removed before the lists are
    // compared with the expected steps.
    for (auto& used : check.usedOnEdge) {
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
    }
    return check;
}

// Lists the positions from 0 to last, both included, that a level uses on an edge: Steps(8, 4)
// gives 0, 4, 8.
std::vector<std::uint32_t> Steps(std::uint32_t last, std::uint32_t step) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i <= last; i += step) out.push_back(i);
    return out;
}

TEST_F(ChoppyWaterTileTest, EveryLodCombinationCoversThePatchOnceAndMeetsItsNeighboursVertices) {
    for (const auto& [n, m] : {std::pair{16u, 16u}, std::pair{8u, 16u}, std::pair{4u, 4u}}) {
        // Four levels with a permitted difference of 3 leave no combination out, so all 64 have a
        // strip.
        const S_CHOPPY_WATER_TILE_DESC d = Desc(n, m, 1, 4, 3);
        CDX9ChoppyWaterTile* tile = Make(d);
        ASSERT_NE(tile, nullptr);
        const auto* indices16 = reinterpret_cast<const std::uint16_t*>(indices.back().data());
        std::uint32_t total = 0;
        for (std::uint32_t a = 0; a < 4; ++a) {
            for (std::uint32_t b = 0; b < 4; ++b) {
                for (std::uint32_t c = 0; c < 4; ++c) {
                    SCOPED_TRACE(testing::Message()
                                 << n << "x" << m << " (" << a << ", " << b << ", " << c << ")");
                    const S_WATER_INDEX_RANGE& range = tile->GetIndexRange(a, b, c);
                    // The ranges follow each other without gaps in the order of a, b, c, with c
                    // changing fastest.
                    EXPECT_EQ(range.firstIndex, total);
                    total += range.indexCount;
                    const S_STRIP_CHECK check = CheckStrip(indices16, range, n, m);
                    EXPECT_DOUBLE_EQ(check.area, static_cast<double>(n) * m);
                    // Level 3 would step by 8, but no step may exceed the shorter side: on the 4 x
                    // 4 grid it is held at 4.
                    const auto step = [&](std::uint32_t level) {
                        return std::min(1u << level, std::min(n, m));
                    };
                    EXPECT_EQ(check.usedOnEdge[0], Steps(m, step(b)))
                        << "column N at the +x neighbour's step";
                    EXPECT_EQ(check.usedOnEdge[1], Steps(n, step(c))) << "row M at the +z neighbour's step";
                    // Columns and rows at 0 keep the tile's own step a. Each shared edge is
                    // adapted from one side only, by the tile that sees the other as its +x or +z
                    // neighbour.
                    EXPECT_EQ(check.usedOnEdge[2], Steps(m, step(a)));
                    EXPECT_EQ(check.usedOnEdge[3], Steps(n, step(a)));
                }
            }
        }
        EXPECT_EQ(total, d.totalIndexCount);
    }
}

TEST_F(ChoppyWaterTileTest, OneLevelHasOneRangeAndLevelsTooFarApartHaveNone) {
    const S_CHOPPY_WATER_TILE_DESC single = Desc(4, 4, 1, 1, 1);
    CDX9ChoppyWaterTile* tile = Make(single);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->GetIndexRange(0, 0, 0).firstIndex, 0u);
    EXPECT_EQ(tile->GetIndexRange(0, 0, 0).indexCount, single.totalIndexCount);
    EXPECT_GT(single.totalIndexCount, 0u);

    CDX9ChoppyWaterTile* four = Make(Desc(16, 16, 1, 4, 1));
    ASSERT_NE(four, nullptr);
    // Levels 0 and 2 differ by 2 while 1 is allowed, so the lookup gives an empty range at 0 and a
    // caller draws nothing.
    EXPECT_EQ(four->GetIndexRange(0, 2, 0).firstIndex, 0u);
    EXPECT_EQ(four->GetIndexRange(0, 2, 0).indexCount, 0u);
    EXPECT_EQ(four->GetIndexRange(3, 3, 1).indexCount, 0u);
    EXPECT_GT(four->GetIndexRange(0, 1, 0).indexCount, 0u);
}

TEST_F(ChoppyWaterTileTest, LargeGridsUseWideIndices) {
    // 515 x 131 vertices pass 65,535; the last one used is the bottom skirt's, next to the unused corner.
    const S_CHOPPY_WATER_TILE_DESC d = Desc(512, 128, 1);
    CDX9ChoppyWaterTile* tile = Make(d);
    ASSERT_NE(tile, nullptr);
    const auto* wide = reinterpret_cast<const std::uint32_t*>(indices.back().data());
    const std::uint32_t last = *std::max_element(wide, wide + d.totalIndexCount);
    // Row 130, column 513 is vertex 67,463; the corner after it, 67,464, is the last of the grid.
    EXPECT_EQ(last, 130u * 515u + 513u);
}

// ---- creation and shutdown
// -------------------------------------------------------------------------------------

TEST_F(ChoppyWaterTileTest, GridsTheTransformsCannotSplitOrAShortIndexBufferAreRefused) {
    S_CHOPPY_WATER_TILE_DESC d = Desc(16, 16, 1);
    // Eight copies of a description that is valid as it stands, each then spoiled in one field, so
    // a refusal can be traced to that field.
    std::vector<S_CHOPPY_WATER_TILE_DESC> bad(8, d);
    bad[0].columns = 12;
    bad[1].rows = 1;
    bad[2].workerCount = 0;
    bad[3].workerCount = 32;
    bad[4].lodCount = 0;
    bad[5].totalIndexCount = d.totalIndexCount - 1;
    // One index too few must already be refused, as the strips would not fit the buffer.
    bad[6].sizeX = 0.0f;
    bad[7].repeatPeriod = -1.0f;
    for (const S_CHOPPY_WATER_TILE_DESC& each : bad) EXPECT_EQ(Make(each), nullptr);
    EXPECT_EQ(win32::CountThreadObjectsForTest(), threadsBefore);
}

TEST_F(ChoppyWaterTileTest, AWorkerThatCannotStartFailsTheTileAndTheOthersAreJoined) {
    // The engine heap, where threads and the lock are made, is filled so that the lock and one worker fit
    // and the second worker does not; the tile's block comes from its own heap.
    const zuno::S_ALLOCATION_INFO info = {1, 0};
    // The heap is filled with large blocks first and then with 16-byte ones, so that the small
    // gaps left over are used up as well.
    std::vector<void*> large;
    std::vector<void*> small;
    while (void* block = Heap()->Allocate(4096, &info)) large.push_back(block);
    while (void* block = Heap()->Allocate(16, &info)) small.push_back(block);
    ASSERT_FALSE(large.empty());
    // One large block turned into a run of small neighbours, then two holes punched into the run: two
    // neighbours for the lock, then five for one worker's thread object.
    Heap()->Free(large.back());
    large.pop_back();
    std::vector<void*> run;
    while (void* block = Heap()->Allocate(16, &info)) run.push_back(block);
    // The holes reach up to index 34, so a shorter run would be indexed past its end.
    ASSERT_GE(run.size(), 40u);
    // Blocks 12 to 29 stay allocated and keep the two holes from joining into one that a second
    // worker could use.
    for (std::size_t i : {10u, 11u, 30u, 31u, 32u, 33u, 34u}) {
        Heap()->Free(run[i]);
        // Marks the block as already freed, so the cleanup loop does not free it twice.
        run[i] = nullptr;
    }
    S_CHOPPY_WATER_TILE_DESC d = Desc(8, 8, 2);
    std::vector<std::uint8_t> indexBuffer(d.totalIndexCount * 2);
    EXPECT_EQ(CDX9ChoppyWaterTile::Create(&tileHeap, indexBuffer.data(), d), nullptr);
    // The failed creation must have given the tile's own block back, and the count below shows
    // that the worker which did start is gone.
    EXPECT_EQ(tileHeap.BytesInUse(), 0);
    EXPECT_EQ(win32::CountThreadObjectsForTest(), threadsBefore);
    for (void* block : run) {
        if (block != nullptr) Heap()->Free(block);
    }
    for (void* block : large) Heap()->Free(block);
    for (void* block : small) Heap()->Free(block);
    // With room again the same tile is made.
    CDX9ChoppyWaterTile* tile = CDX9ChoppyWaterTile::Create(&tileHeap, indexBuffer.data(), d);
    ASSERT_NE(tile, nullptr);
    // This tile was made without Make and is not in the tiles list, so it is released by hand and
    // TearDown does not touch it.
    tile->Release();
    EXPECT_EQ(tileHeap.BytesInUse(), 0);
}

TEST_F(ChoppyWaterTileTest, ReleasingTheTileMidStepJoinsItsWorkers) {
    CDX9ChoppyWaterTile* tile = Make(Desc(64, 64, 4));
    ASSERT_NE(tile, nullptr);
    Waves(tile);
    // Not waited for, so the release below can meet workers that are still busy with the 64 x 64
    // grid.
    tile->BeginStep(1.0f);
    // Takes the tile off the list, or TearDown would release it a second time.
    tiles.clear();
    tile->Release();
    EXPECT_EQ(win32::CountThreadObjectsForTest(), threadsBefore);
}

}  // namespace
