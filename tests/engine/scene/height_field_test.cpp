/*
 * Checks height fields from the written image to the loaded queries. A test describes a grid, the
 * content writer turns it into bytes, the loader reads them through a stream, and the heights and
 * normals it answers are compared with values worked out separately. Expected heights go through
 * the same quantisation as the stored ones, so the tolerance has to cover only float rounding. The
 * first fixture keeps the loaded fields and releases them before its heap is checked for
 * leftovers, which also catches memory kept by a refused image. The second runs the loader on the
 * engine's own heap.
 */
#include "engine/scene/height_field.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/input_stream.h"
#include "engine/scene/height_field_format.h"
#include "tests/engine/scene/loader_heap_fixture.h"
#include "tests/support/engine_fixture.h"
#include "tools/content/height_field_writer.h"

namespace {

constexpr float kCell = 100.0f;
// The test heights run from 0 to 300, well inside kMin to kMax, so none of them sits at an end of
// the quantised range.
constexpr float kMin = -50.0f;
constexpr float kMax = 950.0f;
constexpr float kTolerance = 2e-3f;

// A grid of cellsX x cellsZ cells with the given vertex heights (row by row along x) and cell flags.
content::SHeightFieldImage Grid(std::uint16_t cellsX, std::uint16_t cellsZ, const std::vector<float>& heights,
                                const std::vector<std::uint8_t>& flags = {}) {
    content::SHeightFieldImage image;
    image.cellsX = cellsX;
    image.cellsZ = cellsZ;
    image.cellSize = kCell;
    image.minHeight = kMin;
    image.maxHeight = kMax;
    // Vertices outnumber cells by one each way, so a 2 x 2 grid takes 9 heights and 9 flags.
    // Without flags the cells are cut as with flag 0. Tests that care only about the header or the
    // size pass no heights.
    for (const float height : heights) image.heights.push_back(content::QuantiseHeight(height, kMin, kMax));
    image.flags = flags;
    return image;
}

class HeightFieldTest : public CLoaderHeapFixture {
protected:
    // The fields must be released first: the base class then expects the heap to hold nothing.
    void TearDown() override {
        for (zuno::CHeightField* field : loaded) field->Release();
        CLoaderHeapFixture::TearDown();
    }

    // The stream dies on return, and in Load the bytes do too, yet the field is queried later, so
    // it must own its samples. Only non-null results are recorded, which lets the same method
    // serve images that should be refused.
    zuno::CHeightField* Read(const std::vector<std::uint8_t>& bytes, zuno::IMemoryAllocator* allocator) {
        zuno::CByteArrayInputStream stream;
        stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        zuno::CHeightField* field = zuno::LoadHeightField(&stream, allocator);
        if (field != nullptr) loaded.push_back(field);
        return field;
    }
    zuno::CHeightField* Load(const content::SHeightFieldImage& image) {
        zuno::CHeightField* field = Read(content::WriteHeightField(image), &heap);
        // A fatal ASSERT cannot stand in a function that returns a value, so callers assert on the
        // pointer before using it.
        EXPECT_NE(field, nullptr);
        return field;
    }

    // The stored height of a vertex, as the image quantised it.
    static float Quantised(float height) {
        // Turns the step number back into a height, so tests compare with what the file holds and
        // not with the unrounded input.
        return static_cast<float>(content::QuantiseHeight(height, kMin, kMax)) *
                   ((kMax - kMin) * zuno::kHeightFieldQuantumScale) +
               kMin;
    }

