/*
 * Checks CCharacterMaterialSetup at two levels. The plain TESTs call its lookups by status flags,
 * stage and character, the shader-to-row index and the process-wide accessory creator list, which
 * they must leave empty again. The CharacterMaterialSetupTest cases work on sample archives: Start
 * writes them, creates the setup in pool 1 and runs Setup on the scene, then a case drives one
 * method and reads the outcome back from the scene, the shader set or the draw table. Archives a
 * case adds or spoils must therefore be in place before Start. TearDown compares pool 1 with its
 * starting level, so a leaked block fails the case that caused it.
 */
#include "game/render/character_material_setup.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/emissive_map_accessory.h"
#include "engine/render/pattern_map_accessory.h"
#include "engine/render/shader.h"
#include "engine/render/shader_creation.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_file_format.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/hash_name.h"
#include "engine/scene/scene.h"
#include "game/stage/stage_shaders.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/game/render/sample_shader_archive_fixture.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/shader_file_writer.h"
#include "tools/content/texture_writer.h"

namespace {

using Materials = CCharacterMaterialSetup;

// The creator the list answers for an archive entry of the name.
const zuno::CShaderAccessoryCreator* RegisteredCreator(const char* name) {
    content::SShaderFile file;
    // Find takes an archive's accessory entry, not a name, so the smallest archive holding one
    // entry is written and read back to get one.
    file.accessories = {{name, zuno::kAccessoryRequired, {}}};
    const std::vector<std::uint8_t> image = content::WriteShaderFile(file);
    zuno::CByteArrayInputStream stream;
    stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
    // The archive lives in this local buffer. The heap is declared after it and so is destroyed
    // first, while its memory still exists.
    std::vector<std::uint8_t> bytes(1 << 16);
    zuno::CMemoryAllocator heap;
    heap.Setup(bytes.data(), static_cast<std::int64_t>(bytes.size()), 16);
    zuno::CShaderFile* archive = zuno::ReadShaderArchive(&stream, &heap);
    EXPECT_NE(archive, nullptr);
    if (archive == nullptr) return nullptr;
    const zuno::CShaderAccessoryCreator* creator = zuno::CShaderAccessoryCreator::Find(*archive->Accessory(0));
    // Released only after Find, which reads the entry inside the archive. The creator pointer
    // stays usable for comparison because it belongs to the registration, not to the archive.
    archive->Release();
    return creator;
}

TEST(CharacterAccessoryCreatorsTest, PatternAndEmissiveMapsAreOneCreatorEachSharedWithTheStage) {
    // The creator list is global, so registrations left by an earlier test are dropped before the
    // first pointers are taken.
    ReleaseCharacterAccessoryCreators();
    ReleaseStageAccessoryCreators();
    using Pattern = zuno::TSharedAccessoryCreator<zuno::CPatternMapAccessoryCreator>;
    using Emissive = zuno::TSharedAccessoryCreator<zuno::CEmissiveMapAccessoryCreator>;
    RegisterStageAccessoryCreators();
    const zuno::CShaderAccessoryCreator* pattern = Pattern::Get();
    const zuno::CShaderAccessoryCreator* emissive = Emissive::Get();
    ASSERT_NE(pattern, nullptr);
    ASSERT_NE(emissive, nullptr);
    CCharacterMaterialSetup::RegisterAccessoryCreators();
    // The first pass looks with both users registered, the second with the character side alone.
    // The same pointers must come back both times, so the stage's release may not destroy a
    // creator the characters still use.
    for (int released = 0; released < 2; ++released) {
        SCOPED_TRACE(released == 0 ? "both registered" : "the stage's released");
        EXPECT_EQ(RegisteredCreator("PatternMap"), pattern);
        EXPECT_EQ(RegisteredCreator("EmiMap"), emissive);
        ReleaseStageAccessoryCreators();
    }
    // The last user goes. Had the character side linked a creator of its own under the same name,
    // the list would still answer one here.
    ReleaseCharacterAccessoryCreators();
    EXPECT_EQ(RegisteredCreator("PatternMap"), nullptr) << "no second one was linked";
    EXPECT_EQ(RegisteredCreator("EmiMap"), nullptr);
    EXPECT_EQ(Pattern::Get(), nullptr);
}

// Stone (0x2) beats ice (0x4), ice beats ash (0x8), and stone also beats rim (0x1). The chosen
// column holds a shader, not a row, so the result is the row that owns that shader: flags 0x3 on
// row 1 pick shader 1, which is row 47.
TEST(CharacterTechniqueRemapTest, TakesTheColumnOfTheStrongestStatus) {
    struct SCase {
        std::uint32_t flags;
        std::int32_t row;
        std::int32_t expected;
        const char* what;
    };
    // Rows 60 and 61 lie on either side of the table's end: 60 is answered with itself, while 61
    // falls back to row 0 just as -1 does.
    const SCase cases[] = {
        {0x0, 9, 9, "no status keeps the row"},
        {0x3, 1, 47, "stone wins over rim: shader 1 is NOREF_STONE"},
        {0x2, 2, 48, "stone of a normal-mapped row"},
        {0x6, 1, 47, "stone wins over ice"},
        {0x4, 2, 50, "ice: shader 4"},
        {0xC, 1, 49, "ice wins over ash"},
        {0x8, 19, 52, "ash: shader 6"},
        {0x1, 9, 34, "rim of STD-Vh is shader 42, row 34"},
        {0x1, 5, 5, "a rim column naming the row's own shader"},
        {0xF, 34, 34, "a row without re-maps stays"},
        {0x1, 60, 60, "an event-object row stays"},
        {0x1, 61, 0, "a row outside the table takes row 0"},
        {0x1, -1, 0, "a negative row takes row 0"},
    };
    for (const SCase& c : cases) EXPECT_EQ(Materials::RemapTechnique(c.flags, c.row), c.expected) << c.what;
}

TEST(CharacterTechniqueTableTest, EveryShaderIndexIsInsideTheSet) {
    for (const SCharacterTechnique& t : Materials::kTechniques) {
        // The bound is inclusive because kNoShader is itself a legal entry, for a column that
        // names no shader.
        for (std::uint8_t s : {t.shader, t.rim, t.stone, t.ice, t.ash}) EXPECT_LE(s, Materials::kNoShader) << t.name;
    }
    // Ties the outline row to kOutlineShader, so that moving a row or changing the constant alone
    // is noticed.
    EXPECT_STREQ(Materials::kTechniques[53].name, "NOREF_OUTLINE");
    EXPECT_EQ(Materials::kTechniques[53].shader, Materials::kOutlineShader);
}

// Shader 0 is a real shader, so an unset row cannot read as zero. It reads 74, one past the last
// of the 74 shader indexes.
TEST(CharacterMaterialSetupStartTest, ANewSetupHasTheBaseVariantAndNoShaderOnAnyRow) {
    CCharacterMaterialSetup setup;
    EXPECT_EQ(setup.textureVariant, 0);
    for (std::int32_t row = 0; row < CCharacterMaterialSetup::kTechniqueRows; ++row)
        ASSERT_EQ(setup.TechniqueShader(row), 74) << row;
    EXPECT_EQ(setup.TechniqueShader(CCharacterMaterialSetup::kTechniqueRows), 74) << "past the table";
}

// The file is 3121 plus the stage, except that 17 and 18 are swapped: stage 17 gives 3139 and 18
// gives 3138, then 19 is back in step with 3140. Outside 0 to 31 the answer is 0, meaning no file.
TEST(StageTextureFileTest, NamesTheFileOfEachStage) {
    const std::pair<std::int32_t, std::uint32_t> cases[] = {
        {0, 3121}, {16, 3137}, {17, 3139}, {18, 3138}, {19, 3140}, {31, 3152}, {32, 0}, {-1, 0},
    };
    for (const auto& [stage, file] : cases) EXPECT_EQ(Materials::StageTextureFile(stage), file) << stage;
}

// Ids 5, 7 and -3 have no row of their own and get the intensity of id 0, so an unexpected id
// never reads past the table.
TEST(OutlineRowTest, ChoosesTheRowOfTheCharacter) {
    const std::pair<std::int32_t, float> cases[] = {
        {0, 2.16f}, {1, 8.0f}, {2, 1.6f}, {3, 19.2f}, {4, 1.6f}, {5, 2.16f}, {7, 2.16f}, {-3, 2.16f},
    };
    for (const auto& [id, intensity] : cases) EXPECT_FLOAT_EQ(Materials::OutlineRow(id).intensity, intensity) << id;
    // Ids 2 and 4 share the intensity 1.6, so one further field of each is compared.
    EXPECT_FLOAT_EQ(Materials::OutlineRow(4).thicknessLimit[1], 4.8f);
    EXPECT_FLOAT_EQ(Materials::OutlineRow(2).lightAccentMin, 0.5f);
}

// One shader can own several rows. Adding (30, 1) and later (30, 3) makes RowsOf(30) return 2 and
// write 3 before 1; a pair is removed only when both numbers match.
TEST(TechniqueByShaderIndexTest, KeepsShaderOrderWithNewPairsFirst) {
    CTechniqueByShaderIndex index;
    index.Add(30, 1);
    index.Add(10, 2);
    index.Add(30, 3);
    index.Add(20, 4);
    std::int32_t rows[4] = {};
    ASSERT_EQ(index.RowsOf(30, rows, 4), 2);
    EXPECT_EQ(rows[0], 3) << "the newer pair goes in front";
    EXPECT_EQ(rows[1], 1);
    EXPECT_TRUE(index.Remove(30, 1));
    EXPECT_FALSE(index.Remove(30, 1));
    EXPECT_FALSE(index.Remove(10, 4)) << "the row must match too";
    EXPECT_EQ(index.RowsOf(30, rows, 4), 1);
    EXPECT_EQ(index.RowsOf(20, rows, 4), 1);
    EXPECT_EQ(index.RowsOf(40, rows, 4), 0);
    // Three pairs are left after the one removal, so filling starts at Count(). The same pair is
    // added over and over: duplicates are accepted and each takes a place until the capacity is
    // reached.
    for (std::int32_t i = index.Count(); i < CTechniqueByShaderIndex::kCapacity; ++i) EXPECT_TRUE(index.Add(5, 0));
    EXPECT_FALSE(index.Add(5, 0)) << "full";
}

// Adds a shader state manager and a scene to the sample archives. The setup is made by Start and
// not by SetUp, so that a case can change the archives first.
class CharacterMaterialSetupTest : public CSampleShaderArchiveFixture {
protected:
    CharacterMaterialSetupTest() : CSampleShaderArchiveFixture("cms_") {}

