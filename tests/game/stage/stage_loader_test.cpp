/*
 * Drives a stage loader through its separate read steps and checks what each one leaves in the
 * stage, on good files and on damaged ones. A test puts bytes under file ids in the in-memory
 * source, makes a stage holder, creates a loader on it (which opens the stage's three files at
 * once), then calls the terrain, main data and map-object block reads. Loader and stage share one
 * counting allocator, so once both are released a count of zero bytes shows that success and
 * failure paths alike give everything back. Tests that load textures, shaders or materials first
 * make a graphics device, and those that need render settings fill a global slot that tear-down
 * restores.
 */
#include "game/stage/stage_loader.h"

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "app/file_read_manager.h"
#include "app/game_object.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/render/light_map_parameter.h"
#include "engine/render/shader_state_manager.h"
#include "game/battle/battle_manager.h"
#include "game/stage/area_grid.h"
#include "game/stage/field_grid.h"
#include "game/stage/navigation_grid.h"
#include "game/stage/scene_render_settings.h"
#include "game/stage/stage_link_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_materials.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_param_format.h"
#include "game/stage/stage_shaders.h"
#include "game/stage/stage_terrain.h"
#include "game/stage/sweep_query.h"
#include "tests/game/stage/stage_file_source_double.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/model_writer.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/sample_stage.h"
#include "tools/content/sample_terrain.h"
#include "tools/content/shader_file_writer.h"
#include "tools/content/stage_file_writer.h"
#include "tools/content/stage_main_data_writer.h"
#include "tools/content/stage_param_writer.h"
#include "tools/content/texture_writer.h"

namespace {

// Makes a 2 x 2 texture (log2 of 1 on both sides). The level data is sized from the image's own
// fields, so the dimensions have to be set before that call. The filters are all 3, which lets a
// test tell a texture that kept its file's filters from one that was given others.
std::vector<std::uint8_t> SmallTexture() {
    content::STextureImage image;
    image.log2Width = 1;
    image.log2Height = 1;
    image.magFilter = 3;
    image.minFilter = 3;
    image.mipFilter = 3;
    image.levelData.assign(content::TextureLevelDataSize(image), 0x11);
    return content::WriteTextureFile("0600", {image});
}

// A block of `parts` parts, all empty but the map-object data's.
std::vector<std::uint8_t> BaseFileWithBlock(std::size_t parts) {
    // The block sits three tables deep: base file section 1, entry 1 of that section, then the
    // block's own parts. Entry 0 stays empty. The size check keeps a block of one part or none
    // from being indexed past its end.
    std::vector<std::vector<std::uint8_t>> block(parts);
    if (parts > 1) block[1] = {1, 2, 3};
    return content::WriteSectionFile(
        {content::SampleStageModelBlock(), content::WriteSectionFile({{}, content::WriteSectionFile(block)})});
}

// The loader reads the stage's files through the double; the stage object it fills is made as the set-up
// makes it, its own parameter tables read from an archive of the test's folder.
class StageLoaderTest : public CArchiveFixture {
protected:
    StageLoaderTest() : CArchiveFixture("stage_loader_") {}