    std::vector<zuno::CHeightField*> loaded;
};

// Rows run along x: 0, 40, 90 at z = 0, then 10, 120, 60, then 30, 70, 200. The uneven values make
// a swapped axis or a wrong neighbour show up.
const std::vector<float> kSloped2x2 = {0, 40, 90, 10, 120, 60, 30, 70, 200};

TEST_F(HeightFieldTest, EveryVertexAnswersItsOwnHeightWithEitherDiagonal) {
    for (const std::uint8_t flag : {0, 1}) {
        SCOPED_TRACE(flag);
        const zuno::CHeightField* field = Load(Grid(2, 2, kSloped2x2, std::vector<std::uint8_t>(9, flag)));
        ASSERT_NE(field, nullptr);
        for (int z = 0; z <= 2; ++z) {
            for (int x = 0; x <= 2; ++x) {
                // Three vertices make a row, so (2, 1) is index 5 with height 60. Points with x or
                // z at 2 lie on the far border, where no further cell begins.
                const float expected = Quantised(kSloped2x2[z * 3 + x]);
                EXPECT_NEAR(field->GetHeight(x * kCell, z * kCell), expected, kTolerance) << x << "," << z;
                float normal[4];
                EXPECT_NEAR(field->GetHeightAndNormal(x * kCell, z * kCell, normal), expected, kTolerance);
            }
        }
    }
}

TEST_F(HeightFieldTest, BothTrianglesAgreeOnTheDiagonalAndLeanTheirOwnWaysOffIt) {
    // One cell: flag 0 cuts from (1, 0) to (0, 1), flag 1 from (0, 0) to (1, 1).
    const std::vector<float> corners = {0, 100, 300, 0};
    struct SCase {
        std::uint8_t flag;
        float startX, startZ, endX, endZ;  // the diagonal's ends, in cells
    };
    for (const SCase& c : {SCase{0, 1, 0, 0, 1}, SCase{1, 0, 0, 1, 1}}) {
        SCOPED_TRACE(c.flag);
        const zuno::CHeightField* field = Load(Grid(1, 1, corners, {c.flag, 0, 0, 0}));
        ASSERT_NE(field, nullptr);
        const float start = Quantised(corners[static_cast<int>(c.startZ) * 2 + static_cast<int>(c.startX)]);
        const float end = Quantised(corners[static_cast<int>(c.endZ) * 2 + static_cast<int>(c.endX)]);
        for (const float t : {0.25f, 0.5f, 0.75f}) {
            const float x = (c.startX + (c.endX - c.startX) * t) * kCell;
            const float z = (c.startZ + (c.endZ - c.startZ) * t) * kCell;
            EXPECT_NEAR(field->GetHeight(x, z), start + (end - start) * t, kTolerance) << t;
        }
    }
    // Off the flag-0 diagonal each triangle is its own plane: the centre of T0 (0, 0)-(1, 0)-(0, 1) holds
    // their mean, and that of T1 the mean of (1, 1), (0, 1), (1, 0).
    const zuno::CHeightField* field = Load(Grid(1, 1, corners));
    ASSERT_NE(field, nullptr);
    EXPECT_NEAR(field->GetHeight(kCell / 3, kCell / 3), (Quantised(0) + Quantised(100) + Quantised(300)) / 3,
                kTolerance);
    // T1's corners hold 0, 300 and 100, the same three heights as T0's, so both centres come to
    // about 133.3.
    EXPECT_NEAR(field->GetHeight(2 * kCell / 3, 2 * kCell / 3),
                (Quantised(0) + Quantised(100) + Quantised(300)) / 3, kTolerance);
}

TEST_F(HeightFieldTest, TheGridBordersContinueAsThePartsOfTheirOutermostCells) {
    const zuno::CHeightField* field = Load(Grid(2, 2, kSloped2x2));
    ASSERT_NE(field, nullptr);
    // On the far border the point is in the last column at its far edge.
    EXPECT_NEAR(field->GetHeight(2 * kCell, 50), (Quantised(90) + Quantised(60)) / 2, kTolerance);
    // Beyond it the last cell repeats every cell size.
    EXPECT_NEAR(field->GetHeight(2 * kCell + 30, 140), field->GetHeight(kCell + 30, 140), kTolerance);
    // The distance does not matter: x = 530 is answered like x = 130, just as x = 230 was.
    EXPECT_NEAR(field->GetHeight(5 * kCell + 30, 140), field->GetHeight(kCell + 30, 140), kTolerance);
    // Left of the grid, column 0's triangle T0 (0, 0)-(1, 0)-(0, 1) goes on at a negative u.
    const float h00 = Quantised(0);
    const float h10 = Quantised(40);
    const float h01 = Quantised(10);
    // Here u = -0.25 and v = 0.1, so before quantising the height is 0 - 0.25 * 40 + 0.1 * 10 =
    // -9.
    EXPECT_NEAR(field->GetHeight(-25, 10), h00 - 0.25f * (h10 - h00) + 0.1f * (h01 - h00), kTolerance);
    // The repeat keeps the sign of x: -125 comes back to -25, not to the 75 that rounding down
    // would give.
    EXPECT_NEAR(field->GetHeight(-125, 10), field->GetHeight(-25, 10), kTolerance);
}

TEST_F(HeightFieldTest, BothQueriesAnswerTheSameHeightInsideOnAndBeyondTheBorders) {
    for (const std::uint8_t flag : {0, 1}) {
        const zuno::CHeightField* field = Load(Grid(2, 2, kSloped2x2, {flag, 1, 0, 0, flag, 1, 0, 0, 0}));
        ASSERT_NE(field, nullptr);
        for (float z = -130.0f; z <= 330.0f; z += 12.5f) {
            for (float x = -130.0f; x <= 330.0f; x += 12.5f) {
                float normal[4];
                // The comparison is exact, so both queries must pick the same cell and triangle
                // and round alike; a change to the arithmetic of one has to be made in the other.
                // The sweep reaches more than a cell beyond the grid on each side.
                EXPECT_EQ(field->GetHeightAndNormal(x, z, normal), field->GetHeight(x, z)) << x << "," << z;
            }
        }
    }
}

TEST_F(HeightFieldTest, AFlatGridIsLevelEverywhere) {
    const zuno::CHeightField* field =
        Load(Grid(2, 2, std::vector<float>(9, 300), {1, 0, 0, 0, 1, 0, 0, 0, 0}));
    ASSERT_NE(field, nullptr);
    for (const auto& [x, z] : std::vector<std::pair<float, float>>{
             {0, 0}, {1, 1}, {50, 50}, {99, 2}, {100, 150}, {199, 199}, {200, 200}, {-40, 250}, {310, -20}}) {
        // Filled with 9 so that a component the query leaves unwritten fails, the fourth one
        // included.
        float normal[4] = {9, 9, 9, 9};
        EXPECT_NEAR(field->GetHeightAndNormal(x, z, normal), Quantised(300), kTolerance);
        EXPECT_NEAR(field->GetHeight(x, z), Quantised(300), kTolerance);
        EXPECT_NEAR(normal[0], 0.0f, 1e-6f);
        EXPECT_NEAR(normal[1], 1.0f, 1e-6f);
        EXPECT_NEAR(normal[2], 0.0f, 1e-6f);
        EXPECT_EQ(normal[3], 0.0f);
    }
}

// A 3 x 3 grid whose column x = 1 stands 100 above the rest: a ridge along z.
const std::vector<float> kRidge = {0, 100, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0};

TEST_F(HeightFieldTest, NearAVertexTheNormalIsTheVertexNormalFromEveryCellAroundIt) {
    std::vector<float> bump(16, 0);
    // Vertex (1, 1) gets 80, with neighbours of 0 and 30 along x and of 0 and 140 along z.
    bump[1 * 4 + 1] = 80;
    bump[1 * 4 + 2] = 30;
    bump[2 * 4 + 1] = 140;
    for (const std::uint8_t flag : {0, 1}) {
        SCOPED_TRACE(flag);
        const zuno::CHeightField* field = Load(Grid(3, 3, bump, std::vector<std::uint8_t>(16, flag)));
        ASSERT_NE(field, nullptr);
        float reference[4];
        field->GetHeightAndNormal(kCell, kCell, reference);
        // The offsets fall one into each of the four cells that share the vertex, so all of them
        // must arrive at the same normal.
        for (const auto& [dx, dz] :
             std::vector<std::pair<float, float>>{{2, 3}, {-2, 3}, {3, -2}, {-4, -1}}) {
            float normal[4];
            field->GetHeightAndNormal(kCell + dx, kCell + dz, normal);
            for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(normal[i], reference[i]) << dx << "," << dz;
        }
        // The vertex normal's tangents average the neighbouring slopes: along x the vertex rises 80 from
        // (0, 1) and falls 50 to (2, 1), a peak, so the x tangent is level; along z it rises 80, then 60.
        const double up = 80.0 / std::hypot(100.0, 80.0);
        const double down = 60.0 / std::hypot(100.0, 60.0);
        // Each slope is made a unit tangent before the two are added, so the steeper one does not
        // weigh more for its length. The sums are about 1.638 along z and 1.139 upwards, which
        // gives a normal near (0, 0.821, -0.571).
        const double zx = 100.0 / std::hypot(100.0, 80.0) + 100.0 / std::hypot(100.0, 60.0);
        const double length = std::hypot(zx, up + down);
        // (z tangent) x (1, 0, 0) = (0, tz.z, -tz.y)
        EXPECT_NEAR(reference[0], 0.0f, 1e-5f);
        EXPECT_NEAR(reference[1], zx / length, 1e-4f);
        EXPECT_NEAR(reference[2], -(up + down) / length, 1e-4f);
    }
}

TEST_F(HeightFieldTest, EdgeNormalsStandUpOnARidgeAndAverageTheFacesOfASlope) {
    const zuno::CHeightField* ridge = Load(Grid(3, 3, kRidge));
    ASSERT_NE(ridge, nullptr);
    struct SCase {
        float x, z;
        float nx, ny, nz;
    };
    // A ridge face drops 100 over a cell of 100, so its unit normal is (s, s, 0) on the right and
    // (-s, s, 0) on the left. Their sum points straight up, which is the (0, 1, 0) expected close
    // to the crest.
    const float s = 1.0f / std::sqrt(2.0f);
    for (const SCase& c : {
             // Just right of the ridge (cell (1, 1), leg along z through A of T0): the two faces lean apart.
             SCase{102, 150, 0, 1, 0},
             // Just left of it (cell (0, 1), T1's +x leg): the same.
             SCase{98, 150, 0, 1, 0},
             // On cell (1, 1)'s face, away from every edge: the slope falling towards +x.
             SCase{130, 130, s, s, 0},
         }) {
        float normal[4];
        ridge->GetHeightAndNormal(c.x, c.z, normal);
        EXPECT_NEAR(normal[0], c.nx, 1e-4f) << c.x << "," << c.z;
        EXPECT_NEAR(normal[1], c.ny, 1e-4f) << c.x << "," << c.z;
        EXPECT_NEAR(normal[2], c.nz, 1e-4f) << c.x << "," << c.z;
    }
    // An even slope: along every edge both faces lean the same way, and their mean is the face normal.
    std::vector<float> slope;
    for (int z = 0; z <= 3; ++z)
        for (int x = 0; x <= 3; ++x) slope.push_back(50.0f * x + 20.0f * z);
    for (const std::uint8_t flag : {0, 1}) {
        const zuno::CHeightField* field = Load(Grid(3, 3, slope, std::vector<std::uint8_t>(16, flag)));
        ASSERT_NE(field, nullptr);
        // The heights rise 0.5 per unit along x and 0.2 along z, so the normal runs along (-0.5,
        // 1, -0.2), whose length is sqrt(1.29).
        const double length = std::sqrt(0.25 + 0.04 + 1.0);
        // The first four points lie 2 units inside each side of the middle cell; the last three
        // lie at its centre, on or close to either diagonal.
        for (const auto& [x, z] : std::vector<std::pair<float, float>>{
                 {150, 102}, {102, 150}, {150, 198}, {198, 150}, {149, 151}, {151, 149}, {150, 150}}) {
            float normal[4];
            field->GetHeightAndNormal(x, z, normal);
            EXPECT_NEAR(normal[0], -0.5 / length, 1e-4f) << x << "," << z;
            EXPECT_NEAR(normal[1], 1.0 / length, 1e-4f) << x << "," << z;
            EXPECT_NEAR(normal[2], -0.2 / length, 1e-4f) << x << "," << z;
        }
    }
}

TEST_F(HeightFieldTest, DamagedImagesAreRefusedWithNothingKept) {
    using L = zuno::SHeightFieldLayout;
    const std::vector<std::uint8_t> good = content::WriteHeightField(Grid(2, 2, kSloped2x2));
    // The unchanged image must load first; otherwise the refusals below could come from something
    // other than the damage.
    ASSERT_NE(Read(good, &heap), nullptr);
    auto patched = [&](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> bytes = good;
        PutU32(bytes, at, value);
        return bytes;
    };
    // Built by the writer instead of patched, so the rest of the header comes from the same counts
    // and the bad count or cell size is what gets refused.
    auto cells = [&](std::uint16_t x, std::uint16_t z, float size) {
        content::SHeightFieldImage image = Grid(x, z, {});
        image.cellSize = size;
        return content::WriteHeightField(image);
    };
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::uint8_t> large(good.begin(), good.begin() + L::kHeaderBytes);
    // Both 16-bit cell counts share this word. The image size is set to match them, so the header
    // agrees with itself, yet 4001 * 4001 samples of four bytes are about 64 MB, far more than the
    // fixture's 1 MiB heap and with no data behind them.
    PutU32(large, L::kCellsX, 4000u | (4000u << 16));
    PutU32(large, L::kImageSize, static_cast<std::uint32_t>(zuno::HeightFieldImageSize(4000, 4000)));
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"magic", patched(L::kMagic, 0x4E505649)},
        {"version 0101", patched(L::kVersion, 0x31303130)},
        {"size one sample short", patched(L::kImageSize, static_cast<std::uint32_t>(good.size() - 4))},
        {"size one sample long", patched(L::kImageSize, static_cast<std::uint32_t>(good.size() + 4))},
        {"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 31)},
        {"short samples", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"no cells along x", cells(0, 2, kCell)},
        {"no cells along z", cells(2, 0, kCell)},
        {"cell size 0", cells(1, 1, 0.0f)},
        {"negative cell size", cells(1, 1, -kCell)},
        {"infinite cell size", cells(1, 1, inf)},
        {"cell size NaN", cells(1, 1, std::numeric_limits<float>::quiet_NaN())},
        {"a large grid, nothing behind the header", large},
    };
    for (const auto& c : cases) EXPECT_EQ(Read(c.bytes, &heap), nullptr) << c.name;
}