    void SetUp() override {
        CSampleShaderArchiveFixture::SetUp();
        // The base SetUp must run first, since the device comes from it. The manager's draw table
        // is where the time test reads its clock.
        state = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(state, nullptr);
        scene = zuno::CScene::Create(device, nullptr);
        ASSERT_NE(scene, nullptr);
    }

    void TearDown() override {
        // The setup holds a reference on the scene, so it goes first; only then can the scene's
        // count of 1 show that the reference came back.
        ReleaseCharacterMaterialSetup();
        EXPECT_EQ(GetPool(1)->BytesInUse(), inUse) << "pool 1 back at its start";
        // The test framework runs TearDown even after a fatal failure in SetUp, when these
        // pointers may still be null.
        if (scene != nullptr) {
            EXPECT_EQ(scene->GetRefCount(), 1) << "the setup's scene reference is given back";
            scene->Release();
        }
        if (state != nullptr) state->Release();
        ReleaseCharacterAccessoryCreators();
        CSampleShaderArchiveFixture::TearDown();
    }

    // Takes effect only when called before Start, which writes the archives to disk.
    void AddStageTexture(std::uint32_t id) {
        archives[id] = {content::WriteTextureFile("0600", {content::SolidBlockImage(2, 2, 0x1234)})};
    }