    // The archive has to be on disk before the file read manager is created. A fatal failure in
    // the base set-up returns only from that function, hence the check before going on.
    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        // Every parameter section is left empty except the settings row.
        std::vector<std::vector<std::uint8_t>> params(kStageParamSectionCount);
        params[kStageSettingsSection] = content::WriteStageSettingsRow({});
        content::ArchiveContent archives;
        archives[kStageParamFileId] = {content::WriteStageParamTable(params)};
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, archives));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        // Stage 0's set: a base file with a good block, a main data of two sections, a terrain, the texture.
        source.files[3025] = BaseFileWithBlock(3);
        // The two sections have to agree: a navigation grid of 2 x 3 asks for five map cells per
        // navigation cell on each axis, so 10 x 15 = 150 cells. The file is stored uncompressed
        // here; tests that want the compressed form wrap it themselves.
        source.files[3026] = content::WriteSectionFile(
            {content::WriteStageNavigationSection(0, 0, 2, 3),
             content::WriteStageCellGridSection(std::vector<content::SStageCell>(10 * 15))});
        // Two one-byte sections are enough for the loader to open the file, but they hold no
        // terrain. Tests that read the terrain put a real file here first.
        source.files[3027] = content::WriteSectionFile({{1}, {2}});
        source.files[3121] = SmallTexture();
    }

    // Runs after every test, also one that stopped at a failed ASSERT, so it copes with a device
    // or shader manager that was never made. The device loop calls Release until no device is
    // current, and the base class takes its archive and pools down last.
    void TearDown() override {
        zuno::ReleaseLightMapParameters();
        if (shaders != nullptr) shaders->Release();
        ReleaseStageAccessoryCreators();
        BattleManagerTable[kSceneRenderSettingsSlot] = keptSettings;
        while (zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice()) device->Release();
        CArchiveFixture::TearDown();
    }

    // Called by the tests that load textures, shaders or materials. An ASSERT in here leaves only
    // this helper, so callers check HasFatalFailure() right after it. The sample shaders are added
    // to the source before any load asks for them.
    void MakeDevice() {
        const zuno::S_DX9_GD_CREATE_PARAM param = zuno_test::GameCreateParam();
        zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::CreateGraphicsDevice(&param);
        ASSERT_NE(device, nullptr);
        const zuno::S_DX9_GD_DISPLAY_PARAM display = zuno_test::TestDisplay();
        ASSERT_TRUE(device->ResetDevice(&display, true));
        // What the stage's materials load with.
        shaders = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(shaders, nullptr);
        RegisterStageAccessoryCreators();
        AddSampleMaterialShaders(&source);
    }

    // Plain render settings in their slot for the materials; the slot is restored at tear-down.
    void UseSettings() { BattleManagerTable[kSceneRenderSettingsSlot] = &plainSettings; }

    // A manager over the test's allocator holding its stage object, as the set-up has them when the loader
    // starts; Release frees both with whatever the loader gave them.
    CStageManager* NewStage() {
        // The manager is built by hand instead of through its own Create, so its allocator has to
        // be stored in it here, and the stage object gets the same allocator and a pointer back to
        // the manager.
        CStageManager* stage = NewGameObject<CStageManager>(&allocator);
        stage->allocator = &allocator;
        stage->stageObject = CStageObject::Create({&allocator, stage, 0, 0});
        // As the stage set-up makes it before the materials load.
        if (zuno::GetCurrentLightMapParameter() == nullptr) zuno::CreateDefaultLightMapParameter();
        // An EXPECT, since the ASSERT macros cannot be used in a function that returns a value.
        EXPECT_NE(stage->stageObject, nullptr);
        return stage;
    }

    // Maps file ids to bytes in files and logs the reads in reads. Tests change files before they
    // create the loader, because Create already opens the stage's files.
    CStageFileSourceDouble source;
    // Counts the bytes in use and can be told to fail a chosen request. The loader, the manager
    // and the stage object all draw on it, so its count returns to zero only after both loader and
    // stage are released.
    CFailingAllocator allocator{32 << 20};
    zuno::CShaderStateManager* shaders = nullptr;
    // Zeroed settings owned by the fixture. The global slot points straight at them after
    // UseSettings, so it must be put back before the fixture is destroyed.
    CSceneRenderSettings plainSettings{};
    // Read while the fixture is being constructed, before SetUp or a test can change the slot.
    void* const keptSettings = BattleManagerTable[kSceneRenderSettingsSlot];
};

// A stage's files start at 3025 + 3 * index: stage 1 gives 3028 and stage 22 gives 3091. Stage 24
// shares the files of stage 22, while 40 and -1 fall back to stage 0. The texture id follows its
// own rule, 3121 + index, so stage 24 still has its own texture, 3145.
TEST_F(StageLoaderTest, OpensTheThreeFilesOfTheStageIndex) {
    const struct {
        std::int32_t stage;
        std::uint32_t base;
    } cases[] = {{0, 3025}, {24, 3091}, {22, 3091}, {1, 3028}, {40, 3025}, {-1, 3025}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        // Copies stage 0's set to the ids this case should open, so that a right choice of ids
        // finds good files.
        for (std::uint32_t delta = 0; delta < 3; ++delta)
            source.files[c.base + delta] = source.files[3025 + delta];
        source.reads.clear();
        // Opening needs no stage manager, so null is passed for it.
        CStageLoader* loader = CStageLoader::Create(nullptr, &allocator, &allocator, c.stage);
        ASSERT_NE(loader, nullptr);
        // A set, because what counts is which files were touched, not how many reads each one
        // took.
        std::set<std::uint32_t> opened;
        for (const auto& read : source.reads) opened.insert(read.fileId);
        EXPECT_EQ(opened, (std::set<std::uint32_t>{c.base, c.base + 1, c.base + 2}));
        EXPECT_EQ(StageTextureFileId(c.stage), c.stage == 40 || c.stage < 0 ? 3121u : 3121u + c.stage);
        EXPECT_EQ(loader->GetFileSet()->baseTable.GetCount(), 2u);
        // Create has already opened the files, and a second Open on the same loader is refused,
        // even for the same stage.
        EXPECT_FALSE(loader->Open(c.stage));
        loader->Release();
        EXPECT_EQ(allocator.BytesInUse(), 0);
    }
}

