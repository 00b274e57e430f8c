/*
 * Checks the character shader table and CCharacterShaderSet, which turns each table record into a
 * shader of the class its code selects. The fixture gives the set pool 1 as allocator and
 * registers the accessory creators; a case spoils or removes archives, calls Start to write them,
 * then creates shaders or shared textures. Failures are read from the return value and
 * failedFileId. What was made before a failure is treated differently: CreateAll keeps its
 * shaders, LoadSharedTextures gives its textures back.
 */
#include "game/render/character_shader_set.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/render/fur_util_shader.h"
#include "engine/render/shader.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/twinkle_eye_shader.h"
#include "game/render/character_material_setup.h"
#include "game/render/outline_shader.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/game/render/sample_shader_archive_fixture.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/sample_shaders.h"

namespace {

// Holds the set as a member that outlives TearDown, so everything in it must be released by hand
// before the pools are checked.
class CharacterShaderSetTest : public CSampleShaderArchiveFixture {
protected:
    CharacterShaderSetTest() : CSampleShaderArchiveFixture("chs_") {}

    void SetUp() override {
        CSampleShaderArchiveFixture::SetUp();
        set.allocator = GetPool(1);
        // The sample archives bring accessories that need their creators.
        CCharacterMaterialSetup::RegisterAccessoryCreators();
    }

    void TearDown() override {
        // Shaders and textures go first, while the creators of their accessories are still
        // registered and the pool still exists.
        set.ReleaseShaders();
        set.ReleaseSharedTextures();
        ReleaseCharacterAccessoryCreators();
        EXPECT_EQ(GetPool(1)->BytesInUse(), inUse) << "every block back in its pool";
        CSampleShaderArchiveFixture::TearDown();
    }

    void Start() { StartReading(); }

    CCharacterShaderSet set;
};

// The table is spelled as runs of files sharing one class code and flag pair, in record order. The
// index follows by counting: 2199 is record 0, 2222 and 2223 are 1 and 2, and 2198 with class code
// 5 is record 67.
TEST(CharacterShaderTableTest, HoldsTheSeventyFourRecords) {
    struct SRun {
        std::vector<std::uint32_t> files;
        std::uint32_t classCode;
        std::uint8_t flagsA;
        std::uint8_t flagsB;
    };
    const SRun runs[] = {
        {{2199}, 0, 0, 0},
        {{2222, 2223}, 0, 0, 4},
        {{2224, 2225}, 0, 0, 8},
        {{2226, 2227}, 0, 0, 16},
        {{2200, 2201, 2221, 2216}, 0, 0, 0},
        {{2211}, 0, 0, 1},
        {{2212}, 1, 0, 1},
        {{2219}, 0, 0, 0},
        {{2220}, 1, 0, 0},
        {{2234, 2235, 2236, 2237, 2238, 2239}, 3, 2, 0},
        {{2203, 2202}, 2, 2, 0},
        {{2218, 2217, 2215, 2214}, 1, 2, 0},
        {{2213, 2210, 2209, 2208, 2207}, 1, 2, 1},
        {{2206, 2205, 2204}, 1, 2, 0},
        {{2241, 2242}, 2, 1, 0},
        {{2260, 2256, 2261, 2257}, 0, 1, 0},
        {{2258, 2259, 2254, 2255}, 1, 1, 0},
        {{2250, 2251, 2248, 2249, 2253}, 1, 1, 1},
        {{2247, 2245, 2246}, 1, 1, 0},
        {{2262}, 0, 1, 0},
        {{2263}, 1, 1, 0},
        {{2276, 2275, 2274, 2273}, 1, 10, 2},
        {{2272, 2271, 2269, 2270, 2268}, 1, 10, 3},
        {{2267, 2266, 2265}, 1, 10, 2},
        {{2198}, 5, 0, 0},
        {{2228, 2229, 2230, 2231, 2233, 2232}, 0, 0, 0},
    };
    std::vector<S_CHARACTER_SHADER_RECORD> expected;
    for (const SRun& run : runs) {
        for (const std::uint32_t file : run.files)
            expected.push_back({file, run.classCode, run.flagsA, run.flagsB, {0, 0}});
    }
    // Must be fatal: with fewer expected records the loop below would read past the vector.
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kCharacterShaderCount));
    for (std::int32_t i = 0; i < kCharacterShaderCount; ++i) {
        // Compares whole records as bytes, so the two trailing elements must be zero as well.
        EXPECT_EQ(std::memcmp(&CharacterShaderTable[i], &expected[static_cast<std::size_t>(i)],
                              sizeof(S_CHARACTER_SHADER_RECORD)),
                  0)
            << "record " << i;
    }
}