    // Writes the archives, starts reading them and sets the setup up on the scene.
    void Start() {
        StartReading();
        // A fatal assertion inside StartReading leaves only that function, so its failure has to
        // be asked for here.
        if (HasFatalFailure()) return;
        setup = CreateCharacterMaterialSetup(GetPool(1));
        ASSERT_NE(setup, nullptr);
        ASSERT_EQ(setup->Setup(scene), 1) << setup->shaderSet.failedFileId;
    }

    // Finds the shader index behind a scene row by comparing pointers. The null test keeps an
    // empty slot from matching a shader that was not made; such a row gives kNoShader.
    std::int32_t ShaderOf(std::int32_t row) const {
        for (std::int32_t i = 0; i < kCharacterShaderCount; ++i) {
            if (scene->shaderSlots[row] != nullptr && scene->shaderSlots[row] == setup->shaderSet.shaders[i])
                return i;
        }
        return Materials::kNoShader;
    }

    zuno::CShaderStateManager* state = nullptr;
    zuno::CScene* scene = nullptr;
    // Not owned by the test: ReleaseCharacterMaterialSetup frees it in TearDown, even when a case
    // has already called Release on it.
    Materials* setup = nullptr;
};

TEST_F(CharacterMaterialSetupTest, SetupMakesTheShadersAndTheTechniquesOfTheScene) {
    Start();
    for (std::int32_t i = 0; i < kCharacterShaderCount; ++i) EXPECT_NE(setup->shaderSet.shaders[i], nullptr) << i;
    EXPECT_TRUE(AreCharacterAccessoryCreatorsRegistered());
    // The sample archives' accessories found their creators.
    EXPECT_NE(setup->shaderSet.shaders[11]->FindAccessory("EnvMap"), nullptr);
    EXPECT_NE(setup->shaderSet.shaders[24]->FindAccessory("VHRamp"), nullptr);
    EXPECT_NE(setup->shaderSet.shaders[1]->FindAccessory("Rep"), nullptr);
    for (std::int32_t row = 0; row < Materials::kTechniqueCount; ++row) {
        EXPECT_EQ(scene->shaderKeys[row], zuno::HashName(Materials::kTechniques[row].name)) << row;
        EXPECT_EQ(ShaderOf(row), Materials::kTechniques[row].shader) << row;
    }
    // The key just past the last technique must stay untouched.
    EXPECT_EQ(scene->shaderKeys[Materials::kTechniqueCount], 0u);
    // 0.70710677 is the cosine, and equally the sine, of 45 degrees.
    EXPECT_FLOAT_EQ(setup->maskRotCS[0], 0.70710677f);
    EXPECT_FLOAT_EQ(setup->maskScale, 20.0f);
    EXPECT_FLOAT_EQ(setup->albedoUVScales[0], 10.0f);
    // Starts out set so that the first AdvanceTime sends the mask parameters.
    EXPECT_TRUE(setup->maskChanged);
    // One reference is the test's own, the other the setup's.
    EXPECT_EQ(scene->GetRefCount(), 2);

    setup->Release();
    for (std::int32_t row = 0; row < Materials::kTechniqueCount; ++row) EXPECT_EQ(scene->shaderSlots[row], nullptr);
    for (zuno::CShader* shader : setup->shaderSet.shaders) EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(scene->GetRefCount(), 1);
}

// Start asserts that Setup succeeds, so this case performs the steps by hand.
TEST_F(CharacterMaterialSetupTest, SetupFailsWithoutASceneOrAShaderAndKeepsNothing) {
    ASSERT_TRUE(content::WriteArchives((folder / kArchiveFolder).string(), archives));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    // The file read manager also takes its memory from pool 1 and is still alive when TearDown
    // compares, so the level is read after creating it.
    inUse = GetPool(1)->BytesInUse();
    setup = CreateCharacterMaterialSetup(GetPool(1));
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->Setup(nullptr), 0);