// Create either returns a loader or gives back whatever it had taken. The first loop fails one
// allocation request after another to reach each point where a part of the loader already exists;
// the second does the same with bad files.
TEST_F(StageLoaderTest, CreateFailsWithNothingLeftAllocated) {
    for (std::int32_t k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        allocator.FailRequest(k);
        EXPECT_EQ(CStageLoader::Create(nullptr, &allocator, &allocator, 0), nullptr);
        EXPECT_EQ(allocator.BytesInUse(), 0);
    }
    // Ends the forced allocation failures, so that the cases below fail on account of their files.
    allocator.FailRequest(0);
    // The base file has two sections, and three are more than its table takes.
    std::vector<std::uint8_t> overRoom = content::WriteSectionFile({{}, {}, {}});
    // A section file stores section 0's start at byte 4 and section 1's at byte 8, low byte first.
    // In a file this small the upper bytes are zero, so clearing byte 8 makes section 1 start at
    // 0, ahead of section 0.
    std::vector<std::uint8_t> backwards = content::WriteSectionFile({{1}, {2}});
    backwards[8] = 0;  // section 1 starts before section 0
    const struct {
        const char* name;
        std::uint32_t file;
        std::vector<std::uint8_t> bytes;
    } cases[] = {{"a missing main data file", 3026, {}},
                 {"a base table over its room", 3025, overRoom},
                 {"base offsets going backwards", 3025, backwards}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The good bytes are put back after each case, so one file at a time is bad. The missing
        // file is given as empty bytes.
        const std::vector<std::uint8_t> kept = source.files[c.file];
        source.files[c.file] = c.bytes;
        EXPECT_EQ(CStageLoader::Create(nullptr, &allocator, &allocator, 0), nullptr);
        EXPECT_EQ(allocator.BytesInUse(), 0);
        source.files[c.file] = kept;
    }
}

// The count is judged by ReadMapObjectBlock, not when the section is cut: CutBaseSection succeeds
// for 2, 3 and 4 parts, and the read then accepts 3 alone.
TEST_F(StageLoaderTest, MapObjectBlockNeedsExactlyThreeParts) {
    for (const std::size_t parts : {2u, 3u, 4u}) {
        SCOPED_TRACE(parts);
        source.files[3025] = BaseFileWithBlock(parts);
        CStageManager* stage = NewStage();
        CStageLoader* loader = CStageLoader::Create(stage, &allocator, &allocator, 0);
        ASSERT_NE(loader, nullptr);
        CStageSectionTable section1;
        ASSERT_TRUE(loader->CutBaseSection(kStageBaseMapObjectSection, &section1));
        EXPECT_EQ(loader->ReadMapObjectBlock(section1), parts == 3 ? 1 : 0);
        loader->Release();
        stage->Release();
        // Also holds for the refused counts, so a rejected block leaves nothing behind in the
        // stage.
        EXPECT_EQ(allocator.BytesInUse(), 0);
    }
    // Base-file section 1 holding three entries is over its room.
    source.files[3025] = content::WriteSectionFile({{}, content::WriteSectionFile({{}, {}, {}})});
    // Here the cut itself fails: section 1 has room for two entries, as in BaseFileWithBlock, and
    // three are refused before any block is looked at.
    CStageLoader* loader = CStageLoader::Create(nullptr, &allocator, &allocator, 0);
    ASSERT_NE(loader, nullptr);
    CStageSectionTable section1;
    EXPECT_FALSE(loader->CutBaseSection(kStageBaseMapObjectSection, &section1));
    loader->Release();
}

// Follows two textures by separate routes: the stage's own file becomes stageTexture during the
// main data read, and the block's texture part becomes a record of the texture set.
TEST_F(StageLoaderTest, StageTexturesAreMadeAndTheBlockTexturesTakeTheStageFilters) {
    MakeDevice();
    ASSERT_FALSE(HasFatalFailure());
    UseSettings();
    // Only the texture part is filled, so the block read has to accept its other parts being
    // empty.
    std::vector<std::vector<std::uint8_t>> block(kStageMapObjectPartCount);
    block[kStageMapObjectTexturePart] = SmallTexture();
    source.files[3025] =
        content::WriteSectionFile({{}, content::WriteSectionFile({{}, content::WriteSectionFile(block)})});
    source.files[3026] = content::WriteStageCompressedImage(content::SampleStageMainData());
    CStageManager* stage = NewStage();
    CStageLoader* loader = CStageLoader::Create(stage, &allocator, &allocator, 0);
    ASSERT_NE(loader, nullptr);
    ASSERT_EQ(loader->ReadMainData(), 1);
    EXPECT_NE(stage->stageObject->stageTexture, nullptr);
    CStageSectionTable section1;
    ASSERT_TRUE(loader->CutBaseSection(kStageBaseMapObjectSection, &section1));
    ASSERT_EQ(loader->ReadMapObjectBlock(section1), 1);
    const zuno::CDX9TexContext* set = stage->stageObject->textureSet;
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetRecordCount(), 1u);
    // SmallTexture sets all three of its filters to 3, and no digit of the value expected here is
    // a 3: the file's filters have been replaced.
    EXPECT_EQ(set->GetRecord(0)->sampler.filterWord & 0xFFF, 0x221);
    EXPECT_EQ(set->GetRecord(0)->sampler.maxAnisotropy, 1);
    loader->Release();
    stage->Release();
    EXPECT_EQ(allocator.BytesInUse(), 0);
}

