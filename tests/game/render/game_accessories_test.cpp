/*
 * Tests the game's shader accessories from creation to commit on a headless Direct3D 9 device.
 * Shader archives are written in memory and read back, and the creators found by name build the
 * accessories, which add parameters to the shader's table and bind textures to its stages.
 * Parameter tests read the table directly, while binding tests compare the device's log of texture
 * calls. The texture set is shared by the test and the accessories through its reference count,
 * which the ownership test follows step by step. Creators have to be alive when a shader is made,
 * because creation looks them up.
 */
#include "game/render/game_accessories.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/input_stream.h"
#include "engine/render/env_map_accessory.h"
#include "engine/render/shader.h"
#include "engine/render/shader_creation.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_parameter_table.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/shader_file_writer.h"
#include "tools/content/texture_writer.h"

namespace zuno_test {
namespace {

using zuno::S_VECTOR4;
using SOptions = std::vector<std::pair<std::string, std::uint32_t>>;

// These four options are the ones an environment map cannot be created without. The creation test
// leaves out one at a time and expects no shader.
const SOptions kEnvOptions = {{"MapType", 0}, {"Reflection", 1}, {"Transform", 0}, {"RGBS", 0}};

// The game's five creators registered as the material set-up registers them, and character shaders made
// through the shader creation routine over written archives whose one pass binds the accessories' kinds.
class GameAccessoriesTest : public GraphicsDeviceTest {
protected:
    static constexpr std::int32_t kEnvStage = 4;

    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
    }

    void TearDown() override {
        // The order matters: destroying the shaders drops the set references their accessories
        // hold, and the stages are unbound before the test gives up its own reference to the set.
        // The device goes last of the objects made here, because the steps before it still use it.
        for (zuno::CShader* shader : shaders) shader->Destroy();
        for (std::int32_t stage = 0; stage < zuno::CShader::kSamplerStages; ++stage)
            device->SetTexture(stage, nullptr);
        if (set != nullptr) set->Release();
        if (device != nullptr) d3d9::EnableCallLog(device->GetD3DDevice(), false);
        if (device != nullptr) device->Release();
        GraphicsDeviceTest::TearDown();
    }

    zuno::CShader* Make(const std::vector<content::SShaderAccessoryEntry>& accessories) {
        content::SShaderFile file;
        // In the pass, kind 6 goes to stage 4, 130 to stage 5, 134 to stage 6 and 135 to stage 7.
        // The stage numbers in the expected call logs come from this table.
        file.bindings = {{0,
                          {{6, 0, kEnvStage, -1, "sEnvMap"},
                           {130, 0, 5, -1, "sAlbedo"},
                           {134, 0, 6, -1, "sRamp"},
                           {135, 0, 7, -1, "sMask"}}}};
        file.passes = {{-1, -1, 0}};
        file.accessories = accessories;
        const std::vector<std::uint8_t> image = content::WriteShaderFile(file);
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        zuno::CShader* shader =
            zuno::CreateShader<zuno::CShader>(device, zuno::ReadShaderArchive(&stream, nullptr), nullptr);
        // A refused shader is null and is not kept, so TearDown destroys just the ones that were
        // made. A test that destroys a shader itself has to clear this list.
        if (shader != nullptr) shaders.push_back(shader);
        return shader;
    }

    // Four named textures in one set, the test holding the set's one reference.
    void MakeSet() {
        content::STextureImage image;
        image.log2Width = 2;
        image.log2Height = 2;
        image.levelData.assign(content::TextureLevelDataSize(image), 0x40);
        const std::vector<std::uint8_t> file =
            content::WriteTextureFile("0500", {image, image, image, image});
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        zuno::S_TEXTURE_LOAD_FAILURE failure{};
        set = device->CreateTextureFromStream(&stream, 0, 0xFFFFFFFFu, &failure);
        ASSERT_NE(set, nullptr);
        // Names live in the call log, which stays on for the test.
        d3d9::EnableCallLog(device->GetD3DDevice(), true);
        // The expected logs use these names: t0 to t3 are the textures of records 0 to 3, so a
        // wrong record shows as a wrong name.
        const char* names[] = {"t0", "t1", "t2", "t3"};
        for (std::uint32_t i = 0; i < 4; ++i)
            d3d9::NameForCallLog(device->GetD3DDevice(), set->GetRecord(i)->texture, names[i]);
    }

