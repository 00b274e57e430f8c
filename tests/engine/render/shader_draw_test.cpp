// A shader over a written archive on the headless device: set-up, program creation, the draw bracket,
// sampler names, parameters by name and code, linking, and the material block.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/input_stream.h"
#include "engine/render/shader.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shadow_mapper.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/render/constant_call_log.h"
#include "tests/engine/render/shader_constants_fixture.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/shader_code_writer.h"
#include "tools/content/shader_file_writer.h"
#include "tools/content/texture_writer.h"

namespace zuno_test {
namespace {

using zuno::CShader;

// Sets up shaders from archives written in memory and checks what they leave in their own fields,
// in the state manager's tables and in the headless device's call log. A test takes a file
// description, often TwoPasses(), changes a field or two, and hands it to Build(), which writes
// the archive and sets up the shader. The tests then go through Begin, BeginPass, CommitChanges,
// EndPass and End in that order. The manager belongs to the fixture and outlives the local shader,
// so tests that bind a shader or lend the manager a local pointer clear it again before they
// return.
class ShaderDrawTest : public ShaderConstantsTest {
protected:
    // The base set-up comes first because the manager is created on its device. A fatal failure
    // here makes GoogleTest skip the test body, so tests use the manager without a null check.
    void SetUp() override {
        ShaderConstantsTest::SetUp();
        manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);
    }

    // A failed set-up is reported with EXPECT because ASSERT can't be used in a function that
    // returns a value. The caller therefore still gets the object and goes on.
    std::unique_ptr<SBuiltShader> Build(const content::SShaderFile& file) {
        auto built = BuildShader(device, content::WriteShaderFile(file));
        EXPECT_TRUE(built->setUp);
        return built;
    }