// Runs the same models twice, changing only the terrain file. Three terrain sections bring a
// variant texture and two do not, and the mesh's technique class is expected to go from 101 to
// 102.
TEST_F(StageLoaderTest, ATerrainVariantTextureTurnsTheBlockModelsToTheirAlternativeTechniques) {
    MakeDevice();
    ASSERT_FALSE(HasFatalFailure());
    CSceneRenderSettings settings{};
    void* const kept = BattleManagerTable[kSceneRenderSettingsSlot];
    BattleManagerTable[kSceneRenderSettingsSlot] = &settings;
    // The sample stage's one model entry streams its level-0 model: one mesh of material type 0.
    std::vector<std::vector<std::uint8_t>> models(CStageObjectLists::kSlotsPerModel);
    // One model has room for several slots; only the first gets a model and the rest stay empty.
    models[0] = content::WriteSampleModel();
    std::vector<std::vector<std::uint8_t>> block(kStageMapObjectPartCount);
    block[kStageMapObjectDataPart] = content::WriteSectionFile(models);
    source.files[3025] =
        content::WriteSectionFile({{}, content::WriteSectionFile({{}, content::WriteSectionFile(block)})});
    source.files[3026] = content::WriteStageCompressedImage(content::SampleStageMainData());
    const std::vector<std::uint8_t> terrain = content::WriteTerrain(content::SampleTerrainImage());
    const std::vector<std::uint8_t> shader = content::WriteShaderFile(content::SampleTerrainShaderFile());
    for (const bool variant : {false, true}) {
        SCOPED_TRACE(variant);
        source.files[3027] = variant ? content::WriteSectionFile({terrain, shader, SmallTexture()})
                                     : content::WriteSectionFile({terrain, shader});
        CStageManager* stage = NewStage();
        CStageLoader* loader = CStageLoader::Create(stage, &allocator, &allocator, 0);
        ASSERT_NE(loader, nullptr);
        // The terrain is read before the block because the block's models take their technique
        // according to whether the terrain has a variant texture. Read afterwards, the terrain
        // would come too late for them.
        ASSERT_EQ(loader->ReadTerrainFile(&loader->GetFileSet()->terrainReader), 1);
        ASSERT_EQ(loader->ReadMainData(), 1);
        CStageSectionTable section1;
        ASSERT_TRUE(loader->CutBaseSection(kStageBaseMapObjectSection, &section1));
        ASSERT_EQ(loader->ReadMapObjectBlock(section1), 1);
        const CStageObjectLists* lists = stage->stageObject->context.objectLists;
        ASSERT_NE(lists, nullptr);
        ASSERT_EQ(lists->slots[0].keyCount, 1u);
        EXPECT_EQ(lists->slots[0].keys[0].techniqueClass, variant ? 102 : 101);
        loader->Release();
        stage->Release();
    }
    // The settings are a local of this test, so the slot must stop pointing at them before it
    // returns. If an ASSERT leaves early, TearDown restores the slot.
    BattleManagerTable[kSceneRenderSettingsSlot] = kept;
    EXPECT_EQ(allocator.BytesInUse(), 0);
}