    // The texture calls of one commit.
    std::vector<std::string> Commit(zuno::CShader* shader) {
        d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
        d3d9::EnableCallLog(d3d, true);
        // Taking the log once before the commit throws away calls left from set-up or an earlier
        // step, so what is read afterwards belongs to this commit alone. A stage whose texture did
        // not change makes no entry, which is why later expectations list fewer stages.
        d3d9::TakeCallLog(d3d);
        EXPECT_TRUE(shader->CommitChanges());
        std::vector<std::string> calls;
        for (const std::string& call : d3d9::TakeCallLog(d3d)) {
            if (call.rfind("SetTexture(", 0) == 0) calls.push_back(call);
        }
        return calls;
    }

    static S_VECTOR4 Value(zuno::CShader* shader, const char* name) {
        zuno::CShaderParameterTable* table = shader->parameterTables[0];
        // The name has to be in the table, since the lookup answers -1 for one that is not. The
        // result is a copy, so it keeps its values when a later commit changes the parameter.
        const float* f = table->Entry(zuno::FindShaderParameterIndex(table->description, name)).value.floats;
        return {f[0], f[1], f[2], f[3]};
    }

    static void ExpectVector(const S_VECTOR4& actual, const S_VECTOR4& expected, const char* what) {
        EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
        EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
        EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
        EXPECT_FLOAT_EQ(actual.w, expected.w) << what;
    }

    // Constructing a creator is what registers it; no other call does so here. As members of the
    // fixture they exist before SetUp and outlast TearDown, so Make finds them at any point in a
    // test.
    CGameEnvMapAccessoryCreator envMap;
    CVHRampAccessoryCreator ramp;
    CRepAccessoryCreator rep;
    CRgAccessoryCreator rg;
    CTearsDropAccessoryCreator tears;

    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CDX9TexContext* set = nullptr;
    std::vector<zuno::CShader*> shaders;
};

TEST_F(GameAccessoriesTest, CreatorsReportTheirCountsAndSizesAndRefuseWithoutRequiredOptions) {
    struct SCase {
        const char* name;
        SOptions options;
        bool created;
        std::int32_t parameters;
        std::int32_t reportedBytes;
    };
    // A Transform other than 0 raises the environment map's count from 6 to 7 and its size from 48
    // to 128 bytes. The refused cases carry numbers too, because the creator answers for count and
    // size even when the options are not enough to create the accessory.
    const std::vector<SCase> cases = {
        {"EnvMap", kEnvOptions, true, 6, 48},
        {"EnvMap", {{"MapType", 0}, {"Reflection", 1}, {"Transform", 1}, {"RGBS", 0}}, true, 7, 128},
        {"EnvMap",
         {{"MapType", 0}, {"Reflection", 1}, {"Transform", 2}, {"RGBS", 0}, {"OldFresnel", 1}},
         true,
         7,
         128},
        {"EnvMap", {{"Reflection", 1}, {"Transform", 0}, {"RGBS", 0}}, false, 6, 48},
        {"EnvMap", {{"MapType", 0}, {"Transform", 0}, {"RGBS", 0}}, false, 6, 48},
        {"EnvMap", {{"MapType", 0}, {"Reflection", 1}, {"RGBS", 0}}, false, 6, 48},
        {"EnvMap", {{"MapType", 0}, {"Reflection", 1}, {"Transform", 1}}, false, 7, 128},
        {"VHRamp", {{"AdditionalMask", 0}}, true, 3, 48},
        {"VHRamp", {}, false, 3, 48},
        {"Rep", {}, true, 1, 36},
        {"Rg", {}, true, 6, 44},
        {"TearsDrop", {}, true, 2, 28},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.options.size()) + " options");
        // The accessory is marked as required, so when its creator refuses, the whole shader fails
        // and Make returns null.
        zuno::CShader* shader = Make({{c.name, zuno::kAccessoryRequired, c.options}});
        EXPECT_EQ(shader != nullptr, c.created);
        // The creator's own answers, read through the archive entry the shader was made from.
        content::SShaderFile file;
        // This second archive holds the accessory entry and nothing else. It allows the creator to
        // be asked directly, also in the cases where no shader came out of Make.
        file.accessories = {{c.name, zuno::kAccessoryRequired, c.options}};
        const std::vector<std::uint8_t> image = content::WriteShaderFile(file);
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        zuno::CShaderFile* archive = zuno::ReadShaderArchive(&stream, nullptr);
        ASSERT_NE(archive, nullptr);
        const zuno::S_SHADER_ACCESSORY_HEAD& entry = *archive->Accessory(0);
        const zuno::CShaderAccessoryCreator* creator = zuno::CShaderAccessoryCreator::Find(entry);
        ASSERT_NE(creator, nullptr);
        EXPECT_EQ(creator->CountParameters(entry), c.parameters);
        // The reported size, or the object's own where 64-bit pointers made it larger.
        EXPECT_GE(creator->GetSize(entry), c.reportedBytes);
        std::uint32_t size = 0;
        std::uint32_t count = 0;
        // With a single accessory in the archive the total has to equal that creator's own count.
        ASSERT_TRUE(zuno::CShader::MeasureAccessories<zuno::CShaderAccessoryCreator>(archive, &size, &count));
        EXPECT_EQ(count, static_cast<std::uint32_t>(c.parameters));
        archive->Release();
    }
    // An empty entry is enough here, as this creator's size does not depend on the options: it is
    // the larger of 48 and the real object size.
    EXPECT_EQ(CVHRampAccessoryCreator().GetSize(zuno::S_SHADER_ACCESSORY_HEAD{}),
              std::max<std::int32_t>(48, sizeof(CVHRampAccessory)));
}

