/*
 * Writes small shape libraries to bytes, loads them through the library's Create and checks the
 * lists that come back. The damage cases patch single fields of a valid file at offsets worked out
 * from its layer table, and each must be refused. All loads draw on one allocator that can fail on
 * demand, and after each test it must have no bytes in use, so a test has to release every library
 * it gets.
 */
#include "game/stage/stage_shape_library.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "math/byte_reader.h"
#include "game/stage/stage_object_lists_format.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/stage_shape_library_writer.h"

namespace {

using L = SStageShapeLibraryLayout;

// The first number is the shape's kind, which ends up in the list header; the two corners follow
// as x, y, z.
const content::SStageShapeBox kTop{4, {-5, 1, -6}, {5, 20, 7}};
const content::SStageShapeBox kSlope{2, {0, 0, 0}, {10, 5, 10}};

// Layer 0: a bare single shape, a headered pair and an empty list; layer 1: one headered slope.
content::SStageShapeLibraryFile SampleLibrary() {
    content::SStageShapeLibraryFile file;
    file.layers[0] = {{{kTop}, true}, {{kSlope, kTop}, false}, {}};
    file.layers[1] = {{{kSlope}, false}};
    return file;
}

// Overwrites four bytes in place in the machine's byte order. It does not grow the vector, so the
// offset must leave room for all four.
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof(value));
}

class StageShapeLibraryTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(heap.BytesInUse(), 0); }

    CStageShapeLibrary* Load(const std::vector<std::uint8_t>& data) {
        return CStageShapeLibrary::Create(data.data(), static_cast<std::uint32_t>(data.size()), &heap);
    }

    CFailingAllocator heap{1 << 16};
};

TEST_F(StageShapeLibraryTest, ListsKeepTheirHeadersAndMirroredShapes) {
    const std::vector<std::uint8_t> data = content::WriteStageShapeLibrary(SampleLibrary());
    CStageShapeLibrary* library = Load(data);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->counts[0], 3);
    EXPECT_EQ(library->counts[1], 1);

    const StageShapeList* bare = library->GetList(0, 0);
    ASSERT_NE(bare, nullptr);
    // Compared by address: a bare shape has no header of its own in the file, so its list points
    // at the shared constant. The empty list below does the same with another one.
    EXPECT_EQ(bare->header, CStageShapeLibrary::kSingleHeader);
    EXPECT_EQ(bare->header[1], L::kFlatTop);
    // (y0, z0, y1, z1) = (1, -6, 20, 7) comes back as (-20, -7, -1, 6); x stays.
    const StageShape& top = bare->shapes[0];
    EXPECT_EQ(top.x0, -5.0f);
    EXPECT_EQ(top.x1, 5.0f);
    EXPECT_EQ(top.y0, -20.0f);
    EXPECT_EQ(top.z0, -7.0f);
    EXPECT_EQ(top.y1, -1.0f);
    EXPECT_EQ(top.z1, 6.0f);

    const StageShapeList* pair = library->GetList(0, 1);
    ASSERT_EQ(pair->header[0], 2);
    EXPECT_EQ(pair->header[1], 2);
    EXPECT_EQ(pair->header[2], 4);
    // The slope's y range 0 to 5 turns into -5 to 0, so the old upper bound becomes the new lower
    // one. The top's z range -6 to 7 turns into -7 to 6 in the same way.
    EXPECT_EQ(pair->shapes[0].y0, -5.0f);
    EXPECT_EQ(pair->shapes[1].z1, 6.0f);

    const StageShapeList* empty = library->GetList(0, 2);
    EXPECT_EQ(empty->header, CStageShapeLibrary::kEmptyHeader);
    EXPECT_EQ(empty->header[0], 0);
    EXPECT_EQ(empty->shapes, nullptr);

    EXPECT_EQ(library->GetList(1, 0)->shapes[0].x1, 10.0f);
    // The file is read, not changed: a second load mirrors the same boxes again.
    CStageShapeLibrary* again = Load(data);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetList(0, 0)->shapes[0].y0, -20.0f);
    again->Release();
    library->Release();
}