// The section count alone decides what the extra textures are. A third section is the variant
// texture when it is the last, but with a fourth the two together are the pattern textures and
// there is no variant.
TEST_F(StageLoaderTest, TerrainFilesOfFourThreeAndTwoSectionsGiveThePatternPackTheVariantOrNeither) {
    MakeDevice();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::uint8_t> terrain = content::WriteTerrain(content::SampleTerrainImage());
    const std::vector<std::uint8_t> shader = content::WriteShaderFile(content::SampleTerrainShaderFile());
    const struct {
        std::vector<std::vector<std::uint8_t>> sections;
        bool pattern;
        bool variant;
    } cases[] = {{{terrain, shader, SmallTexture(), SmallTexture()}, true, false},
                 {{terrain, shader, SmallTexture()}, false, true},
                 {{terrain, shader}, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sections.size());
        source.files[3027] = content::WriteSectionFile(c.sections);
        CStageManager* stage = NewStage();
        CStageLoader* loader = CStageLoader::Create(stage, &allocator, &allocator, 0);
        ASSERT_NE(loader, nullptr);
        EXPECT_EQ(loader->ReadTerrainFile(&loader->GetFileSet()->terrainReader), 1);
        EXPECT_EQ(stage->stageObject->terrain->HasPatternTextures(), c.pattern);
        EXPECT_EQ(stage->stageObject->terrain->HasVariantTexture(), c.variant);
        loader->Release();
        stage->Release();
    }
    // Without its shader, or with a table over its room, the terrain fails.
    for (const std::vector<std::vector<std::uint8_t>>& sections :
         {std::vector<std::vector<std::uint8_t>>{terrain},
          std::vector<std::vector<std::uint8_t>>(5, terrain)}) {
        // One section is a terrain without a shader; five are more than the four the table takes.
        // Both must make the read return 0, and loader and stage are still released as usual
        // afterwards.
        source.files[3027] = content::WriteSectionFile(sections);
        CStageManager* stage = NewStage();
        CStageLoader* loader = CStageLoader::Create(stage, &allocator, &allocator, 0);
        ASSERT_NE(loader, nullptr);
        EXPECT_EQ(loader->ReadTerrainFile(&loader->GetFileSet()->terrainReader), 0);
        loader->Release();
        stage->Release();
    }
    EXPECT_EQ(allocator.BytesInUse(), 0);
}

// Sections beyond the first two are optional: the read still returns 1, and the grids and
// materials that would come from them stay null. With no materials to load, no graphics device is
// needed. The link table and the scene builder are made all the same.
TEST_F(StageLoaderTest, MainDataOfTwoSectionsBuildsTheNavigationAndCellGridsOnly) {
    source.files[3026] = content::WriteStageCompressedImage(source.files[3026]);
    CStageManager* stage = NewStage();
    CStageLoader* loader = CStageLoader::Create(stage, &allocator, &allocator, 0);
    ASSERT_NE(loader, nullptr);
    ASSERT_EQ(loader->ReadMainData(), 1);
    ASSERT_NE(stage->navigationGrid, nullptr);
    // 2 x 3 navigation cells times five map cells on each axis gives 10 x 15.
    EXPECT_EQ(loader->GetCellGridWidth(), 10);
    EXPECT_EQ(loader->GetCellGridHeight(), 15);
    ASSERT_NE(stage->areaGrid, nullptr);
    EXPECT_EQ(stage->areaGrid->width, 10);
    EXPECT_EQ(stage->areaGrid->height, 15);
    // Published while the stage lives.
    EXPECT_EQ(GetStageAreaGrid(), stage->areaGrid);
    EXPECT_EQ(stage->fieldGrid, nullptr);
    EXPECT_EQ(stage->heightGrid, nullptr);
    EXPECT_EQ(stage->stageObject->context.materialSet, nullptr);
    EXPECT_NE(stage->linkTable, nullptr);
    EXPECT_NE(stage->stageObject->sceneBuilder, nullptr);
    loader->Release();
    stage->Release();
    // The published pointer has to be cleared along with the stage, or later lookups would reach a
    // freed grid.
    EXPECT_EQ(GetStageAreaGrid(), nullptr);
    EXPECT_EQ(allocator.BytesInUse(), 0);
}

// The read needs both the stage texture and the render settings, so one case has both and two
// cases lack one of them. The case without the texture comes last because the file is erased from
// the source and not put back.
TEST_F(StageLoaderTest, SampleMainDataBuildsEveryPartAndAMissingStageTextureFailsIt) {
    source.files[3026] = content::WriteStageCompressedImage(content::SampleStageMainData());
    MakeDevice();
    ASSERT_FALSE(HasFatalFailure());
    // The settings get their own heap, so their bytes never mix with the loader's and stage's
    // count. It is checked once at the end, after the last settings are released.
    CFailingAllocator settingsHeap{1 << 20};
    // Without the scene render settings the stage has no materials: it fails to load.
    const struct {
        bool textured;
        bool settings;
    } cases[] = {{true, true}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "textured " << c.textured << ", settings " << c.settings);
        if (!c.textured) source.files.erase(3121);
        if (c.settings) {
            ASSERT_NE(CreateSceneRenderSettings(&settingsHeap, 400, &settingsHeap), nullptr);
        }
        CStageManager* stage = NewStage();
        CStageLoader* loader = CStageLoader::Create(stage, &allocator, &allocator, 0);
        ASSERT_NE(loader, nullptr);
        EXPECT_EQ(loader->ReadMainData(), c.textured && c.settings ? 1 : 0);
        if (c.textured && c.settings) {
            EXPECT_NE(stage->fieldGrid, nullptr);
            EXPECT_NE(stage->heightGrid, nullptr);
            EXPECT_NE(stage->stageObject->context.materialSet, nullptr);
            EXPECT_NE(stage->stageObject->context.objectLists, nullptr);
            // This branch is entered only with settings, so the line requires a map object table
            // to be there.
            EXPECT_EQ(stage->stageObject->context.mapObjectTable != nullptr, c.settings);
        }
        loader->Release();
        stage->Release();
        // Comes after the stage's release, so the settings outlive the materials loaded with them.
        // It also runs in the case that created none.
        ReleaseSceneRenderSettings();
        EXPECT_EQ(allocator.BytesInUse(), 0);
    }
    EXPECT_EQ(settingsHeap.BytesInUse(), 0);
}