TEST_F(GameAccessoriesTest, SetUpGivesTheDefaultsAndATransformReservationLinksSixParameters) {
    zuno::CShader* shader = Make({{"EnvMap",
                                   zuno::kAccessoryRequired,
                                   {{"MapType", 0}, {"Reflection", 1}, {"Transform", 1}, {"RGBS", 0}}},
                                  {"VHRamp", zuno::kAccessoryRequired, {{"AdditionalMask", 1}}},
                                  {"Rep", 0, {}},
                                  {"Rg", 0, {}},
                                  {"TearsDrop", 0, {}}});
    ASSERT_NE(shader, nullptr);
    zuno::CShaderParameterTable* table = shader->parameterTables[0];
    EXPECT_EQ(zuno::FindShaderParameterIndex(table->description, "mW2E"), -1)
        << "the game's map has no matrix";
    // Parameters are numbered in the order of the accessories. The environment map takes 0 to 5,
    // although with Transform it asks for seven, so the ramp begins at 6. Adding the counts 6 + 3
    // + 1 + 6 + 2 gives 18 parameters, which makes "uvTransform", at 17, the last.
    EXPECT_EQ(zuno::FindShaderParameterIndex(table->description, "spScale"), 6) << "after the six linked";
    EXPECT_EQ(zuno::FindShaderParameterIndex(table->description, "uvTransform"), 17);
    ExpectVector(Value(shader, "cRefl"), {1, 1, 1, 1}, "cRefl");
    ExpectVector(Value(shader, "cRefr"), {1, 1, 1, 1}, "cRefr");
    ExpectVector(Value(shader, "cRefIdx"), {1.4f, 1.4f, 1.4f, 1.0f}, "cRefIdx");
    // Still the starting value: "cRl" takes its first three values from "cRefl" only at a commit,
    // and none has run yet.
    ExpectVector(Value(shader, "cRl"), {1.4f, 1.4f, 1.4f, 1.0f}, "cRl");
    EXPECT_FLOAT_EQ(Value(shader, "spScale").x, 10.0f);
    EXPECT_FLOAT_EQ(Value(shader, "spScale").y, 0.1f);
    EXPECT_FLOAT_EQ(Value(shader, "maskRotCS").x, 1.0f);
    EXPECT_FLOAT_EQ(Value(shader, "maskRotCS").y, 0.0f);
    EXPECT_FLOAT_EQ(Value(shader, "maskScale").x, 1.0f);
    EXPECT_FLOAT_EQ(Value(shader, "albedoUVScale").x, 1.0f);
    EXPECT_FLOAT_EQ(Value(shader, "fFluxaThreshold").x, 1.0f);
    EXPECT_FLOAT_EQ(Value(shader, "fFluxaAdditionalTexThreshold").x, 0.0f);
}