    // Record 40 lies in the middle of the table, so shaders 0 to 39 can be made before the
    // failure. Setup must give them back, whereas CreateAll alone keeps the ones it has made.
    archives.erase(CharacterShaderTable[40].fileId);
    ReleaseFileReadManager();
    ASSERT_TRUE(content::WriteArchives((folder / kArchiveFolder).string(), archives));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    EXPECT_EQ(setup->Setup(scene), 0);
    EXPECT_EQ(setup->shaderSet.failedFileId, CharacterShaderTable[40].fileId);
    for (zuno::CShader* shader : setup->shaderSet.shaders) EXPECT_EQ(shader, nullptr);
    for (std::int32_t row = 0; row < Materials::kTechniqueCount; ++row) EXPECT_EQ(scene->shaderSlots[row], nullptr);
}

TEST_F(CharacterMaterialSetupTest, TheTextureVariantSwapsTheElevenPairsOncePerChange) {
    Start();
    setup->SelectTextureVariant(1);
    // pair[0] is the base shader and pair[1] its replacement; each row whose table entry is
    // pair[0] must now hold pair[1].
    for (const auto& pair : Materials::kVariantPairs) {
        for (std::int32_t row = 0; row < Materials::kTechniqueCount; ++row) {
            if (Materials::kTechniques[row].shader == pair[0]) {
                EXPECT_EQ(ShaderOf(row), pair[1]) << row;
            }
        }
    }
    EXPECT_EQ(ShaderOf(9), 56) << "STD-Vh (shader 24) takes 56";
    EXPECT_EQ(ShaderOf(34), 42) << "a row outside the pairs keeps its shader";
    // Read with variant 1 already in place, so a repeated assignment that took further references
    // would raise it.
    const std::int32_t refs = setup->shaderSet.shaders[56]->refCount;
    setup->SelectTextureVariant(1);
    EXPECT_EQ(setup->shaderSet.shaders[56]->refCount, refs) << "an unchanged variant re-assigns nothing";
    setup->SelectTextureVariant(0);
    for (std::int32_t row = 0; row < Materials::kTechniqueCount; ++row)
        EXPECT_EQ(ShaderOf(row), Materials::kTechniques[row].shader) << row;
}