// Four kinds of damage: section starts out of order, a compressed image short of its last four
// bytes, too few map cells, and too few field cells. Each must make the read return 0 and leave
// nothing allocated after release, whatever had been built before the fault was met.
TEST_F(StageLoaderTest, DamagedMainDataFailsTheRead) {
    std::vector<std::uint8_t> backwards = source.files[3026];
    backwards[8] = 0;
    std::vector<std::uint8_t> cut = content::WriteStageCompressedImage(source.files[3026]);
    cut.resize(cut.size() - 4);
    // Cells the grid's size asks for but the section lacks; field cells running past their section.
    const std::vector<std::uint8_t> fewCells = content::WriteSectionFile(
        {content::WriteStageNavigationSection(0, 0, 2, 3),
         content::WriteStageCellGridSection(std::vector<content::SStageCell>(10 * 15 - 1))});
    // The map cells are right here, 5 x 5 = 25 for a 1 x 1 navigation grid, so the field grid
    // alone is at fault: 4 x 4 needs 16 cells and 15 are given.
    const std::vector<std::uint8_t> fieldPast =
        content::WriteSectionFile({content::WriteStageNavigationSection(0, 0, 1, 1),
                                   content::WriteStageCellGridSection(std::vector<content::SStageCell>(25)),
                                   content::WriteStageFieldGridSection(4, 4, std::vector<std::uint8_t>(15))});
    for (const std::vector<std::uint8_t>& file : {backwards, cut, fewCells, fieldPast}) {
        source.files[3026] = file;
        CStageManager* stage = NewStage();
        CStageLoader* loader = CStageLoader::Create(stage, &allocator, &allocator, 0);
        ASSERT_NE(loader, nullptr);
        EXPECT_EQ(loader->ReadMainData(), 0);
        loader->Release();
        stage->Release();
        EXPECT_EQ(allocator.BytesInUse(), 0);
    }
}

TEST_F(StageLoaderTest, AShortMapCellGridFailsTheReadAndSaysWhere) {
    // One 16-byte cell short of the 10 x 15 cells that a 2 x 3 navigation grid asks for.
    const std::vector<std::uint8_t> file = content::WriteSectionFile(
        {content::WriteStageNavigationSection(0, 0, 2, 3),
         content::WriteStageCellGridSection(std::vector<content::SStageCell>(10 * 15 - 1))});
    // Stored uncompressed, so an offset worked out from these bytes can be compared directly with
    // the one the loader reports.
    source.files[3026] = file;
    // The start of section 1, the map cells, read from the file's table with the low byte first.
    const std::uint32_t cells = file[8] | (file[9] << 8) | (file[10] << 16) | (file[11] << 24);
    CStageManager* stage = NewStage();
    CStageLoader* loader = CStageLoader::Create(stage, &allocator, &allocator, 0);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->ReadMainData(), 0);
    // A grid that fails to build must be neither kept in the stage nor published.
    EXPECT_EQ(stage->areaGrid, nullptr);
    EXPECT_EQ(GetStageAreaGrid(), nullptr);
    EXPECT_EQ(loader->GetLoadFault().fileId, 3026u);
    EXPECT_EQ(loader->GetLoadFault().record, 1u);
    // The fault points at the start of the section that is too short, not at the place where the
    // cells run out.
    EXPECT_EQ(loader->GetLoadFault().offset, cells);
    loader->Release();
    stage->Release();
    EXPECT_EQ(allocator.BytesInUse(), 0);
}