TEST_F(GameAccessoriesTest, TheEnvironmentCommitWorksTheIndexOutOnlyWhenItChangedAndIsRead) {
    zuno::CShader* shader = Make({{"EnvMap", zuno::kAccessoryRequired, kEnvOptions}});
    ASSERT_NE(shader, nullptr);
    zuno::CShaderAccessory* accessory = shader->FindAccessory("EnvMap");
    ASSERT_NE(dynamic_cast<CGameEnvMapAccessory*>(accessory), nullptr);
    zuno::CShaderParameterTable* table = shader->parameterTables[0];
    const auto bit = [table](const char* name) {
        return zuno::ShaderParamBit(zuno::FindShaderParameterIndex(table->description, name));
    };
    const auto set4 = [table](const char* name, const S_VECTOR4& value) {
        zuno::SetShaderParamFloat4(table, zuno::FindShaderParameterIndex(table->description, name), &value);
    };
    const S_VECTOR4 zero = {0, 0, 0, 0};
    const S_VECTOR4 index = {2.0f, 4.0f, 8.0f, 1.0f};
    // The index stays dirty until the test clears the mask below, so up to then only the enabled
    // bits decide what Apply works out.
    set4("cRefIdx", index);

    // "cF0" unread: nothing is worked out, whatever is dirty.
    table->enabled &= ~(bit("cF0") | bit("rRefIdx"));
    accessory->Apply(shader);
    ExpectVector(Value(shader, "cF0"), zero, "cF0 unread");

    // Read, with "rRefIdx" unread.
    table->enabled |= bit("cF0");
    accessory->Apply(shader);
    ExpectVector(Value(shader, "cF0"), {3.0f, -1.0f, 2.0f, 8.0f}, "cF0");
    ExpectVector(Value(shader, "rRefIdx"), zero, "rRefIdx unread");

    table->enabled |= bit("rRefIdx");
    accessory->Apply(shader);
    // The first three values are the reciprocals of the index: 1/2, 1/4 and 1/8.
    ExpectVector(Value(shader, "rRefIdx"), {0.5f, 0.25f, 0.125f, 8.0f}, "rRefIdx");

    // A clean index leaves both alone; "cRl" follows "cRefl" at every commit, keeping its fourth value.
    table->dirty = 0;
    set4("cF0", zero);
    set4("rRefIdx", zero);
    // Setting these three parameters does not mark "cRefIdx", so the zeros must survive the
    // commit. The fourth value, 9, is there to show that it is not copied: "cRl" keeps its 1.
    set4("cRefl", {0.5f, 0.25f, 0.125f, 9.0f});
    accessory->Apply(shader);
    ExpectVector(Value(shader, "cF0"), zero, "cF0 with a clean index");
    ExpectVector(Value(shader, "rRefIdx"), zero, "rRefIdx with a clean index");
    ExpectVector(Value(shader, "cRl"), {0.5f, 0.25f, 0.125f, 1.0f}, "cRl");
}