    // The base file has two light records and two passes, so passes holds 2 x 2 = 4 rows. A row
    // gives the index of the vertex program, the pixel program and the binding record, with -1 for
    // none. Whoever adds a light record has to add two more rows as well.
    static content::SShaderFile TwoPasses() {
        content::SShaderFile file;
        file.passCount = 2;
        // The third value is the render mode, 2 for record 0 and 0 for record 1, so a change of
        // variant is also a change of mode. The first number in the inner braces limits the
        // directional lights, to 1 and to 2.
        file.lightRecords = {{0, {1, 0, 0, 0}, 2, {0, 0}, 0, 0, 0, 0},
                             {0, {2, 1, 0, 0}, 0, {0, 0}, 0, 0, 0, 0}};
        file.vertexPrograms = {ProgramCode(content::EShaderStage::Vertex, {MatrixConstant("mL2P", 0)})};
        // Both passes share the vertex program and differ in the pixel program, so a step from
        // pass 0 to pass 1 has one program to change.
        file.pixelPrograms = {ProgramCode(content::EShaderStage::Pixel, {VectorConstant("cDiff", 0)}),
                              ProgramCode(content::EShaderStage::Pixel, {VectorConstant("cAmb", 1)})};
        file.constantMask = 1;
        file.passes = {{0, 0, -1}, {0, 1, -1}, {0, 0, -1}, {0, 1, -1}};
        return file;
    }
};

TEST_F(ShaderDrawTest, AShaderWithoutArchiveHasSixteenSamplersAndNoVariants) {
    CShader shader;
    EXPECT_EQ(shader.flags, 0x3C0u);
    ASSERT_TRUE(shader.Setup(device, system->GetAllocator(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                             nullptr, nullptr));
    EXPECT_EQ(shader.totalSamplerCount, 16);
    EXPECT_EQ(shader.firstShadowStage, -1);
    EXPECT_EQ(shader.presence, 0u);
    // 0x100 is already part of 0x3C0, so what set-up adds here is 0x18, and the sum is 0x3D8.
    EXPECT_EQ(shader.flags, 0x3C0u | 0x18u | 0x100u);
    EXPECT_EQ(shader.materialBlock.defaultEntry, -1);
    EXPECT_TRUE(shader.CreateAllPrograms());
    EXPECT_EQ(shader.GetDefaultParameterData(), shader.GetDefaultParameterData());
}

TEST_F(ShaderDrawTest, FiveExtraTablesFailTheSetUp) {
    zuno::CShaderParameterTable* tables[5] = {};
    CShader shader;
    EXPECT_FALSE(shader.Setup(device, system->GetAllocator(), nullptr, nullptr, nullptr, 5, tables, nullptr,
                              nullptr, nullptr));
}

// Programs can be made in two ways. CreateAllPrograms makes them at once and lets the archive drop
// its program part. Without that call, Begin makes those of the combination about to be drawn, and
// the part has to stay because other combinations may still need it.
TEST_F(ShaderDrawTest, CreatingAllProgramsFreesTheProgramPartAndOnDemandKeepsIt) {
    auto all = Build(TwoPasses());
    ASSERT_TRUE(all->shader->CreateAllPrograms());
    EXPECT_FALSE(all->archive->HasProgramPart());
    for (int i = 0; i < 2; ++i) EXPECT_NE(all->pixelPrograms[i], nullptr);

    auto demand = Build(TwoPasses());
    CShader& shader = *demand->shader;
    ASSERT_NE(shader.flags & CShader::kFlagMakePrograms, 0u);
    ASSERT_TRUE(shader.Begin());
    EXPECT_TRUE(demand->archive->HasProgramPart());
    EXPECT_NE(demand->pixelPrograms[0], nullptr);
    EXPECT_NE(demand->pixelPrograms[1], nullptr) << "every pass of the combination";
    shader.End();
    // The shader is unbound while it still exists: the local that owns it is destroyed at the end
    // of the body, before the fixture and its manager.
    manager->BindShader(nullptr);
}

// Walks through the modes 0, 2, 0 and 3. Leaving mode 2 writes that mode's record, modeRecord[2],
// into draw parameter 20 and marks it dirty, while leaving mode 0 writes nothing.
TEST_F(ShaderDrawTest, BeginResetsTheModeParameterOfTheModeLeft) {
    content::SShaderFile file = TwoPasses();
    // A third variant with mode 3, together with its two pass rows, gives a change that neither
    // enters nor leaves mode 2.
    file.lightRecords.push_back({0, {1, 0, 0, 0}, 3, {0, 0}, 0, 0, 0, 0});
    file.passes.insert(file.passes.end(), {{0, 0, -1}, {0, 1, -1}});
    auto built = Build(file);
    CShader& shader = *built->shader;
    ASSERT_TRUE(shader.CreateAllPrograms());
    manager->modeRecord[2] = 7;
    manager->renderMode = 0;
    ASSERT_TRUE(shader.Begin()) << "record 0 has mode 2";
    EXPECT_EQ(manager->renderMode, 2u);
    EXPECT_EQ(manager->drawTable->dirty & zuno::ShaderParamBit(20), 0u) << "0 to 2 resets nothing";
    shader.End();
    shader.SetLightVariant(1);
    ASSERT_TRUE(shader.Begin());
    EXPECT_EQ(manager->renderMode, 0u);
    EXPECT_NE(manager->drawTable->dirty & zuno::ShaderParamBit(20), 0u) << "2 to 0 resets parameter 20";
    EXPECT_EQ(manager->drawTable->Entry(20).value.ints[0], 7);
    shader.End();
    // Parameter 20 is still dirty from the last change, so the bits are cleared to show what the
    // next Begin does by itself.
    manager->drawTable->dirty = 0;
    shader.SetLightVariant(2);
    ASSERT_TRUE(shader.Begin());
    EXPECT_EQ(manager->renderMode, 3u);
    EXPECT_EQ(manager->drawTable->dirty, 0u) << "0 to 3 resets nothing";
    shader.End();
    manager->BindShader(nullptr);
}

// Begin compares the light record's state words with those the manager holds, and sets up the view
// again when they differ.
TEST_F(ShaderDrawTest, ChangedStateWordsSetUpTheViewAgain) {
    content::SShaderFile file = TwoPasses();
    file.lightRecords[0].stateWords[0] = 3;
    auto built = Build(file);
    CShader& shader = *built->shader;
    ASSERT_TRUE(shader.CreateAllPrograms());
    manager->cameraTable->dirty = 0;
    // Writing the field directly sets no dirty bit. It leaves an eye value that the new view
    // set-up has to replace, which then shows in the dirty bits.
    manager->cameraTable->Entry(zuno::kCameraEye).value.floats[0] = 99.0f;
    ASSERT_TRUE(shader.Begin());
    EXPECT_EQ(manager->stateWords[0], 3u);
    EXPECT_NE(manager->cameraTable->dirty, 0u) << "the view constants were set again";
    shader.End();
    // The manager now holds the word 3 from the first Begin, so a second Begin with the same
    // variant finds nothing to change.
    manager->cameraTable->dirty = 0;
    ASSERT_TRUE(shader.Begin());
    EXPECT_EQ(manager->cameraTable->dirty, 0u) << "unchanged words";
    shader.End();
    manager->BindShader(nullptr);
}

TEST_F(ShaderDrawTest, AShadowWordWithAMapperAsksForItsSamplers) {
    content::SShaderFile file = TwoPasses();
    file.lightRecords[0].shadowWord = 1;
    auto built = Build(file);
    CShader& shader = *built->shader;
    ASSERT_TRUE(shader.CreateAllPrograms());
    zuno::CShadowMapper mapper;
    manager->receiverMapper = &mapper;
    // The flag is cleared first, so that finding it set afterwards can only be the work of Begin.
    shader.flags &= ~CShader::kFlagShadowSamplers;
    ASSERT_TRUE(shader.Begin());
    EXPECT_NE(shader.flags & CShader::kFlagShadowSamplers, 0u);
    shader.End();
    // The mapper is a local declared after the shader's owner and is destroyed before it, so the
    // manager must let go of the pointer here.
    manager->receiverMapper = nullptr;
    manager->BindShader(nullptr);
}

TEST_F(ShaderDrawTest, ADrawOfPassesMakesNoRedundantDeviceCall) {
    auto built = Build(TwoPasses());
    CShader& shader = *built->shader;
    ASSERT_TRUE(shader.CreateAllPrograms());
    ASSERT_TRUE(shader.Begin());
    ASSERT_TRUE(shader.BeginPass(0));
    EXPECT_EQ(shader.currentPass, 0);
    // This first commit sends whatever Begin and BeginPass left dirty. It comes before the log is
    // switched on, so the logged commit below starts from a settled state.
    shader.CommitChanges();
    d3d9::EnableCallLog(device->GetD3DDevice(), true);
    // Constant uploads are recorded in this log, apart from the device's call log, so both have to
    // be empty to show that the commit did nothing.
    CConstantCallLog constants;
    shader.CommitChanges();
    EXPECT_TRUE(d3d9::TakeCallLog(device->GetD3DDevice()).empty()) << "nothing was dirty";
    EXPECT_TRUE(constants.Calls().empty());
    shader.EndPass();
    EXPECT_EQ(shader.currentPass, -1);
    ASSERT_TRUE(shader.BeginPass(1));
    const std::vector<std::string> calls = d3d9::TakeCallLog(device->GetD3DDevice());
    ASSERT_EQ(calls.size(), 1u) << "only the second pass's pixel program";
    EXPECT_EQ(calls[0].rfind("SetPixelShader(", 0), 0u);
    shader.EndPass();
    shader.End();
    d3d9::EnableCallLog(device->GetD3DDevice(), false);
    manager->BindShader(nullptr);
    manager->BindVertexProgram(nullptr);
    manager->BindPixelProgram(nullptr);
}

// The number of lights packed is the smaller of the view's count and the record's limit. The view
// has 3 and record 1 allows 2, so 2 are packed. This happens in CommitChanges, which also leaves
// the low four dirty bits of the light table clear.
TEST_F(ShaderDrawTest, DirtyLightsArePackedWithTheRecordsCounts) {
    auto built = Build(TwoPasses());
    CShader& shader = *built->shader;
    ASSERT_TRUE(shader.CreateAllPrograms());
    shader.SetLightVariant(1);
    ASSERT_TRUE(shader.Begin());
    zuno::S_DIRECTIONAL_LIGHT lights[3] = {};
    manager->defaultView.directionalLights = lights;
    manager->defaultView.lightCounts[zuno::kLightDirectional] = 3;
    manager->BindDirectionalLights(3);
    shader.CommitChanges();
    EXPECT_EQ(manager->packedLightCounts[zuno::kLightDirectional], 2) << "the A record allows two";
    EXPECT_EQ(manager->lightSourceTable->dirty & 0xF, 0u);
    shader.End();
    manager->BindShader(nullptr);
    // The default view points at the local array, which ends with this body, so both the pointer
    // and its count are taken back.
    manager->defaultView.directionalLights = nullptr;
    manager->defaultView.lightCounts[zuno::kLightDirectional] = 0;
}

// Stage names come from several records. The texture record gives stages 0 to 3, the shadow
// samplers follow at 4 and 5, and binding entries name the stage they ask for. That lets one of
// them rename stage 0 and another sit at stage 7, with stage 6 left unnamed between them.
TEST_F(ShaderDrawTest, SamplerNamesFollowTheTextureShadowAndBindingRecords) {
    content::SShaderFile file;
    file.textureRecords = {{0x20, 3, {}}};
    file.lightRecords = {{0, {}, 0, {}, 4, 0, 0, 0}};
    // The first entry has secondary code 0, so its primary code 17 picks a slot in the first half
    // of the table. The second has secondary code 3, which picks slot 3 of the second half
    // instead. Its 64 ends up as stage 0 and its -1 as register 8.
    file.bindings = {{1, {{17, 0, 7, 2, "sLightMap"}, {7, 3, 64, -1, "sPattern"}}}};
    file.passes = {{-1, -1, 0}};
    auto built = Build(file);
    CShader& shader = *built->shader;
    const char* expected[] = {"sPattern", "sStage1", "sStage2", "sSpMap",
                              "sShadow",  "sJitter", nullptr,   "sLightMap"};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        if (expected[i] == nullptr) {
            EXPECT_EQ(shader.samplerNames[i], nullptr);
        } else {
            ASSERT_NE(shader.samplerNames[i], nullptr);
            EXPECT_STREQ(shader.samplerNames[i], expected[i]);
        }
    }
    EXPECT_EQ(shader.firstShadowStage, 4);
    EXPECT_EQ(shader.shadowStageCount, 1);
    // The sum is 7, as many as the named stages 0 to 5 and 7. The gap at stage 6 isn't counted, so
    // the total can't be read as the last stage plus one.
    EXPECT_EQ(shader.totalSamplerCount, 3 + 1 + 1 + 1 + 1);
    // The binding entries in their slots: code 17 is column 1 of row 2, code 3 of the second half.
    const zuno::S_SHADER_BINDING_SLOT& light = shader.slotTable.slots[0][17];
    EXPECT_EQ(light.samplerStage, 7);
    EXPECT_EQ(light.coordinateRegister, 2);
    EXPECT_EQ(shader.slotTable.slots[1][3].samplerStage, 0);
    EXPECT_EQ(shader.slotTable.slots[1][3].coordinateRegister, 8);
    // This is one above register 2 of the first entry. The 8 that stands in for -1 in the second
    // entry doesn't raise it.
    EXPECT_EQ(shader.slotTable.highestRegister, 3);
    EXPECT_EQ(shader.slotTable.empty, 0);
}

// Both extra tables share one layout, so only the way of addressing decides which one is written.
// A name goes to the first table that has it, while a code names its table directly.
TEST_F(ShaderDrawTest, ParametersByNameAndCodeReachTheirTables) {
    static constexpr zuno::S_SHADER_PARAMETER_DESC kExtra[] = {{"fScale", 3, zuno::kShaderParamFloat4, 0},
                                                               {"nCount", 3, zuno::kShaderParamInt, 0}};
    static constexpr zuno::S_SHADER_PARAMETER_DESC_NODE kNode = {nullptr, 0, 2, kExtra};
    zuno::CShaderParameterTable* first = zuno::CShaderParameterTable::Create(nullptr, &kNode, 0);
    zuno::CShaderParameterTable* second = zuno::CShaderParameterTable::Create(nullptr, &kNode, 0);
    zuno::CShaderParameterTable* extra[2] = {first, second};
    {
        auto built = BuildShader(device, content::WriteShaderFile({}), nullptr, 2, extra);
        ASSERT_TRUE(built->setUp);
        CShader& shader = *built->shader;
        // One reference belongs to the creator and one to the shader. The shader goes away at the
        // end of the inner scope, which is why the two Release calls after it can expect 0.
        EXPECT_EQ(first->refCount, 2);
        const float value[4] = {1, 2, 3, 4};
        EXPECT_TRUE(shader.SetParameterByName("fScale", 4, 0, value));
        EXPECT_EQ(first->Entry(0).value.floats[2], 3.0f) << "the first table that knows the name";
        EXPECT_FALSE(shader.SetParameterByName("nNone", 4, 0, value));
        const std::int32_t count = 5;
        // The code is 1 + 32768 = 32769. Its bits 14 and 15 hold 2, the second extra table counted
        // from one, and the bits below hold 1, the index of nCount in that table.
        EXPECT_TRUE(shader.SetParameterByCode(1 + 2 * 16384, 5, 1, &count, "nCount"));
        EXPECT_EQ(second->Entry(1).value.ints[0], 5) << "code bits 14-15 name table 2";
        EXPECT_EQ(first->Entry(1).value.ints[0], 0);
    }
    EXPECT_EQ(first->Release(), 0);
    EXPECT_EQ(second->Release(), 0);
}

// Linking looks up the table's parameters by name in the program and writes one record for each
// into the caller's array. A parameter the program lacks takes a slot too, so next ends at 2
// although only tint was found.
TEST_F(ShaderDrawTest, LinkingFillsSlotsByNameAndFailsWhenTheyRunOut) {
    static constexpr zuno::S_SHADER_PARAMETER_DESC kOwn[] = {{"tint", 3, zuno::kShaderParamFloat4, 0},
                                                             {"absent", 3, zuno::kShaderParamFloat4, 0}};
    static constexpr zuno::S_SHADER_PARAMETER_DESC_NODE kNode = {nullptr, 0, 2, kOwn};
    zuno::TShaderParameterTableStorage<2> own{};
    own.table.Initialize(&kNode);
    zuno::CDX9HLVertexShader* program = MakeVertexProgram({VectorConstant("tint", 5)});
    zuno::S_SHADER_CONSTANT_RECORD records[2] = {};
    zuno::CShaderProgramEntry entry{program, 2, records};
    std::uint32_t next = 0;
    ASSERT_TRUE(entry.LinkVertexTable(&own.table, 0, ~std::uint64_t{0}, &next));
    EXPECT_EQ(next, 2u);
    EXPECT_NE(records[0].handle, 0u);
    // The register word keeps the register set in its top four bits and the register number in the
    // lower twelve: 2 * 4096 + 5 = 8197 is register 5 of set 2.
    EXPECT_EQ(records[0].registerWord, 2 * 4096 + 5);
    EXPECT_EQ(records[1].handle, 0u);
    EXPECT_EQ(records[1].registerWord, 0xFFFF) << "absent constants link as 0xFFFF, 0";
    EXPECT_EQ(records[1].registerCount, 0);
    // One slot can't hold two parameters, and the absent one would need a slot just like the
    // other.
    zuno::CShaderProgramEntry tight{program, 1, records};
    EXPECT_FALSE(tight.LinkVertexTable(&own.table, 0, ~std::uint64_t{0}, &next)) << "too few slots";
}

TEST_F(ShaderDrawTest, RegisterRangesAreMarkedAcrossMaskBoundaries) {
    const std::uint16_t floats = 2 * 4096;
    // Four registers from 62 on are 62 to 65, which cross the boundary at 64. The checks look at
    // 65, the last one marked, and at 66, the first one past the range.
    manager->MarkRegisterRangeDirty(floats + 62, 4);
    EXPECT_TRUE(manager->IsRegisterRangeDirty(floats + 65, 1)) << "the range goes on in the next mask";
    EXPECT_FALSE(manager->IsRegisterRangeDirty(floats + 66, 10));
    EXPECT_FALSE(manager->IsRegisterRangeDirty(1 * 4096 + 20, 2)) << "another set";
    manager->MarkRegisterRangeDirty(1 * 4096 + 3, 1);
    EXPECT_TRUE(manager->IsRegisterRangeDirty(1 * 4096 + 3, 1));
}

TEST_F(ShaderDrawTest, NamesOfARecordsListAreCountedWithinTheArchive) {
    content::SShaderFile file;
    // A record of the default data whose word at 36 leads to a list in the resident part.
    file.defaultData.resize(48, 0);
    const char* list = "alpha;beta;";
    file.defaultData.insert(file.defaultData.end(), list, list + std::strlen(list) + 1);
    const std::uint32_t offset = 48;
    // The word is written after the insert because growing the vector may move its storage. memcpy
    // is used since the bytes needn't be aligned for a 32-bit write.
    std::memcpy(&file.defaultData[36], &offset, 4);
    auto built = Build(file);
    CShader& shader = *built->shader;
    const void* record = shader.GetDefaultParameterData();
    EXPECT_EQ(shader.CountNames(record), 2) << "a trailing ; adds no name";
    char name[8];
    EXPECT_EQ(shader.GetName(name, sizeof(name), record, 1), 4);
    EXPECT_STREQ(name, "beta");
    // The name alpha needs five characters and a terminator, so a buffer of three gives 0 and not
    // a shortened name. The index 2 below is past the last name and gives 0 too.
    EXPECT_EQ(shader.GetName(name, 3, record, 0), 0) << "does not fit";
    EXPECT_EQ(shader.GetName(name, sizeof(name), record, 2), 0);
    // The array is 40 bytes long so that a word at 36 would lie inside it. The answer is 0 because
    // the pointer isn't in the archive's data, whatever the bytes say.
    std::uint8_t outside[40] = {};
    EXPECT_EQ(shader.CountNames(outside), 0) << "not a record of the archive";
}

// ---- materials ---------------------------------------------------------------------------------------

class MaterialTest : public ShaderDrawTest {
protected:
    // Entry i binds texture i under primary code i, and there is no default entry. The stage count
    // comes before the entry count in the arguments, and both have the same type, so the compiler
    // won't notice a swap. The entry count may be 16 at most, the size of the array.
    static zuno::S_MATERIAL_BLOCK Block(std::uint16_t stages, std::uint16_t entries) {
        zuno::S_MATERIAL_BLOCK block{};
        block.entryCount = entries;
        block.stageCount = stages;
        block.defaultEntry = -1;
        for (std::uint16_t i = 0; i < entries; ++i)
            block.entries[i] = {static_cast<std::int16_t>(i), i, 0, 0, {0, 0}};
        return block;
    }
};

TEST_F(MaterialTest, ABlockIsKeptWithItsOffsetAndMarksTheRebind) {
    content::SShaderFile file;
    file.textureRecords = {{0x208, 2, {}}};
    auto built = Build(file);
    CShader& shader = *built->shader;
    // These bits are set in a new shader, so they are cleared to show that SetMaterialBlock sets
    // 0x140 again.
    shader.flags &= ~0x1C0u;
    zuno::S_MATERIAL_BLOCK block = Block(2, 3);
    // The offset 4 is added to the texture index of the entries in the shader's copy: 0 becomes 4
    // and 2 becomes 6.
    EXPECT_TRUE(shader.SetMaterialBlock(&block, nullptr, 4));
    EXPECT_EQ(shader.materialBlock.entries[0].textureIndex, 4);
    EXPECT_EQ(shader.materialBlock.entries[2].textureIndex, 6);
    EXPECT_EQ(shader.flags & 0x140u, 0x140u);

    zuno::S_MATERIAL_BLOCK tooMany = Block(2, 3);
    // The count is changed afterwards because Block() itself would write past the 16 entries if it
    // were asked for 17.
    tooMany.entryCount = 17;
    EXPECT_FALSE(shader.SetMaterialBlock(&tooMany, nullptr, 0));
    zuno::S_MATERIAL_BLOCK stagesPastTotal = Block(2, 3);
    stagesPastTotal.stageCount = 4;
    EXPECT_FALSE(shader.SetMaterialBlock(&stagesPastTotal, nullptr, 0));
    EXPECT_EQ(shader.materialBlock.entryCount, 3) << "the old block stays";
}

// Two blocks count as the same when they would bind the same textures, so coordinate sets, layout
// words and technique flags may differ. Each case changes one thing in a copy of the base and is
// compared in both directions.
TEST(CompareMaterialBlocksTest, BlocksBindTheSameTexturesWhenCountsDefaultAndEntriesAgree) {
    const auto block = [](std::uint16_t stages, std::uint16_t entries) {
        zuno::S_MATERIAL_BLOCK b{};
        b.entryCount = entries;
        b.stageCount = stages;
        b.defaultEntry = -1;
        for (std::uint16_t i = 0; i < entries; ++i)
            b.entries[i] = {static_cast<std::int16_t>(i), i, static_cast<std::uint16_t>(0x10 + i), 0, {1, 2}};
        return b;
    };
    const zuno::S_MATERIAL_BLOCK base = block(2, 3);
    struct SCase {
        const char* what;
        void (*change)(zuno::S_MATERIAL_BLOCK&);
        std::uint32_t same;
    };
    // The base has 3 entries, so a change to entries[3] isn't seen. The last column is the
    // expected low byte of the result, the only part that the checks read.
    const SCase cases[] = {
        {"the same block", [](zuno::S_MATERIAL_BLOCK&) {}, 1},
        {"another coordinate set", [](zuno::S_MATERIAL_BLOCK& b) { b.entries[1].coordinateSet = 7; }, 1},
        {"other layout words", [](zuno::S_MATERIAL_BLOCK& b) { b.entries[2].layoutWords[0] = 5; }, 1},
        {"another flag byte", [](zuno::S_MATERIAL_BLOCK& b) { b.techniqueFlags = 1; }, 1},
        {"words past the entries", [](zuno::S_MATERIAL_BLOCK& b) { b.entries[3].textureIndex = 9; }, 1},
        {"another texture", [](zuno::S_MATERIAL_BLOCK& b) { b.entries[2].textureIndex = 9; }, 0},
        {"another primary code", [](zuno::S_MATERIAL_BLOCK& b) { b.entries[0].primaryCode = 1; }, 0},
        {"another secondary code", [](zuno::S_MATERIAL_BLOCK& b) { b.entries[2].secondaryCode = 4; }, 0},
        {"another stage count", [](zuno::S_MATERIAL_BLOCK& b) { b.stageCount = 3; }, 0},
        {"another entry count", [](zuno::S_MATERIAL_BLOCK& b) { b.entryCount = 2; }, 0},
        {"a default entry", [](zuno::S_MATERIAL_BLOCK& b) { b.defaultEntry = 2; }, 0},
        {"a count past the 16 entries", [](zuno::S_MATERIAL_BLOCK& b) { b.entryCount = 40; }, 0},
    };
    for (const SCase& c : cases) {
        zuno::S_MATERIAL_BLOCK other = base;
        c.change(other);
        EXPECT_EQ(zuno::CompareMaterialBlocks(&base, &other) & 0xFF, c.same) << c.what;
        EXPECT_EQ(zuno::CompareMaterialBlocks(&other, &base) & 0xFF, c.same) << c.what;
    }
    // Both counts are 40 here, so the counts agree and the comparison goes on to the entries,
    // where it has to stop at 16.
    zuno::S_MATERIAL_BLOCK past = base;
    past.entryCount = 40;
    EXPECT_EQ(zuno::CompareMaterialBlocks(&past, &past) & 0xFF, 1u) << "only the 16 entries are read";
}

// A set bit in unknownStages means that the content of that stage isn't known. A block that binds
// the same textures leaves the bits as they are, while a different one sets all sixteen, including
// those of stages filled by others.
TEST_F(MaterialTest, KnownStagesStayKnownOnlyWhileTheBlockBindsTheSameTextures) {
    auto built = Build({});
    CShader& shader = *built->shader;
    zuno::S_MATERIAL_BLOCK block = Block(1, 1);
    ASSERT_TRUE(shader.SetMaterialBlock(&block, nullptr, 0));
    // A stage filled by other means than the material, such as an effect texture.
    shader.unknownStages &= ~(1u << 9);
    block.entries[0].coordinateSet = 3;
    ASSERT_TRUE(shader.SetMaterialBlock(&block, nullptr, 0));
    EXPECT_EQ(shader.unknownStages & (1u << 9), 0u) << "the same textures";
    // The block is the same, but the offset turns texture index 0 into 1, so the comparison sees
    // another texture.
    ASSERT_TRUE(shader.SetMaterialBlock(&block, nullptr, 1));
    EXPECT_EQ(shader.unknownStages, 0xFFFFu) << "the offset moves every texture";
}

// SetMaterialBlock writes the constant into draw parameter 9 at once, with no Begin or commit.
// Below pixel model 2.0 it is halved, so 1.9921875 becomes 0.99609375.
TEST_F(MaterialTest, TheMappingConstantIsHalvedBelowPixelModel20) {
    for (const std::uint32_t model : {zuno::kPixelModel20, zuno::kPixelModel14}) {
        SCOPED_TRACE(model);
        content::SShaderFile file;
        file.pixelModel = model;
        file.textureRecords = {{0x100, 1, {}}};
        file.pixelPrograms = {ProgramCode(content::EShaderStage::Pixel, {})};
        auto built = Build(file);
        CShader& shader = *built->shader;
        zuno::S_MATERIAL_BLOCK block = Block(1, 1);
        block.entries[0].secondaryCode = 4;
        shader.SetMaterialBlock(&block, nullptr, 0);
        // Both shaders write to the same table of the shared manager. Their expected values
        // differ, so a value left by the first round would fail the second.
        const float* value = manager->drawTable->Entry(9).value.floats;
        const float scale = model < zuno::kPixelModel20 ? 0.5f : 1.0f;
        EXPECT_FLOAT_EQ(value[0], -1.007874f * scale);
        EXPECT_FLOAT_EQ(value[1], 1.9921875f * scale);
        EXPECT_FLOAT_EQ(value[2], 0.0f);
        EXPECT_FLOAT_EQ(value[3], 2.007874f * scale);
    }
}

// The coordinate sets go into one constant and are sent by CommitChanges. Setting an equal block a
// second time leaves nothing to send.
TEST_F(MaterialTest, CoordinateSetsUploadOnlyWhenTheyChange) {
    content::SShaderFile file;
    file.textureRecords = {{0x208, 2, {}}};
    file.constantMask = zuno::ShaderParamBit(6);
    file.pixelPrograms = {ProgramCode(content::EShaderStage::Pixel, {VectorConstant("texIdx", 0, 2)})};
    file.passes = {{-1, 0, -1}};
    auto built = Build(file);
    CShader& shader = *built->shader;
    ASSERT_TRUE(shader.CreateAllPrograms());
    ASSERT_TRUE(shader.Begin());
    ASSERT_TRUE(shader.BeginPass(0));
    zuno::S_MATERIAL_BLOCK block = Block(2, 2);
    block.entries[1].coordinateSet = 3;
    for (const bool changed : {true, false}) {
        SCOPED_TRACE(changed ? "new sets" : "the same sets");
        ASSERT_TRUE(shader.SetMaterialBlock(&block, nullptr, 0));
        // The log starts after the block is set and lasts for one round, so it holds the uploads
        // of this commit alone.
        CConstantCallLog log;
        shader.CommitChanges();
        ASSERT_EQ(log.Calls().size(), changed ? 1u : 0u);
        if (changed) {
            EXPECT_EQ(log.Calls()[0].count, 2u);
            // Component 1 of the first register belongs to entry 1, whose coordinate set is 3.
            EXPECT_EQ(log.Calls()[0].floats[1], 3.0f);
        }
    }
    shader.End();
    manager->BindShader(nullptr);
    manager->BindPixelProgram(nullptr);
}

// The block's stage count and flags form a key that chooses the texture record, kept in
// selected[4]. Two stages match record 1 exactly. With count 0 no record matches, and record 0
// with one texture is nearer than record 1 with two.
TEST_F(MaterialTest, TheLayoutIsCheckedAgainOnlyForADifferentBlock) {
    content::SShaderFile file;
    file.textureRecords = {{0, 1, {}}, {0, 2, {}}};
    auto built = Build(file);
    CShader& shader = *built->shader;
    zuno::S_MATERIAL_BLOCK two = Block(2, 2);
    EXPECT_TRUE(shader.SetMaterialBlock(&two, nullptr, 0));
    EXPECT_EQ(shader.selected[4], 1) << "the record of two textures";
    EXPECT_EQ(shader.flags & CShader::kFlagCheckLayout, 0u);
    EXPECT_TRUE(shader.SetMaterialBlock(&two, nullptr, 0));
    EXPECT_EQ(shader.flags & CShader::kFlagCheckLayout, 0u) << "the same layout";
    zuno::S_MATERIAL_BLOCK empty = Block(0, 0);
    shader.SetMaterialBlock(&empty, nullptr, 0);
    EXPECT_EQ(shader.selected[4], 0) << "key of count 0 and flags 0: the nearest record";
}

TEST_F(MaterialTest, TheOwnFormWithAnEmptyBlockOnlyClearsTheStageCount) {
    auto built = Build({});
    CShader& shader = *built->shader;
    shader.flags |= CShader::kFlagOwnMaterialForm;
    const float five = 5.0f;
    // Parameter 5 starts at a value other than zero, so the 0 read below has to come from
    // BindMaterialTextures.
    zuno::SetShaderParamFloats(manager->drawTable, 5, &five, 1);
    zuno::S_MATERIAL_BLOCK empty = Block(0, 0);
    ASSERT_TRUE(shader.SetMaterialBlock(&empty, nullptr, 0));
    shader.BindMaterialTextures();
    EXPECT_EQ(manager->drawTable->Entry(5).value.floats[0], 0.0f);
    EXPECT_EQ(shader.unknownStages, 0xFFFFu) << "no stage filled";
}

// Follows a texture set through a draw: SetMaterialBlock takes a reference, the pass sends the
// textures to their stages, a second commit sends none, and End gives the reference back.
TEST_F(MaterialTest, TexturesReachTheirStagesOnceAndEndReleasesTheSet) {
    content::STextureImage image;
    image.kind = 0;
    image.format = 1;
    image.log2Width = 2;
    image.log2Height = 2;
    image.levels = 1;
    image.levelData.assign(content::TextureLevelDataSize(image), 0x40);
    const std::vector<std::uint8_t> textures = content::WriteTextureFile("0200", {image, image});
    zuno::CByteArrayInputStream stream;
    stream.SetData(textures.data(), static_cast<std::uint32_t>(textures.size()));
    zuno::S_TEXTURE_LOAD_FAILURE failure{};
    zuno::CDX9TexContext* set = device->CreateTextureFromStream(&stream, 0, 0xFFFFFFFFu, &failure);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetRecordCount(), 2u);