TEST_F(StageLoaderTest, ADamagedNavigationGridFailsTheReadAndSaysWhere) {
    content::SStageNavigationGrid grid;
    grid.width = 2;
    grid.height = 3;
    grid.cells.resize(2);
    // The grid is 2 wide, so x may be 0 or 1. Cell 0 keeps its defaults, which puts the fault in
    // the second record.
    grid.cells[1].x = 5;  // outside the grid
    const std::vector<std::uint8_t> file = content::WriteSectionFile(
        {content::WriteStageNavigationGrid(grid),
         content::WriteStageCellGridSection(std::vector<content::SStageCell>(10 * 15))});
    source.files[3026] = file;
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) | (file[at + 3] << 24));
    };
    const std::uint32_t navigation = u32(4);
    // The word 8 bytes into the navigation section gives the distance from the section's start to
    // its cell records.
    const std::uint32_t records = navigation + u32(navigation + 8);
    CStageManager* stage = NewStage();
    CStageLoader* loader = CStageLoader::Create(stage, &allocator, &allocator, 0);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->ReadMainData(), 0);
    EXPECT_EQ(stage->navigationGrid, nullptr);
    EXPECT_EQ(loader->GetLoadFault().fileId, 3026u);
    EXPECT_EQ(loader->GetLoadFault().record, 1u);
    // Cell 1 starts 64 bytes after cell 0, so the fault names the damaged record itself and not
    // just its section.
    EXPECT_EQ(loader->GetLoadFault().offset, records + 64);
    loader->Release();
    stage->Release();
    EXPECT_EQ(allocator.BytesInUse(), 0);
}

// Closes the gate, saves, reopens it and restores, asking for the same route after each change. A
// change to the gate makes the route tables out of date: requests answer kGridBusy until enough
// updates have rebuilt them, and only then kPlanned or kNoRoute.
TEST_F(StageLoaderTest, TheSampleStagesGateLinkClosesRoutesAcrossItAndItsStateSurvivesASave) {
    MakeDevice();
    ASSERT_FALSE(HasFatalFailure());
    UseSettings();
    source.files[3026] = content::WriteStageCompressedImage(content::SampleStageMainData());
    CStageManager* stage = NewStage();
    CStageLoader* loader = CStageLoader::Create(stage, &allocator, &allocator, 0);
    ASSERT_NE(loader, nullptr);
    ASSERT_EQ(loader->ReadMainData(), 1);
    CNavigationGrid* grid = stage->navigationGrid;
    CStageLinkTable* table = stage->linkTable;
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(grid->cellCount, 64u);
    EXPECT_TRUE(grid->AreTablesCurrent());
    // The stage's updates rebuild the route rows a frame's budget at a time.
    const auto rebuild = [&]() {
        // Bounded at twice the cell count, 128 updates for 64 cells, so a rebuild that never
        // finishes fails the check below instead of hanging the test.
        for (std::uint32_t frame = 0; frame < 2 * grid->cellCount && !grid->AreTablesCurrent(); ++frame)
            stage->Update(0.0f);
        EXPECT_TRUE(grid->AreTablesCurrent());
    };

    // The two ends of the route, 2,500 apart along x at the same z, on either side of the gate.
    const zuno::S_VECTOR4 left = {1250.0f, 0.0f, 1250.0f, 1.0f};
    const zuno::S_VECTOR4 right = {3750.0f, 0.0f, 1250.0f, 1.0f};
    // One handle serves every request below, so asking again also has to work for a handle that
    // already holds a route.
    std::int32_t handle = CStageLinkTable::kNoSlot;
    ASSERT_EQ(table->AcquireRoute(&handle, left, right, 0, -1.0f), CStageLinkTable::kPlanned);
    // The other way across is the layer-1 passage: closing the gate cuts layer 0 off.
    ASSERT_EQ(grid->SetGateLinkOpen(0, 0, 0, 0), 1);
    EXPECT_EQ(table->AcquireRoute(&handle, left, right, 0, -1.0f), CStageLinkTable::kGridBusy);
    rebuild();
    EXPECT_EQ(table->AcquireRoute(&handle, left, right, 0, -1.0f), CStageLinkTable::kNoRoute);
    EXPECT_EQ(table->AcquireRoute(&handle, left, right, 1, -1.0f), CStageLinkTable::kPlanned);

    // The stage's save carries the closed link back over a reopened one.
    std::vector<std::uint8_t> save(stage->SaveStateBound(), 0);
    // The buffer is sized by an upper bound, and SaveState returns the end of what it really
    // wrote. The restore below is given that end, not the size of the buffer.
    std::uint8_t* end = stage->SaveState(save.data());
    ASSERT_NE(end, nullptr);
    // Taken while the gate is closed, as the bytes the grid must show again after the restore.
    std::vector<std::uint8_t> before(grid->GetCellStateBytes());
    grid->SaveCellState(before.data());
    ASSERT_EQ(grid->SetGateLinkOpen(0, 0, 0, 1), 1);
    EXPECT_EQ(table->AcquireRoute(&handle, left, right, 0, -1.0f), CStageLinkTable::kGridBusy);
    rebuild();
    EXPECT_EQ(table->AcquireRoute(&handle, left, right, 0, -1.0f), CStageLinkTable::kPlanned);
    // Returning end shows that the restore consumed exactly the bytes the save had written.
    EXPECT_EQ(stage->RestoreState(save.data(), end), end);
    std::vector<std::uint8_t> after(grid->GetCellStateBytes());
    grid->SaveCellState(after.data());
    EXPECT_EQ(after, before);
    // No rebuild comes in between: after a restore the route tables already match the closed gate,
    // so the answer is kNoRoute at once and not kGridBusy.
    EXPECT_EQ(table->AcquireRoute(&handle, left, right, 0, -1.0f), CStageLinkTable::kNoRoute);
    loader->Release();
    stage->Release();
    EXPECT_EQ(allocator.BytesInUse(), 0);
}

}  // namespace