TEST_F(GameAccessoriesTest, EachAccessoryBindsItsKindAtCommit) {
    MakeSet();
    zuno::CShader* shader = Make({{"EnvMap", zuno::kAccessoryRequired, kEnvOptions},
                                  {"VHRamp", zuno::kAccessoryRequired, {{"AdditionalMask", 1}}},
                                  {"Rep", 0, {}}});
    ASSERT_NE(shader, nullptr);
    ASSERT_TRUE(shader->Begin());
    ASSERT_TRUE(shader->BeginPass(0));

    // A material whose binding entries hold two ramp kinds behind another kind (none of them has a slot of
    // its own in the pass): the ramp stage takes the first of a ramp kind.
    zuno::S_MATERIAL_BLOCK block{};
    // The first field of an entry picks the texture in the set and the third is its kind. Kind 17
    // is no ramp kind, while 16 and 128 both are, so entry 1 decides and stage 6 gets t2 rather
    // than t0 or t3.
    block.entryCount = 3;
    block.defaultEntry = -1;
    block.entries[0] = {0, 0, 17, 0, {0, 0}};
    block.entries[1] = {2, 0, 16, 0, {0, 0}};
    block.entries[2] = {3, 0, 128, 0, {0, 0}};
    ASSERT_TRUE(shader->SetMaterialBlock(&block, set, 0));
    shader->SetEffectParameter(6, set->GetRecord(0), set);
    shader->SetEffectParameter(130, set->GetRecord(1), set);
    shader->SetEffectParameter(135, set->GetRecord(3), set);
    EXPECT_EQ(Commit(shader), (std::vector<std::string>{"SetTexture(4, t0)", "SetTexture(5, t1)",
                                                        "SetTexture(6, t2)", "SetTexture(7, t3)"}));

    // A given ramp wins over the material's; an entry outside the set binds none.
    shader->SetEffectParameter(128, set->GetRecord(1), set);
    EXPECT_EQ(Commit(shader), (std::vector<std::string>{"SetTexture(6, t1)"}));
    shader->SetEffectParameter(128, nullptr, nullptr);
    // The set has four textures, so index 9 names none. The first entry of a ramp kind still
    // decides: the stage is set to null and the search does not go on to entry 2, which would give
    // t3. The given ramp had to be taken back first, or it would hide the material's.
    block.entries[1] = {9, 0, 16, 0, {0, 0}};
    ASSERT_TRUE(shader->SetMaterialBlock(&block, set, 0));
    EXPECT_EQ(Commit(shader), (std::vector<std::string>{"SetTexture(6, null)"}))
        << "not the valid entry after";

    // Given without their set, the albedo and mask textures are kept as none.
    shader->SetEffectParameter(130, set->GetRecord(1), nullptr);
    // Kind 129 replaces the mask that was given as 135: both reach the same accessory member and
    // so the same stage 7.
    shader->SetEffectParameter(129, set->GetRecord(3), nullptr);
    EXPECT_EQ(Commit(shader), (std::vector<std::string>{"SetTexture(5, null)", "SetTexture(7, null)"}));
    shader->EndPass();
    shader->End();
}

TEST_F(GameAccessoriesTest, WithoutARampOrAMaskToBindTheirStagesKeepWhatTheyHeld) {
    MakeSet();
    zuno::CShader* shader = Make({{"VHRamp", zuno::kAccessoryRequired, {{"AdditionalMask", 0}}}});
    ASSERT_NE(shader, nullptr);
    ASSERT_TRUE(shader->Begin());
    ASSERT_TRUE(shader->BeginPass(0));
    zuno::S_MATERIAL_BLOCK block{};
    block.entryCount = 1;
    block.defaultEntry = -1;
    // Kind 17 is the only entry, so this material offers no ramp. That differs from a ramp entry
    // with a bad index, which clears the stage; here no call is made at all.
    block.entries[0] = {0, 0, 17, 0, {0, 0}};
    ASSERT_TRUE(shader->SetMaterialBlock(&block, set, 0));
    shader->SetEffectParameter(135, set->GetRecord(3), set);
    shader->SetEffectParameter(134, set->GetRecord(2), set);
    EXPECT_EQ(Commit(shader), std::vector<std::string>{"SetTexture(6, t2)"}) << "the mask is switched off";
    // The given ramp taken back, and no ramp kind in the material: the stage keeps the last ramp.
    shader->SetEffectParameter(134, nullptr, nullptr);
    EXPECT_EQ(Commit(shader), std::vector<std::string>{});
    EXPECT_EQ(shader->stageTextures[6], set->GetRecord(2));
    shader->EndPass();
    shader->End();
}