    content::SShaderFile file = TwoPasses();
    file.textureRecords = {{0, 2, {}}};
    auto built = Build(file);
    CShader& shader = *built->shader;
    ASSERT_TRUE(shader.CreateAllPrograms());
    zuno::S_MATERIAL_BLOCK block = Block(2, 2);
    // The indices are crossed over, so a binding that took the entry's position for its texture
    // index would show up in the call log.
    block.entries[0].textureIndex = 1;
    block.entries[1].textureIndex = 0;
    ASSERT_TRUE(shader.SetMaterialBlock(&block, set, 0));
    EXPECT_EQ(set->GetRefCount(), 2);
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    ASSERT_TRUE(shader.Begin());
    d3d9::EnableCallLog(d3d, true);
    d3d9::NameForCallLog(d3d, set->GetRecord(0)->texture, "texture0");
    d3d9::NameForCallLog(d3d, set->GetRecord(1)->texture, "texture1");
    ASSERT_TRUE(shader.BeginPass(0));
    shader.CommitChanges();
    std::vector<std::string> textureCalls;
    // Programs and constants may be logged as well, so only the SetTexture calls are picked out.
    // Taking the log also empties it, and the next loop sees just the second commit.
    for (const std::string& call : d3d9::TakeCallLog(d3d)) {
        if (call.rfind("SetTexture(", 0) == 0) textureCalls.push_back(call);
    }
    EXPECT_EQ(textureCalls, (std::vector<std::string>{"SetTexture(0, texture1)", "SetTexture(1, texture0)"}));
    shader.CommitChanges();
    for (const std::string& call : d3d9::TakeCallLog(d3d)) {
        EXPECT_NE(call.rfind("SetTexture(", 0), 0u) << "no redundant " << call;
    }
    d3d9::EnableCallLog(d3d, false);
    shader.EndPass();
    // The bits are cleared so that finding them set after End shows that End asks for the material
    // to be bound again.
    shader.flags &= ~0x1C0u;
    shader.End();
    EXPECT_EQ(shader.textureSet, nullptr);
    EXPECT_EQ(set->GetRefCount(), 1);
    EXPECT_EQ(shader.flags & 0x1C0u, 0x1C0u);
    // The stages still have the textures bound, so they are emptied before the test drops its own
    // reference to the set, the last one left.
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    manager->BindShader(nullptr);
    manager->BindVertexProgram(nullptr);
    manager->BindPixelProgram(nullptr);
    set->Release();
}