TEST_F(StageLoaderTest, TheSampleStagesWalledCellStopsPathsAndCamerasAndItsMapCellsBlockHalveAndSplit) {
    MakeDevice();
    ASSERT_FALSE(HasFatalFailure());
    UseSettings();
    source.files[3026] = content::WriteStageCompressedImage(content::SampleStageMainData());
    CStageManager* stage = NewStage();
    CStageLoader* loader = CStageLoader::Create(stage, &allocator, &allocator, 0);
    ASSERT_NE(loader, nullptr);
    ASSERT_EQ(loader->ReadMainData(), 1);
    using Sample = content::SSampleStage;
    // Gives a point by its cell and an offset from the cell's low corner, with cells 500 wide.
    // Offsets may leave the cell: x of -400 lies 100 into the cell to the west, and 900 lies 400
    // into the one to the east.
    const auto at = [](const std::uint32_t cell[2], float fx, float fz) {
        return zuno::S_VECTOR4{static_cast<float>(cell[0]) * 500.0f + fx, 0.0f,
                               static_cast<float>(cell[1]) * 500.0f + fz, 1.0f};
    };
    const CAreaGrid* area = GetStageAreaGrid();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->GetCollisionKind(at(Sample::kWalledCell, 250.0f, 250.0f)), 1);
    // The two points mirror each other across the cell's diagonal, so one falls in the blocked
    // half and the other in the open one. The split cell below is probed with the same pair and
    // gives a different area byte on either side.
    EXPECT_TRUE(area->IsBlocked(at(Sample::kHalfBlockedCell, 100.0f, 400.0f), true));
    EXPECT_FALSE(area->IsBlocked(at(Sample::kHalfBlockedCell, 400.0f, 100.0f), true));
    EXPECT_EQ(area->GetSplitAreaByte(at(Sample::kSplitCell, 100.0f, 400.0f)), 1);
    EXPECT_EQ(area->GetSplitAreaByte(at(Sample::kSplitCell, 400.0f, 100.0f)), 2);
    // Cells 0 and 9 of the first row, at opposite ends of the 10-cell width, carry different area
    // bytes.
    EXPECT_EQ(area->GetSplitAreaByte({250.0f, 0.0f, 250.0f, 1.0f}), 1);
    EXPECT_EQ(area->GetSplitAreaByte({4750.0f, 0.0f, 250.0f, 1.0f}), 2);

    // Through the walled cell from the west a path is blocked and a camera stops short of it; a row further
    // north both pass.
    const zuno::S_VECTOR4 west = at(Sample::kWalledCell, -400.0f, 250.0f);
    const zuno::S_VECTOR4 east = at(Sample::kWalledCell, 900.0f, 250.0f);
    // The two sweeps report in opposite senses: SweepPath returns 0 when blocked and 1 when clear,
    // while SweepCamera returns 0 when nothing is hit.
    EXPECT_EQ(SweepPath(west, east, 5.0f, 0.0f), 0);
    // Starts at the far end, so the bounds below can hold only if the sweep moves it.
    zuno::S_VECTOR4 eye = east;
    EXPECT_NE(SweepCamera(west, east, 5.0f, &eye, nullptr), 0u);
    // west.x + 400 is the walled cell's western edge, so the camera must stop before the wall yet
    // still have left its start.
    EXPECT_LT(eye.x, west.x + 400.0f);
    EXPECT_GT(eye.x, west.x);
    // A z offset of -250 is the middle of the row before, which runs past the walled cell without
    // touching it.
    const zuno::S_VECTOR4 northWest = at(Sample::kWalledCell, -400.0f, -250.0f);
    const zuno::S_VECTOR4 northEast = at(Sample::kWalledCell, 900.0f, -250.0f);
    EXPECT_EQ(SweepPath(northWest, northEast, 5.0f, 0.0f), 1);
    EXPECT_EQ(SweepCamera(northWest, northEast, 5.0f, &eye, nullptr), 0u);
    loader->Release();
    stage->Release();
    EXPECT_EQ(GetStageAreaGrid(), nullptr);
    EXPECT_EQ(allocator.BytesInUse(), 0);
}