TEST_F(CharacterMaterialSetupTest, AdvanceTimeWrapsTheClockAndCountsCycles) {
    Start();
    // The clock holds time, cycle count, period and last step. With a period of 10, 9.0 + 0.5
    // stays at 9.5; the next step of 1.0 reaches 10.5, which wraps to 0.5 and raises the count
    // from 4 to 5.
    const zuno::S_VECTOR4 start = {9.0f, 4.0f, 10.0f, 0.0f};
    zuno::SetShaderParamFloat4(state->drawTable, zuno::kDrawTimer, &start);
    setup->AdvanceTime(0.5f);
    // Points into the table entry itself, so the later steps show through it without a new lookup.
    const float* clock = state->drawTable->Entry(zuno::kDrawTimer).value.floats;
    EXPECT_FLOAT_EQ(clock[0], 9.5f);
    EXPECT_FLOAT_EQ(clock[1], 4.0f);
    EXPECT_FLOAT_EQ(clock[3], 0.5f);
    EXPECT_FALSE(setup->maskChanged) << "the mask parameters go out with the first step";
    EXPECT_FALSE(setup->albedoChanged[0] || setup->albedoChanged[1] || setup->albedoChanged[2]);
    setup->AdvanceTime(1.0f);
    EXPECT_FLOAT_EQ(clock[0], 0.5f);
    EXPECT_FLOAT_EQ(clock[1], 5.0f);
    EXPECT_FLOAT_EQ(clock[2], 10.0f);
    // A clock without a period runs on and counts no cycles.
    const zuno::S_VECTOR4 unbounded = {2.0f, 1.0f, 0.0f, 0.0f};
    zuno::SetShaderParamFloat4(state->drawTable, zuno::kDrawTimer, &unbounded);
    setup->AdvanceTime(0.5f);
    EXPECT_FLOAT_EQ(clock[0], 2.5f);
    EXPECT_FLOAT_EQ(clock[1], 1.0f);
}