// The two layout words of an entry pick rows of a fixed table, which together fill three vectors.
// Entry 0 has none, so entry 1 fills t[0] to t[2] and entry 2 fills t[3] to t[5]. The word 8 lies
// past the table and has to give zeros, not whatever follows it in memory.
TEST_F(MaterialTest, TransformWordsPastTheTableGiveZeroVectors) {
    content::SShaderFile file;
    file.textureRecords = {{0x2, 3, {}}};
    auto built = Build(file);
    CShader& shader = *built->shader;
    zuno::S_MATERIAL_BLOCK block = Block(3, 3);
    block.entries[1].layoutWords[0] = 1;
    block.entries[1].layoutWords[1] = 3;
    block.entries[2].layoutWords[0] = 8;
    block.entries[2].layoutWords[1] = 0;
    ASSERT_TRUE(shader.SetMaterialBlock(&block, nullptr, 0));
    const zuno::S_VECTOR4* t = manager->constantBuffers->texBlend;
    // Rows 1 (1, 0, 0, 0, 0) and 3 (0, 1, 1, -1, 0) of the table.
    EXPECT_EQ(t[0].x, 1.0f);
    EXPECT_EQ(t[0].y, 0.0f);
    EXPECT_EQ(t[0].z, 1.0f);
    EXPECT_EQ(t[1].y, 1.0f);
    EXPECT_EQ(t[1].z, -1.0f);
    for (int v = 3; v < 6; ++v) {
        EXPECT_EQ(t[v].x, 0.0f);
        EXPECT_EQ(t[v].y, 0.0f);
        EXPECT_EQ(t[v].z, 0.0f);
        EXPECT_EQ(t[v].w, 0.0f);
    }
}