TEST_F(HeightFieldTest, AFailedAllocationAnswersNull) {
    std::vector<std::uint8_t> small(4096);
    zuno::CMemoryAllocator tiny;
    tiny.Setup(small.data(), static_cast<std::int64_t>(small.size()), 4);
    // 40 x 40 cells have 41 * 41 = 1681 vertices; at four bytes a sample that is 6724 bytes, which
    // cannot fit into the 4096 given. Whatever was taken before the failure must be handed back,
    // hence the check for 0 bytes in use.
    const std::vector<std::uint8_t> bytes = content::WriteHeightField(Grid(40, 40, {}));
    EXPECT_EQ(Read(bytes, &tiny), nullptr);
    EXPECT_EQ(tiny.BytesInUse(), 0);
}

class HeightFieldHookTest : public CEngineFixture {};

TEST_F(HeightFieldHookTest, TheLoaderTakesTheSystemsAllocatorForNoneAndTheHookStartsUnset) {
    // Checked before the first load, so the value seen is the one the hook starts with.
    EXPECT_EQ(HeightFieldLoaderHook, nullptr);
    const std::vector<std::uint8_t> bytes = content::WriteHeightField(Grid(2, 2, kSloped2x2));
    zuno::CByteArrayInputStream stream;
    stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // Measured as a difference, so fields the engine may already hold under this tag do not
    // disturb the result.
    const std::int32_t before = Heap()->BytesInUseByTag(zuno::CHeightField::kAllocationTag);
    zuno::CHeightField* field = zuno::LoadHeightField(&stream, nullptr);
    ASSERT_NE(field, nullptr);
    // A lower bound, leaving room for allocator overhead: the object and a whole copy of the image
    // must both be charged to the tag, on the engine's heap since no allocator was passed.
    EXPECT_GE(Heap()->BytesInUseByTag(zuno::CHeightField::kAllocationTag) - before,
              static_cast<std::int32_t>(sizeof(zuno::CHeightField) + bytes.size()));
    // The caller holds the only reference, so the single Release below must free everything and
    // bring the tag back to its earlier count.
    EXPECT_EQ(field->GetRefCount(), 1);
    EXPECT_FLOAT_EQ(field->GetExtentX(), 2 * kCell);
    EXPECT_FLOAT_EQ(field->GetHeightRange(), kMax - kMin);
    EXPECT_EQ(field->GetHeader().imageSize, bytes.size());
    field->Release();
    EXPECT_EQ(Heap()->BytesInUseByTag(zuno::CHeightField::kAllocationTag), before);
}

}  // namespace