TEST_F(CharacterMaterialSetupTest, DrawModeSelectsTheParameterBlockOnlyOnAChange) {
    Start();
    // Written directly so that SetDrawMode(0) meets a different value; with an equal one it would
    // do nothing.
    setup->drawMode = 1;
    setup->SetDrawMode(0);
    EXPECT_EQ(setup->drawMode, 0);
    for (zuno::CShader* shader : setup->shaderSet.shaders)
        EXPECT_EQ(shader->selected[zuno::kShaderAxisCount], 0);
    setup->SetDrawMode(1);
    EXPECT_EQ(setup->drawMode, 1);
    for (zuno::CShader* shader : setup->shaderSet.shaders) {
        // A shader whose archive has a single parameter block has no block 1 to select and stays
        // at 0.
        const bool twoBlocks = shader->archive->Header().blockCount > 1;
        EXPECT_EQ(shader->selected[zuno::kShaderAxisCount], twoBlocks ? 1 : 0);
    }
}

TEST_F(CharacterMaterialSetupTest, StageTexturesAreLoadedHeldAndReleased) {
    AddStageTexture(3121);
    AddStageTexture(3139);
    // 3122 is the file of stage 1. Its bytes exist but form no texture, which must be treated
    // differently from an absent file.
    archives[3122] = {std::vector<std::uint8_t>(40, 0xEE)};  // present but no texture
    Start();
    // Counts the textures the device itself still holds, since a null slot alone would not prove
    // that its texture was freed.
    const auto liveTextures = [] {
        const std::vector<d3d9::SLiveObject> live = d3d9::GetLiveObjects();
        return std::count_if(live.begin(), live.end(),
                             [](const d3d9::SLiveObject& object) { return object.kind == "IDirect3DTexture9"; });
    };
    // Taken after Start, so textures made during Setup do not enter the difference.
    const auto texturesBefore = liveTextures();
    EXPECT_EQ(setup->LoadStageTexture(0), 1);
    EXPECT_EQ(liveTextures(), texturesBefore + 1);
    ASSERT_NE(setup->stageTextures[0], nullptr);
    EXPECT_EQ(setup->LoadStageTexture(17), 1);
    ASSERT_NE(setup->stageTextures[17], nullptr);

    EXPECT_EQ(setup->LoadStageTexture(5), 1) << "a missing file is not reported";
    EXPECT_EQ(setup->stageTextures[5], nullptr);
    EXPECT_NE(setup->stageTextures[0], nullptr) << "and takes no other slot";

    EXPECT_EQ(setup->LoadStageTexture(32), 0) << "a stage outside the table names no slot";
    EXPECT_EQ(setup->LoadStageTexture(-1), 0);
    EXPECT_NE(setup->stageTextures[0], nullptr);

    // A failed read empties all slots, including 0 and 17 loaded earlier, while the missing file
    // of stage 5 left them alone.
    EXPECT_EQ(setup->LoadStageTexture(1), 0) << "an unreadable texture";
    for (zuno::CDX9TexContext* texture : setup->stageTextures) EXPECT_EQ(texture, nullptr);

    EXPECT_EQ(setup->LoadStageTexture(0), 1);
    setup->ReleaseStageTextures();
    for (zuno::CDX9TexContext* texture : setup->stageTextures) EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(liveTextures(), texturesBefore) << "the device lets the stage textures go";
    // Left loaded on purpose: TearDown must then free it, or the pool 1 comparison fails.
    EXPECT_EQ(setup->LoadStageTexture(0), 1) << "released at shutdown when still held";
}

}  // namespace