TEST_F(MaterialTest, BindingEntriesOfSlot56OrMoreBindNothing) {
    content::SShaderFile file;
    file.bindings = {{0, {{17, 0, 3, 1, "sLightMap"}}}};
    file.passes = {{-1, -1, 0}};
    auto built = Build(file);
    CShader& shader = *built->shader;
    zuno::S_MATERIAL_BLOCK block = Block(0, 2);
    // 0x38 is 56, one past the last slot of the first half. Used as an index without a check, it
    // would land on slot 0 of the second half, which is looked at below.
    block.entries[0].primaryCode = 0x38;
    block.entries[0].coordinateSet = 5;
    block.entries[1].primaryCode = 17;
    block.entries[1].coordinateSet = 4;
    ASSERT_TRUE(shader.SetMaterialBlock(&block, nullptr, 0));
    shader.CommitChanges();
    EXPECT_EQ(shader.unknownStages & (1u << 3), 0u) << "code 17 fills its slot's stage";
    EXPECT_EQ(shader.slotTable.slots[0][17].materialEntry, 1);
    // The binding entry for code 17 names register 1, so the coordinate set 4 of the matching
    // material entry arrives at index 1.
    EXPECT_EQ(shader.coordinateSets[1], 4.0f);
    EXPECT_STREQ(shader.samplerNames[3], "sLightMap");
    EXPECT_EQ(shader.slotTable.slots[1][0].materialEntry, -1) << "nothing written past the first half";
    manager->BindShader(nullptr);
}