TEST_F(CharacterShaderSetTest, CreatesEveryShaderOfItsClassAndSetsTheDepthRange) {
    Start();
    zuno::CShaderStateManager* manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
    ASSERT_NE(manager, nullptr);
    // Set to values other than the expected 1000 and 10000, so the later check proves that
    // CreateAll wrote them.
    manager->shadowNear = 1.0f;
    manager->shadowFar = 2.0f;
    ASSERT_EQ(set.LoadSharedTextures(), 1);
    for (zuno::CDX9TexContext* texture : set.sharedTextures) EXPECT_NE(texture, nullptr);
    ASSERT_EQ(set.CreateAll(), 1);
    for (std::int32_t i = 0; i < kCharacterShaderCount; ++i) EXPECT_NE(set.GetShader(i), nullptr) << i;
    // The class follows the record's code: record 67 has 5, record 15 has 3 and record 21 has 2.
    // Record 0 has code 0 and must not be a fur shader.
    EXPECT_NE(dynamic_cast<COutlineShader*>(set.GetShader(67)), nullptr);
    EXPECT_NE(dynamic_cast<zuno::CTwinkleEyeShader*>(set.GetShader(15)), nullptr);
    EXPECT_NE(dynamic_cast<zuno::CFurUtilShader*>(set.GetShader(21)), nullptr);
    EXPECT_EQ(dynamic_cast<zuno::CFurUtilShader*>(set.GetShader(0)), nullptr);
    EXPECT_EQ(manager->shadowNear, 1000.0f);
    EXPECT_EQ(manager->shadowFar, 10000.0f);
    // Indexes end at 73; one past the end answers null.
    EXPECT_EQ(set.GetShader(74), nullptr);
    manager->Release();
}

// File 2230 is record 70, as the last run starts at record 68 with 2228. Creation goes in table
// order and stops there, so 69 exists and 71 was never tried. The partial set stays for
// ReleaseShaders to free.
TEST_F(CharacterShaderSetTest, AMissingArchiveStopsAtItsRecordKeepingTheShadersBefore) {
    archives.erase(2230);
    Start();
    EXPECT_EQ(set.CreateAll(), 0);
    EXPECT_EQ(set.failedFileId, 2230u);
    EXPECT_NE(set.GetShader(69), nullptr);
    EXPECT_EQ(set.GetShader(70), nullptr);
    EXPECT_EQ(set.GetShader(71), nullptr);
}

TEST_F(CharacterShaderSetTest, AFileSizeWordBeyondTheImageIsNotBelieved) {
    std::vector<std::uint8_t>& image = archives[2199].bytes;
    // The word at byte 8 states the file size. Claiming 4096 bytes more than the image has must
    // make creation fail, not read beyond the data.
    const std::uint32_t huge = static_cast<std::uint32_t>(image.size()) + 4096;
    std::memcpy(image.data() + 8, &huge, sizeof huge);
    Start();
    EXPECT_EQ(set.CreateShader(0), nullptr);
    EXPECT_EQ(set.failedFileId, 2199u);
    // CreateShader only returns the shader. Storing it in the set lets TearDown release it.
    set.shaders[1] = set.CreateShader(1);
    EXPECT_NE(set.shaders[1], nullptr) << "the next archive is read as before";
}

// File 2281 belongs to slot 1. Its absence still counts as success, so users of sharedTextures
// must expect a null entry.
TEST_F(CharacterShaderSetTest, AMissingSharedTextureStaysNull) {
    archives.erase(2281);
    Start();
    ASSERT_EQ(set.LoadSharedTextures(), 1);
    EXPECT_EQ(set.sharedTextures[1], nullptr);
    EXPECT_NE(set.sharedTextures[0], nullptr);
    // Must cope with the empty slot, and with being called again by TearDown.
    set.ReleaseSharedTextures();
}

TEST_F(CharacterShaderSetTest, AnUnreadableSharedTextureReleasesTheOnesMadeBefore) {
    // Present but not a texture: unlike a missing file, this fails the load.
    archives[2277] = {std::vector<std::uint8_t>(64, 0xAB)};
    Start();
    EXPECT_EQ(set.LoadSharedTextures(), 0);
    EXPECT_EQ(set.failedFileId, 2277u);
    for (zuno::CDX9TexContext* texture : set.sharedTextures) EXPECT_EQ(texture, nullptr);
}

TEST_F(CharacterShaderSetTest, NothingIsMadeWithoutAnAllocatorOrOutsideTheTable) {
    Start();
    EXPECT_EQ(set.CreateShader(-1), nullptr);
    EXPECT_EQ(set.CreateShader(74), nullptr);
    // A valid index is used here, so the null result can come only from the missing allocator. It
    // is put back before TearDown releases the set.
    set.allocator = nullptr;
    EXPECT_EQ(set.CreateShader(0), nullptr);
    set.allocator = GetPool(1);
}

}  // namespace