TEST_F(StageShapeLibraryTest, ShapeIdsPastTheCountNameListZeroAndTheNoListIdNone) {
    CStageShapeLibrary* library = Load(content::WriteStageShapeLibrary(SampleLibrary()));
    ASSERT_NE(library, nullptr);
    // Layer 0 has lists 0 to 2, so 3 is the first id past the end. It falls back to list 0 instead
    // of failing, and only the no-list id gives null within a filled layer.
    EXPECT_EQ(library->GetList(0, 3), library->GetList(0, 0));
    EXPECT_EQ(library->GetList(1, 500), library->GetList(1, 0));
    EXPECT_EQ(library->GetList(0, CStageShapeLibrary::kNoList), nullptr);
    EXPECT_EQ(library->GetList(2, 0), nullptr);
    // Takes the lists away but leaves the object alive, so lookups give null and the library still
    // needs its Release.
    FreeShapeLibrary(library);
    EXPECT_EQ(library->GetList(0, 0), nullptr);
    library->Release();
}

// Missing data is not an error: the result is a real library that answers null and has to be
// released like any other.
TEST_F(StageShapeLibraryTest, AnAbsentEntryGivesALibraryWithoutLists) {
    CStageShapeLibrary* library = CStageShapeLibrary::Create(nullptr, 0, &heap);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->GetList(0, 0), nullptr);
    library->Release();
}

TEST_F(StageShapeLibraryTest, DamagedLibrariesAreRefused) {
    const std::vector<std::uint8_t> good = content::WriteStageShapeLibrary(SampleLibrary());
    // The word at +4 is the offset of layer 0, and the one at +8, which a case below damages, is
    // that of layer 1.
    zuno::CByteReader table(good.data() + 4, 4);
    const std::size_t layer0 = table.ReadU32();
    // Layer 0 has three lists: its sizes at +4, +8, +12, its lists from +16.
    const std::size_t lists = layer0 + L::ListsStart(3);
    // The headered pair starts 32 bytes into the lists: its shape count is at +32 and the two
    // kinds at +33 and +34. Its size is the word at layer0 + 8, and that of the empty third list
    // is at layer0 + 12. A kind byte of 0xFF reads as -1 when signed.
    const struct {
        const char* what;
        void (*damage)(std::vector<std::uint8_t>&, std::size_t layer0, std::size_t lists);
    } cases[] = {
        {"a list count past the sizes", [](auto& b, auto l0, auto) { PutU32(b, l0, 0x10000000); }},
        {"a list count above 0xFFFF", [](auto& b, auto l0, auto) { PutU32(b, l0, 0x10000); }},
        {"a list size past the data", [](auto& b, auto l0, auto) { PutU32(b, l0 + 12, 0x7FFFFFF0); }},
        {"a header with more shapes than its list", [](auto& b, auto, auto at) { b[at + 32] = 3; }},
        {"a header with more than 15 shapes", [](auto& b, auto, auto at) { b[at + 32] = 16; }},
        {"a list too short for a header", [](auto& b, auto l0, auto) { PutU32(b, l0 + 8, 8); }},
        {"a layer offset past the block", [](auto& b, auto, auto) { PutU32(b, 8, 0x7FFFFFFF); }},
        {"a shape kind past the flat top", [](auto& b, auto, auto at) { b[at + 33] = L::kFlatTop + 1; }},
        {"a negative shape kind", [](auto& b, auto, auto at) { b[at + 34] = 0xFF; }},
    };
    for (const auto& c : cases) {
        // A fresh copy each time, so a refusal can be put down to one damaged field.
        std::vector<std::uint8_t> bad = good;
        c.damage(bad, layer0, lists);
        EXPECT_EQ(Load(bad), nullptr) << c.what;
    }
}

TEST_F(StageShapeLibraryTest, OutOfMemoryLeavesNothing) {
    const std::vector<std::uint8_t> data = content::WriteStageShapeLibrary(SampleLibrary());
    // Fails the first, second and third request in turn. Each load must return null, and TearDown
    // then shows that the blocks obtained before the failure were freed.
    for (std::int32_t k = 1; k <= 3; ++k) {
        heap.FailRequest(k);
        EXPECT_EQ(Load(data), nullptr) << "request " << k;
    }
    // Zero turns the failing off again.
    heap.FailRequest(0);
}

TEST_F(StageShapeLibraryTest, WorldShapePoolIsZeroedPerShape) {
    StageShape* pool = AllocateWorldShapePool(&heap, 3);
    ASSERT_NE(pool, nullptr);
    // Looks at the last shape, so zeroing that stopped after the first would be noticed.
    EXPECT_EQ(pool[2].z1, 0.0f);
    EXPECT_GE(heap.BytesInUse(), static_cast<std::int32_t>(3 * sizeof(StageShape)));
    heap.Free(pool);
    EXPECT_EQ(AllocateWorldShapePool(&heap, 0), nullptr);
    EXPECT_EQ(AllocateWorldShapePool(nullptr, 3), nullptr);
}

}  // namespace