TEST_F(GameAccessoriesTest, ANewOwnerIsReferencedBeforeTheOldIsReleased) {
    MakeSet();
    zuno::CShader* shader = Make({{"EnvMap", zuno::kAccessoryRequired, kEnvOptions},
                                  {"VHRamp", zuno::kAccessoryRequired, {{"AdditionalMask", 1}}},
                                  {"Rep", 0, {}}});
    ASSERT_NE(shader, nullptr);
    const auto* rampAccessory = static_cast<CVHRampAccessory*>(shader->FindAccessory("VHRamp"));
    const auto* repAccessory = static_cast<CRepAccessory*>(shader->FindAccessory("Rep"));
    for (const std::int32_t kind : {6, 16, 128, 134, 129, 135, 130}) {
        SCOPED_TRACE(kind);
        shader->SetEffectParameter(kind, set->GetRecord(1), set);
        EXPECT_EQ(set->GetRefCount(), 2);
        // The same set again, now held by the accessory alone: it must survive its own replacement.
        set->Release();
        // With the test's reference gone the count is 1. Releasing the old owner first would take
        // it to 0 and destroy the set while it is being assigned; adding the new reference first
        // goes 1, 2, 1. The reference taken back afterwards is the one TearDown releases.
        shader->SetEffectParameter(kind, set->GetRecord(2), set);
        ASSERT_EQ(set->GetRefCount(), 1);
        set->AddRef();
        shader->SetEffectParameter(kind, set->GetRecord(3), nullptr);
        EXPECT_EQ(set->GetRefCount(), 1) << "the accessory let go";
    }
    EXPECT_EQ(rampAccessory->GetRamp(), nullptr);
    EXPECT_EQ(rampAccessory->GetMask(), nullptr);
    EXPECT_EQ(repAccessory->GetTexture(), nullptr);
    // Kinds the accessories do not take leave them alone; destroying the shader releases what they hold.
    shader->SetEffectParameter(134, set->GetRecord(0), set);
    shader->SetEffectParameter(135, set->GetRecord(0), set);
    shader->SetEffectParameter(130, set->GetRecord(0), set);
    shader->SetEffectParameter(131, set->GetRecord(1), set);
    shader->SetEffectParameter(17, set->GetRecord(1), set);
    // One reference is the test's and three belong to the ramp, the mask and the "Rep" texture.
    // Kinds 131 and 17 add none.
    EXPECT_EQ(set->GetRefCount(), 4);
    EXPECT_EQ(rampAccessory->GetRamp(), set->GetRecord(0));
    shader->Destroy();
    // The shader is already destroyed, so it has to leave the list or TearDown would destroy it a
    // second time.
    shaders.clear();
    EXPECT_EQ(set->GetRefCount(), 1);
}

TEST_F(GameAccessoriesTest, TheLaterOfTwoEnvMapCreatorsIsFound) {
    const std::vector<content::SShaderAccessoryEntry> env = {
        {"EnvMap", zuno::kAccessoryRequired, kEnvOptions}};
    zuno::CShader* game = Make(env);
    ASSERT_NE(game, nullptr);
    EXPECT_NE(dynamic_cast<CGameEnvMapAccessory*>(game->FindAccessory("EnvMap")), nullptr);
    {
        // Both creators answer to "EnvMap", and the one registered last is found first. The braces
        // end the engine creator's life, after which the lookup gives the game's again. The shader
        // made in between is destroyed only in TearDown, so an accessory has to be able to outlive
        // its creator.
        zuno::CEnvMapAccessoryCreator engine;
        zuno::CShader* later = Make(env);
        ASSERT_NE(later, nullptr);
        EXPECT_EQ(dynamic_cast<CGameEnvMapAccessory*>(later->FindAccessory("EnvMap")), nullptr);
        EXPECT_NE(dynamic_cast<zuno::CEnvMapAccessory*>(later->FindAccessory("EnvMap")), nullptr);
    }
    zuno::CShader* again = Make(env);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(dynamic_cast<CGameEnvMapAccessory*>(again->FindAccessory("EnvMap")), nullptr)
        << "the engine's creator unlinked itself";
}

}  // namespace
}  // namespace zuno_test