// The feature word holds four groups of four bits, lowest first: 0x1003 gives 3, 0, 0 and 1. Group
// 0 thus has bits 0 and 1 set, groups 1 and 2 are empty, and group 3 has bit 0.
TEST_F(MaterialTest, MaterialConstantsFollowTheFeatureGroups) {
    const float constants[16] = {0.5f, 0.5f, 0.5f, 1, 0.25f, 0.25f, 0.25f, 1, 1, 2, 3, 4, 5, 6, 7, 8};
    // A base colour of 2 keeps the cases apart: multiplied by 0.5 it gives 1, and used alone it
    // gives 2.
    manager->baseColor = {2, 2, 2, 1};
    manager->BindMaterialConstants(0x1003, constants);
    const zuno::S_SHADER_PARAMETER_ENTRY* m = &manager->materialTable->Entry(0);
    EXPECT_FLOAT_EQ(m[0].value.floats[0], 1.0f) << "base colour x colour 0";
    EXPECT_FLOAT_EQ(m[1].value.floats[0], 2.0f) << "group 1 without bit 0: the base colour";
    EXPECT_FLOAT_EQ(m[2].value.floats[3], 1.0f) << "group 2 without bit 0: (0, 0, 0, 1)";
    EXPECT_FLOAT_EQ(m[3].value.floats[0], 5.0f) << "group 3 with bit 0: the fourth group";
    EXPECT_FLOAT_EQ(m[4].value.floats[0], 1.0f) << "group 0 bit 1";
    EXPECT_FLOAT_EQ(m[4].value.floats[3], 0.0f) << "1 - group 0 bit 1";
    EXPECT_EQ(m[6].value.ints[0], 0) << "group 2";
    // With the bits cleared, the same call again shows that values are compared before they are
    // marked.
    manager->materialTable->dirty = 0;
    manager->BindMaterialConstants(0x1003, constants);
    EXPECT_EQ(manager->materialTable->dirty, 0u) << "nothing changed";
}

}  // namespace
}  // namespace zuno_test
