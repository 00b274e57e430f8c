// The engine's material accessories with options and plain defaults: what each creator measures and
// refuses, what each accessory sets up and applies.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/input_stream.h"
#include "engine/render/billboard_accessory.h"
#include "engine/render/detail_map_accessory.h"
#include "engine/render/emissive_map_accessory.h"
#include "engine/render/env_map_accessory.h"
#include "engine/render/fur_accessory.h"
#include "engine/render/light_map_accessory.h"
#include "engine/render/light_map_parameter.h"
#include "engine/render/multi_render_target_accessory.h"
#include "engine/render/normal_map_accessory.h"
#include "engine/render/pattern_map_accessory.h"
#include "engine/render/rim_lighting_accessory.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/texture_animation_accessory.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/render/shader_accessory_fixture.h"
#include "tools/content/texture_writer.h"

namespace zuno_test {
namespace {

using zuno::S_VECTOR4;

constexpr S_VECTOR4 kZero = {0.0f, 0.0f, 0.0f, 0.0f};

// Every engine creator, registered for the test's life as the stage and the material set-up register them.
class MaterialAccessoryTest : public ShaderAccessoryTest {
protected:
    void SetUp() override {
        ShaderAccessoryTest::SetUp();
        // The animation creators for the separate channels come from a static call and not from
        // members, so the fixture's own destruction does not remove them and TearDown has to.
        zuno::CTextureAnimationAccessoryCreator::RegisterAll();
    }
    void TearDown() override {
        // The light-map sets go after the shaders that took the shared table.
        DestroyDecorated();
        zuno::ReleaseLightMapParameters();
        ShaderAccessoryTest::TearDown();
        zuno::CTextureAnimationAccessoryCreator::ReleaseAll();
    }

    // A creator is found by name as long as it lives, so these members are never passed to
    // anything: the tests and the shaders reach them through Find.
    zuno::CEnvMapAccessoryCreator envMap;
    zuno::CLightMapAccessoryCreator lightMap;
    zuno::CEmissiveMapAccessoryCreator emissiveMap;
    zuno::CPatternMapAccessoryCreator patternMap;
    zuno::CDetailMapAccessoryCreator detailMap;
    zuno::CNormalMapAccessoryCreator normalMap;
    zuno::CMultiRenderTargetAccessoryCreator renderTargets;
    zuno::CRimLightingAccessoryCreator rim;
    zuno::CFurDirectionMapAccessoryCreator furDirection;
    zuno::CFurEnableBlendColorAccessoryCreator furBlendColor;
    zuno::CBillboardAccessoryCreator billboard;
    zuno::CGeneralTextureAnimationAccessoryCreator textureAnimation;
};

struct SCreationCase {
    const char* name;
    std::vector<SAccessoryOption> options;
    bool created;
    // The expected count, which holds for refused entries as well.
    std::int32_t parameters;
};

TEST_F(MaterialAccessoryTest, CreatorsCountTheirParametersAndRefuseMissingOptions) {
    // A refused case differs from an accepted one by a missing option: EnvMap without RGBS,
    // DetailMap without TexCoord, Dir without DrawBase. OldFresnel may be absent, and one RT
    // option is enough for MRT. An EnvMap with Transform 1 has one parameter more than the plain
    // kind, its matrix, hence 7 and not 6.
    const std::vector<SCreationCase> cases = {
        {"EnvMap", {{"MapType", 0}, {"Reflection", 1}, {"Transform", 0}, {"RGBS", 0}}, true, 6},
        {"EnvMap",
         {{"MapType", 0}, {"Reflection", 1}, {"Transform", 1}, {"RGBS", 0}, {"OldFresnel", 1}},
         true,
         7},
        {"EnvMap", {{"MapType", 0}, {"Reflection", 1}, {"Transform", 0}}, false, 6},
        {"LightMap", {}, true, 0},
        {"EmiMap", {}, true, 5},
        {"PatternMap", {{"MapType", 2}}, true, 4},
        {"PatternMap", {}, false, 4},
        {"DetailMap", {{"Mirror", 1}, {"TexCoord", 1}, {"Compress", 1}}, true, 1},
        {"DetailMap", {{"Mirror", 1}, {"Compress", 1}}, false, 1},
        {"NormalMap", {{"Mirror", 0}, {"TexCoord", 0}, {"SpecularMap", 0}, {"Compress", 0}}, true, 0},
        {"NormalMap", {{"Mirror", 0}, {"TexCoord", 0}, {"Compress", 0}}, false, 0},
        {"MRT", {{"RT3", 0}}, true, 1},
        {"MRT", {}, false, 1},
        {"Rim", {{"Target", 0}}, true, 3},
        {"Rim", {}, false, 3},
        {"Dir", {{"Type", 0}, {"DrawBase", 1}}, true, 0},
        {"Dir", {{"Type", 0}}, false, 0},
        {"BlendColor", {}, true, 0},
        {"TexAnimationAll", {}, true, 24},
        {"TexAnimationColor0", {}, true, 2},
        {"TexAnimationOcclusionMap", {}, true, 2},
    };
    for (const SCreationCase& c : cases) {
        const CAccessoryEntry entry(c.name, c.options);
        const zuno::CShaderAccessoryCreator* creator = zuno::CShaderAccessoryCreator::Find(entry.Head());
        ASSERT_NE(creator, nullptr) << c.name;
        // Counting comes before creation and does not check the options, so a caller can size a
        // parameter table without knowing yet whether Create will succeed.
        EXPECT_EQ(creator->CountParameters(entry.Head()), c.parameters) << c.name;
        const std::int32_t size = creator->GetSize(entry.Head());
        ASSERT_GT(size, 0) << c.name;
        // The 16 extra bytes leave room to move the start up to a 16-byte boundary.
        std::vector<std::byte> buffer(static_cast<std::size_t>(size) + 16);
        // An address that ends in 8 gives (16 - 8) % 16 = 8 bytes to skip. For an aligned address
        // the inner term is 16, and the outer remainder turns it into 0.
        void* at = buffer.data() + (16 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 16) % 16;
        zuno::CShaderAccessory* accessory = creator->Create(at, entry.Head());
        EXPECT_EQ(accessory != nullptr, c.created) << c.name << " with " << c.options.size() << " options";
        // The accessory was built inside the vector's memory, so only its destructor is run; a
        // delete would try to free memory that the vector owns.
        if (accessory != nullptr) accessory->~CShaderAccessory();
    }
}

TEST_F(MaterialAccessoryTest, TheTwelveChannelCreatorsAreRegisteredOnceAndGoTogether) {
    zuno::CTextureAnimationAccessoryCreator::RegisterAll();  // a second call changes nothing
    for (std::int32_t channel = 0; channel < zuno::kTexAnimChannelCount; ++channel) {
        const char* name = zuno::CTextureAnimationAccessoryCreator::GetChannelName(channel);
        // The cast gives null both when no creator is found and when the one found is of another
        // class, so the single check below covers the two. The temporary entry lives until the end
        // of the whole expression, long enough for Find to read its head.
        const auto* creator = dynamic_cast<const zuno::CTextureAnimationAccessoryCreator*>(
            zuno::CShaderAccessoryCreator::Find(CAccessoryEntry(name, {}).Head()));
        ASSERT_NE(creator, nullptr) << name;
        EXPECT_EQ(creator->channel, channel) << name;
    }
    // TearDown calls ReleaseAll once more, so a release with nothing registered has to be
    // harmless.
    zuno::CTextureAnimationAccessoryCreator::ReleaseAll();
    EXPECT_EQ(zuno::CShaderAccessoryCreator::Find(CAccessoryEntry("TexAnimationShader2", {}).Head()),
              nullptr);
}

TEST_F(MaterialAccessoryTest, AccessoryParametersFollowOneAnotherInTheShadersTable) {
    const CAccessoryEntry emissive("EmiMap", {});
    const CAccessoryEntry light("LightMap", {});
    const CAccessoryEntry rimEntry("Rim", {{"Target", 0}});
    // The order of this list fixes both the accessory numbers and the places of their parameters
    // in the table.
    ASSERT_TRUE(Build({&emissive, &light, &rimEntry}));
    const auto* rimAccessory = static_cast<zuno::CRimLightingAccessory*>(Accessory(2));
    EXPECT_EQ(static_cast<zuno::CEmissiveMapAccessory*>(Accessory(0))->First(), 0);
    EXPECT_EQ(rimAccessory->First(), 5) << "after the five emissive parameters; the light map adds none";
    // The rim's three parameters take 5 to 7 and its scale is the last of them. The emissive ones
    // take 0 to 4 and end with emGScl.
    EXPECT_EQ(zuno::FindShaderParameterIndex(Table()->description, "rmScale"), 7);
    EXPECT_EQ(zuno::FindShaderParameterIndex(Table()->description, "emGScl"), 4);
}

TEST_F(MaterialAccessoryTest, ADecoratedShaderBuildsTheArchivesAccessoriesInItsOwnBlock) {
    // Rounds up to a multiple of 16: 40 + 15 = 55, and clearing the low four bits gives 48; 48
    // itself stays 48.
    const auto rounded = [](std::size_t bytes) { return (bytes + 15) & ~std::size_t{15}; };
    content::SShaderFile file;
    // The entry in the middle has no creator and carries no required flag, so it must leave no
    // trace: no bytes, no parameters and no gap between its neighbours.
    file.accessories = {{"EnvMap",
                         zuno::kAccessoryRequired,
                         {{"MapType", 0}, {"Reflection", 0}, {"Transform", 0}, {"RGBS", 0}}},
                        {"Unknown", 0, {}},
                        {"Rim", zuno::kAccessoryRequired, {{"Target", 0}}}};
    zuno::CShaderFile* archive = ReadShaderArchive(content::WriteShaderFile(file));
    ASSERT_NE(archive, nullptr);
    std::uint32_t size = 0;
    std::uint32_t count = 0;
    EXPECT_TRUE(zuno::CShader::MeasureAccessories<zuno::CShaderAccessoryCreator>(archive, &size, &count))
        << "the optional accessory without a creator is skipped";
    // Each accessory is rounded on its own before the sizes are added, so that the next one starts
    // on a 16-byte boundary too.
    EXPECT_EQ(size, rounded(sizeof(zuno::CEnvMapAccessory)) + rounded(sizeof(zuno::CRimLightingAccessory)));
    EXPECT_EQ(count, 6u + 3u);
    archive->Release();

    CDecoratedShader* decorated = Decorate(file);
    ASSERT_NE(decorated, nullptr);
    // The accessories are not separate allocations but lie in the shader's own block, from this
    // offset on. The positions are compared as byte addresses.
    const auto* at =
        reinterpret_cast<const std::uint8_t*>(decorated) + CDecoratedShader::AccessoryStorageOffset();
    ASSERT_EQ(reinterpret_cast<const std::uint8_t*>(decorated->accessories), at) << "the first accessory";
    EXPECT_EQ(decorated->FindAccessory("EnvMap"), decorated->accessories);
    zuno::CShaderAccessory* second = decorated->accessories->next;
    ASSERT_NE(second, nullptr);
    // The second accessory starts right after the rounded first one, and the skipped entry takes
    // up no room between them.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(second), at + rounded(sizeof(zuno::CEnvMapAccessory)));
    EXPECT_EQ(decorated->FindAccessory("Rim"), second);
    EXPECT_EQ(second->next, nullptr);
    // The accessory's entry is not a copy but a pointer into the archive's resident data, so the
    // shader must hold the archive for as long as its accessories live.
    EXPECT_TRUE(decorated->archive->ContainsResident(second->entry, sizeof(zuno::S_SHADER_ACCESSORY_HEAD)));
    // The set-up ran each accessory's defaults into the shader's own table, the rim's after the six of the
    // environment map.
    zuno::CShaderParameterTable* own = decorated->parameterTables[0];
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->entryCount, 9u);
    // Six environment parameters come first, so the rim's third is at 6 + 2 = 8.
    EXPECT_EQ(zuno::FindShaderParameterIndex(own->description, "rmScale"), 8);
    EXPECT_EQ(own->Entry(8).value.floats[0], 2.0f);
    EXPECT_EQ(own->Entry(zuno::CEnvMapAccessory::kRefl).value.floats[0], 1.0f);
}

TEST_F(MaterialAccessoryTest, ADecoratedShaderIsNotMadeWhenAnAccessoryCannotBe) {
    // Both lists start with a rim accessory that could be made and then fail for different
    // reasons: the first needs a creator that does not exist, the second has one that refuses
    // because RGBS is missing. By then part of the work may be done and has to be undone.
    const std::vector<std::vector<content::SShaderAccessoryEntry>> cases = {
        {{"Rim", zuno::kAccessoryRequired, {{"Target", 0}}}, {"Unknown", zuno::kAccessoryRequired, {}}},
        {{"Rim", zuno::kAccessoryRequired, {{"Target", 0}}},
         {"EnvMap", zuno::kAccessoryRequired, {{"MapType", 0}, {"Reflection", 0}, {"Transform", 0}}}},
    };
    for (const std::vector<content::SShaderAccessoryEntry>& accessories : cases) {
        SCOPED_TRACE(accessories.back().name);
        content::SShaderFile file;
        file.accessories = accessories;
        zuno::CShaderFile* archive = ReadShaderArchive(content::WriteShaderFile(file));
        ASSERT_NE(archive, nullptr);
        // Measured after the archive has been read, so the comparison covers only what the attempt
        // to create the shader took.
        const std::int32_t before = system->GetAllocator()->BytesInUse();
        EXPECT_EQ(CreateDecoratedShader(device, system->GetAllocator(), archive), nullptr);
        EXPECT_EQ(system->GetAllocator()->BytesInUse(), before) << "nothing kept";
        // One reference, the test's own, shows that the failed attempt gave back any it had taken
        // on the archive.
        EXPECT_EQ(archive->GetRefCount(), 1);
        archive->Release();
    }
}

struct SDefaultCase {
    const char* parameter;
    S_VECTOR4 value;
};

TEST_F(MaterialAccessoryTest, SetUpGivesEachParameterItsDefault) {
    const CAccessoryEntry env("EnvMap", {{"MapType", 0}, {"Reflection", 0}, {"Transform", 0}, {"RGBS", 0}});
    const CAccessoryEntry emissive("EmiMap", {});
    const CAccessoryEntry pattern("PatternMap", {{"MapType", 0}});
    const CAccessoryEntry detail("DetailMap", {{"Mirror", 0}, {"TexCoord", 0}, {"Compress", 0}});
    const CAccessoryEntry targets("MRT", {{"RT1", 1}});
    const CAccessoryEntry rimEntry("Rim", {{"Target", 0}});
    ASSERT_TRUE(Build({&env, &emissive, &pattern, &detail, &targets, &rimEntry}));
    // Values are compared as whole vectors, so a parameter that sets one float must also leave the
    // other three components at zero, as in emScl with 1, 0, 0, 0.
    const std::vector<SDefaultCase> cases = {
        {"cRefl", {1, 1, 1, 1}},        {"cRefr", {1, 1, 1, 1}},         {"cRefIdx", {1.4f, 1.4f, 1.4f, 1}},
        {"cRl", {1.4f, 1.4f, 1.4f, 1}}, {"emScl", {1, 0, 0, 0}},         {"emFrq", {1, 0, 0, 0}},
        {"emRange", {1, 1, 0, 0}},      {"emStart", {0, 0, 0, 0}},       {"emGScl", {1, 0, 0, 0}},
        {"fPtn", {1, 0, 0, 0}},         {"detailUVScale", {1, 0, 0, 0}}, {"vRGB", {1, 1, 1, 1}},
        {"rmSharp", {2, 0, 0, 0}},      {"rmScale", {2, 0, 0, 0}},
    };
    for (const SDefaultCase& c : cases) {
        const std::int32_t index = zuno::FindShaderParameterIndex(Table()->description, c.parameter);
        // A name that is not in the table gives a negative index, and the check stops the test
        // before that index reaches Entry.
        ASSERT_GE(index, 0) << c.parameter;
        EXPECT_EQ(Table()->Entry(index).source, zuno::kShaderSourceInline) << c.parameter;
        ExpectVector(Value(index), c.value, c.parameter);
    }
    // The pattern's matrix and plane values live in the accessory, bound to the table.
    const auto* patternAccessory = static_cast<zuno::CPatternMapAccessory*>(Accessory(2));
    const zuno::S_SHADER_PARAMETER_ENTRY& matrix = Table()->Entry(patternAccessory->Index(0));
    EXPECT_EQ(matrix.source, zuno::kShaderSourceBuffer2);
    // The entry keeps the member's address, so a change to the matrix is visible through the table
    // without a copy. It also means that the accessory must not move while the table is in use.
    EXPECT_EQ(matrix.value.buffer.data, &patternAccessory->worldToPattern);
    // One element on the diagonal and one off it stand for the identity matrix.
    EXPECT_EQ(patternAccessory->worldToPattern.m[3][3], 1.0f);
    EXPECT_EQ(patternAccessory->worldToPattern.m[0][1], 0.0f);
    EXPECT_EQ(Table()->Entry(patternAccessory->Index(2)).value.buffer.data, patternAccessory->planeSub);
    EXPECT_EQ(static_cast<zuno::CDetailMapAccessory*>(Accessory(3))->options, 0);
}

TEST_F(MaterialAccessoryTest, AccessoriesKeepTheirOptions) {
    const CAccessoryEntry detail("DetailMap", {{"Mirror", 1}, {"TexCoord", 2}, {"Compress", 1}});
    // The four options differ from one another, so a value stored in the wrong field would show.
    const CAccessoryEntry normal("NormalMap",
                                 {{"Mirror", 1}, {"TexCoord", 2}, {"SpecularMap", 3}, {"Compress", 4}});
    const CAccessoryEntry env(
        "EnvMap", {{"MapType", 1}, {"Reflection", 2}, {"Transform", 0}, {"RGBS", 3}, {"OldFresnel", 4}});
    const CAccessoryEntry pattern("PatternMap", {{"MapType", 5}});
    ASSERT_TRUE(Build({&detail, &normal, &env, &pattern}));
    EXPECT_EQ(static_cast<zuno::CDetailMapAccessory*>(Accessory(0))->options, 1 | 2 * 4 | 8);
    const auto* normalAccessory = static_cast<zuno::CNormalMapAccessory*>(Accessory(1));
    EXPECT_EQ(normalAccessory->mirror, 1);
    EXPECT_EQ(normalAccessory->texCoord, 2);
    EXPECT_EQ(normalAccessory->specularMap, 3);
    EXPECT_EQ(normalAccessory->compress, 4);
    const auto* envAccessory = static_cast<zuno::CEnvMapAccessory*>(Accessory(2));
    EXPECT_EQ(envAccessory->mapType, 1);
    EXPECT_EQ(envAccessory->reflection, 2);
    EXPECT_EQ(envAccessory->transform, 0);
    EXPECT_EQ(envAccessory->rgbs, 3);
    EXPECT_EQ(envAccessory->oldFresnel, 4);
    EXPECT_EQ(static_cast<zuno::CPatternMapAccessory*>(Accessory(3))->mapType, 5);
}

TEST_F(MaterialAccessoryTest, TheDefaultRefractiveIndexGivesItsFresnelTerm) {
    const CAccessoryEntry env("EnvMap", {{"MapType", 0}, {"Reflection", 0}, {"Transform", 0}, {"RGBS", 0}});
    ASSERT_TRUE(Build({&env}));
    using zuno::CEnvMapAccessory;
    // No program uses the term yet, so Apply skips the calculation and the entry keeps its initial
    // zero.
    Accessory(0)->Apply(&shader);
    ExpectVector(Value(CEnvMapAccessory::kF0), {0, 0, 0, 0}, "cF0 unused by the programs");

    // Use marks a parameter as read by the shader's programs. The term and the reciprocal index
    // are then worked out by the next Apply.
    Use(CEnvMapAccessory::kF0);
    Use(CEnvMapAccessory::kRRefIdx);
    Accessory(0)->Apply(&shader);
    // For an index n the term is ((n - 1) / (n + 1)) squared: (0.4 / 2.4) squared is 0.0277778.
    // The fourth component is 1 / 1.4 = 0.7142857.
    ExpectVector(Value(CEnvMapAccessory::kF0), {0.0277778f, 0.0277778f, 0.0277778f, 0.7142857f}, "cF0",
                 1e-7f);
    ExpectVector(Value(CEnvMapAccessory::kRRefIdx), {1 / 1.4f, 1 / 1.4f, 1 / 1.4f, 0.7142857f}, "rRefIdx",
                 1e-7f);

    // Only a changed index is worked out again.
    Table()->dirty = 0;
    // A zero is planted in the result while the index is clean. It survives only if Apply does not
    // calculate again; a fresh calculation would bring back 0.0277778.
    zuno::SetShaderParamFloat4(Table(), CEnvMapAccessory::kF0, &kZero);
    Accessory(0)->Apply(&shader);
    ExpectVector(Value(CEnvMapAccessory::kF0), kZero, "cF0 with a clean index");
}

TEST(EnvMapFresnelTest, OneIndexForAllChannelsOrOnePerChannel) {
    struct SCase {
        S_VECTOR4 index;
        bool oldFresnel;
        S_VECTOR4 expected;
    };
    // With 1.5 in the fourth component the first index serves all channels and the nines are
    // ignored: (0.5 / 2.5) squared = 0.04, or 0.2 in the old form, which leaves out the square.
    // With 1 there, each channel has its own index: 3 gives 2 / 4 = 0.5 and 0.25 squared, and 1
    // gives 0. The last component is then one over the mean index: the mean is 5.5 / 3, so 3 /
    // 5.5.
    const SCase cases[] = {
        {{1.5f, 9, 9, 1.5f}, false, {0.04f, 0.04f, 0.04f, 1 / 1.5f}},
        {{1.5f, 9, 9, 1.5f}, true, {0.2f, 0.2f, 0.2f, 1 / 1.5f}},
        {{3, 1, 1.5f, 1}, false, {0.25f, 0, 0.04f, 3 / 5.5f}},
        {{3, 1, 1.5f, 1}, true, {0.5f, 0, 0.2f, 3 / 5.5f}},
    };
    for (const SCase& c : cases) {
        ExpectVector(zuno::CEnvMapAccessory::ComputeFresnel(c.index, c.oldFresnel), c.expected, "cF0", 1e-6f);
    }
}

// Attribute blocks as the texture loader leaves them: u16 tag, u8 words, u8 last, then the words.
std::vector<std::uint32_t> Blocks(std::initializer_list<std::vector<std::uint32_t>> blocks) {
    // Each inner list is a tag followed by its words, and must hold at least the tag, since the
    // word count is the size minus one. Tags must fit in 16 bits and counts in 8, or they would
    // run into the next field.
    std::vector<std::uint32_t> out;
    std::size_t i = 0;
    for (const std::vector<std::uint32_t>& block : blocks) {
        // The counter goes up before the comparison, so it equals the number of blocks exactly at
        // the last one.
        const std::uint32_t last = ++i == blocks.size() ? 1u : 0u;
        // A final block of tag 0 with two words gets the header 0x01020000: tag 0, count 2 shifted
        // by 16 and the last mark shifted by 24. The same block with tag 5 in an earlier place
        // would give 0x00020005.
        out.push_back(block[0] | static_cast<std::uint32_t>(block.size() - 1) << 16 | last << 24);
        out.insert(out.end(), block.begin() + 1, block.end());
    }
    return out;
}

std::uint32_t FloatBits(float value) {
    std::uint32_t bits;
    // Copying the bytes gets the pattern without reading a float through an integer pointer, which
    // the language does not allow. 4.0f becomes 0x40800000.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

TEST(EnvMapReflectionScaleTest, TheFirstFlaggedTagZeroBlockGivesTheScale) {
    struct SCase {
        std::vector<std::uint32_t> blocks;
        float expected;
    };
    // In the first case the tag 5 block is passed over, then a tag 0 block whose first word has
    // bit 0 clear, and the third block gives 0.25. The fourth would also qualify with a scale of
    // 0, so the search must stop at the first match. The other cases find no usable block and fall
    // back to 1.
    const SCase cases[] = {
        {Blocks({{5, 1, FloatBits(7.0f)}, {0, 0, FloatBits(6.0f)}, {0, 1, FloatBits(0.25f)}, {0, 1, 0}}),
         0.25f},
        {Blocks({{0, 2, FloatBits(3.0f)}}), 1.0f},  // bit 0 clear
        {Blocks({{0, 1}}), 1.0f},                   // no second word
        {Blocks({{1, 1, FloatBits(2.0f)}}), 1.0f},
    };
    for (const SCase& c : cases) {
        // The record takes a pointer to changeable bytes while the case is const, so a copy is
        // made. It has to outlive the call below, which reads through that pointer.
        std::vector<std::uint32_t> blocks = c.blocks;
        zuno::S_TEXTURE_RECORD record{};
        record.attributeBlocks = reinterpret_cast<std::uint8_t*>(blocks.data());
        EXPECT_EQ(zuno::CEnvMapAccessory::GetReflectionScale(&record), c.expected);
    }
    // A record without attribute blocks has a null pointer here and gives the same fallback of 1.
    zuno::S_TEXTURE_RECORD none{};
    EXPECT_EQ(zuno::CEnvMapAccessory::GetReflectionScale(&none), 1.0f);
}

TEST_F(MaterialAccessoryTest, AGivenEnvironmentTextureSetsTheReflectionColourAndItsScale) {
    const CAccessoryEntry env("EnvMap", {{"MapType", 0}, {"Reflection", 0}, {"Transform", 1}, {"RGBS", 0}});
    ASSERT_TRUE(Build({&env}));
    using zuno::CEnvMapAccessory;
    const S_VECTOR4 reflect = {0.5f, 0.25f, 0.125f, 1};
    zuno::SetShaderParamFloat4(Table(), CEnvMapAccessory::kRefl, &reflect);
    std::vector<std::uint32_t> blocks = Blocks({{0, 1, FloatBits(4.0f)}});
    zuno::S_TEXTURE_RECORD texture{};
    texture.attributeBlocks = reinterpret_cast<std::uint8_t*>(blocks.data());

    // 5 is not the accessory's texture code, so the texture is not taken and the reflection colour
    // keeps its default, although the reflection parameter has changed.
    Accessory(0)->SetEffectParameter(5, &texture, nullptr, &shader);
    Accessory(0)->Apply(&shader);
    ExpectVector(Value(CEnvMapAccessory::kRl), {1.4f, 1.4f, 1.4f, 1}, "cRl without a texture");

    Accessory(0)->SetEffectParameter(CEnvMapAccessory::kTextureCode, &texture, nullptr, &shader);
    Accessory(0)->Apply(&shader);
    // The first three components come from the reflection parameter and the fourth from the
    // texture's attribute block.
    ExpectVector(Value(CEnvMapAccessory::kRl), {0.5f, 0.25f, 0.125f, 4.0f}, "cRl");

    // The transform kind's matrix is its own identity, bound to "mW2E".
    const auto* transform = static_cast<zuno::CTransformEnvMapAccessory*>(Accessory(0));
    const zuno::S_SHADER_PARAMETER_ENTRY& matrix = Table()->Entry(zuno::CTransformEnvMapAccessory::kW2E);
    // Bound by address, so later changes to the accessory's matrix need no copy into the table.
    EXPECT_EQ(matrix.value.buffer.data, &transform->worldToEnvironment);
    EXPECT_EQ(matrix.value.buffer.bytes, sizeof(zuno::S_MATRIX44));
    EXPECT_EQ(transform->worldToEnvironment.m[2][2], 1.0f);
}

TEST_F(MaterialAccessoryTest, ALightMapDrawWithoutTextureWritesTheNeutralGroups) {
    const CAccessoryEntry light("LightMap", {});
    ASSERT_TRUE(Build({&light}));
    zuno::CreateDefaultLightMapParameter();
    zuno::CLightMapParameter* set = zuno::GetCurrentLightMapParameter();
    ASSERT_NE(set, nullptr);
    // 0.5 differs from the group's initial 1 and from the neutral 0, so each reading below shows
    // where the value came from.
    set->groups[0] = {0.5f, 0.5f, 0.5f, 1.0f};
    zuno::CShaderParameterTable* shared = Accessory(0)->GetExtraParameterTable(nullptr);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, zuno::GetLightMapParameterTable());
    const auto scaler = [shared](std::int32_t group) {
        return shared->Entry(zuno::kLightMapDiffuseScaler0 + group).value.floats[0];
    };

    Accessory(0)->Apply(&shader);
    EXPECT_EQ(scaler(0), 0.0f) << "the set needs a texture and there is none";
    EXPECT_EQ(scaler(2), 1.0f);

    zuno::S_TEXTURE_RECORD texture{};
    // The record is empty: for the light map it only matters that a texture was given, not what it
    // holds.
    Accessory(0)->SetEffectParameter(zuno::CLightMapAccessory::kTextureCode, &texture, nullptr, &shader);
    Accessory(0)->Apply(&shader);
    EXPECT_EQ(scaler(0), 0.5f);
    // With a texture the set's own groups are written, and group 2 of a new default set is 0. That
    // is the reverse of the neutral case, where group 2 was 1.
    EXPECT_EQ(scaler(2), 0.0f);

    // From here on the earlier table pointer, and the lambda that captured it, must not be used,
    // so the checks ask for the table anew.
    zuno::ReleaseLightMapParameters();
    EXPECT_EQ(zuno::GetLightMapParameterTable(), nullptr) << "the table goes with the last set";
    Accessory(0)->Apply(&shader);
    EXPECT_EQ(zuno::GetLightMapParameterTable(), nullptr) << "no current set, nothing applied";
}

// A set of four 4 x 4 textures; the first one's tag list gives a reflection scale of 4.
zuno::CDX9TexContext* MakeTextureSet(zuno::CDX9GraphicsDevice* device) {
    content::STextureImage image;
    // Sizes are given as powers of two: 2 to the power 2 is 4 texels.
    image.log2Width = 2;
    image.log2Height = 2;
    image.levelData.assign(content::TextureLevelDataSize(image), 0x40);
    content::STextureImage scaled = image;
    // Tag 0 with bit 0 set in its first word is the form that GetReflectionScale accepts, and the
    // second word carries the scale. Only the first texture gets it, so a scale of 4 tells which
    // record was used.
    scaled.attributes = {{0, {1, FloatBits(4.0f)}}};
    const std::vector<std::uint8_t> file = content::WriteTextureFile("0500", {scaled, image, image, image});
    zuno::CByteArrayInputStream stream;
    // The stream is given the vector's bytes, which therefore have to stay alive until the
    // textures have been made from them.
    stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
    zuno::S_TEXTURE_LOAD_FAILURE failure{};
    return device->CreateTextureFromStream(&stream, 0, 0xFFFFFFFFu, &failure);
}

// Taking the log empties it, so each call returns only the texture changes since the one before;
// entries for other device calls are dropped on the way.
std::vector<std::string> TextureCalls(d3d9::IDirect3DDevice9* d3d) {
    std::vector<std::string> calls;
    for (const std::string& call : d3d9::TakeCallLog(d3d)) {
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        if (call.rfind("SetTexture(", 0) == 0) calls.push_back(call);
    }
    return calls;
}

TEST_F(MaterialAccessoryTest, EnvironmentLightAndPatternMapsTakeTheirTexturesFromTheMaterialBlock) {
    content::SShaderFile file;
    // The third number of each binding is the sampler stage seen in the expected calls: 4 for the
    // environment, 2 for the light map and 3 for the pattern.
    file.bindings = {{0, {{6, 0, 4, -1, "sEnvMap"}, {17, 0, 2, 1, "sLightMap"}, {7, 0, 3, -1, "sPattern"}}}};
    file.passes = {{-1, -1, 0}};
    file.accessories = {{"EnvMap",
                         zuno::kAccessoryRequired,
                         {{"MapType", 0}, {"Reflection", 0}, {"Transform", 0}, {"RGBS", 0}}},
                        {"LightMap", 0, {}},
                        {"PatternMap", zuno::kAccessoryRequired, {{"MapType", 1}}}};
    CDecoratedShader* decorated = Decorate(file);
    ASSERT_NE(decorated, nullptr);
    zuno::CDX9TexContext* set = MakeTextureSet(device);
    ASSERT_NE(set, nullptr);
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    // Logging starts after the texture set has been made, so its creation is not in the log. The
    // names given next replace the textures in the logged text, which lets the test compare whole
    // strings.
    d3d9::EnableCallLog(d3d, true);
    const char* names[] = {"environment", "light", "pattern", "given"};
    for (std::uint32_t i = 0; i < 4; ++i) d3d9::NameForCallLog(d3d, set->GetRecord(i)->texture, names[i]);
    zuno::CreateDefaultLightMapParameter();
    zuno::GetCurrentLightMapParameter()->groups[0] = {0.5f, 0.5f, 0.5f, 1.0f};
    zuno::CShaderParameterTable* own = decorated->parameterTables[0];
    const auto reflection = [own]() {
        // The fourth component of cRl is where the environment accessory puts the reflection
        // scale.
        return own->Entry(zuno::FindShaderParameterIndex(own->description, "cRl")).value.floats[3];
    };
    const auto scaler = [](std::int32_t group) {
        return zuno::GetLightMapParameterTable()
            ->Entry(zuno::kLightMapDiffuseScaler0 + group)
            .value.floats[0];
    };

    // Binding entries only (no stage entries): an environment entry whose texture lies outside the set,
    // the material's environment map, then its light map.
    zuno::S_MATERIAL_BLOCK block{};
    block.entryCount = 3;
    block.defaultEntry = -1;
    // The set has records 0 to 3, so 9 names no texture. The entry has to be passed over and must
    // not keep the next one, with the same code, from being used.
    block.entries[0] = {9, 0, zuno::CEnvMapAccessory::kTextureCode, 0, {0, 0}};
    block.entries[1] = {0, 0, zuno::CEnvMapAccessory::kTextureCode, 0, {0, 0}};
    block.entries[2] = {1, 1, zuno::CLightMapAccessory::kTextureCode, 0, {0, 0}};
    ASSERT_TRUE(decorated->SetMaterialBlock(&block, set, 0));
    // The environment map is given twice, here and in the material block, and the material's one
    // must win. The pattern is given only this way, so its texture comes from here.
    decorated->SetEffectParameter(zuno::CEnvMapAccessory::kTextureCode, set->GetRecord(3), set);
    decorated->SetEffectParameter(zuno::CPatternMapAccessory::kTextureCode, set->GetRecord(2), set);
    ASSERT_TRUE(decorated->Begin());
    ASSERT_TRUE(decorated->BeginPass(0));
    // The result is dropped on purpose: it clears the calls made by Begin and BeginPass, so that
    // the comparison below sees only those of CommitChanges.
    TextureCalls(d3d);
    ASSERT_TRUE(decorated->CommitChanges());
    EXPECT_EQ(TextureCalls(d3d), (std::vector<std::string>{"SetTexture(2, light)", "SetTexture(3, pattern)",
                                                           "SetTexture(4, environment)"}));
    EXPECT_EQ(reflection(), 4.0f) << "the scale of the material's environment map";
    EXPECT_EQ(scaler(0), 0.5f) << "the material's light map counts as a texture";

    // Without material entries the given environment map takes its stage, and the light map's stage is
    // emptied while the light-map set writes its neutral scalers.
    zuno::S_MATERIAL_BLOCK none{};
    none.defaultEntry = -1;
    // The block is replaced in the middle of the pass, so the next commit has to work out the
    // difference from what is already bound.
    ASSERT_TRUE(decorated->SetMaterialBlock(&none, set, 0));
    ASSERT_TRUE(decorated->CommitChanges());
    // Stage 3 is missing from the list because the pattern texture is still bound there and has
    // not changed.
    EXPECT_EQ(TextureCalls(d3d), (std::vector<std::string>{"SetTexture(2, null)", "SetTexture(4, given)"}));
    // The given texture is the set's last record, which has no attributes, so the scale falls back
    // from 4 to 1.
    EXPECT_EQ(reflection(), 1.0f);
    EXPECT_EQ(scaler(0), 0.0f);
    EXPECT_EQ(scaler(2), 1.0f);

    d3d9::EnableCallLog(d3d, false);
    decorated->EndPass();
    decorated->End();
    // The device still has textures of this set bound. Each stage is emptied before the set is
    // released, so that no stage is left with a record that is gone.
    for (std::int32_t stage = 0; stage < zuno::CShader::kSamplerStages; ++stage)
        device->SetTexture(stage, nullptr);
    set->Release();
}

TEST_F(MaterialAccessoryTest, AShaderThatOutlivesTheLightMapSetsKeepsTheSharedTable) {
    content::SShaderFile file;
    file.accessories = {{"LightMap", 0, {}}};
    // The default set is made before the shader because it brings the shared table into being, and
    // the shader takes its reference while it is set up.
    zuno::CreateDefaultLightMapParameter();
    CDecoratedShader* decorated = Decorate(file);
    ASSERT_NE(decorated, nullptr);
    zuno::CShaderParameterTable* shared = zuno::GetLightMapParameterTable();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(decorated->parameterTables[1], shared) << "the light map's extra table";
    // One reference is the engine's, for its live sets, and the other is the shader's.
    EXPECT_EQ(shared->refCount, 2);

    zuno::ReleaseLightMapParameters();
    EXPECT_EQ(zuno::GetLightMapParameterTable(), nullptr)
        << "the table goes from the engine with the last set";
    EXPECT_EQ(shared->refCount, 1) << "the shader's reference is left";
    const float size[2] = {3.0f, 4.0f};
    // Setting by name goes through the tables the shader holds, so it still reaches this one after
    // the engine has given it up.
    EXPECT_TRUE(decorated->SetParameterByName("lmStageSize", 2, 0, size));
    EXPECT_EQ(shared->Entry(zuno::kLightMapStageSize).value.floats[1], 4.0f);

    // The next set makes a table of its own; the shader keeps the one it took.
    zuno::CreateDefaultLightMapParameter();
    ASSERT_NE(zuno::GetLightMapParameterTable(), nullptr);
    // The comparison means something because the old table is still alive: its address cannot have
    // been used again for the new one.
    EXPECT_NE(zuno::GetLightMapParameterTable(), shared);
    EXPECT_EQ(decorated->parameterTables[1], shared);
    // This drops the last reference to the old table, so the pointer to it is not used after this.
    DestroyDecorated();
}

TEST(EmissivePulseTest, BlendsBetweenTheRangeOverTime) {
    struct SCase {
        float time[3];
        float frequency;
        float start;
        float low;
        float high;
        float expected;
    };
    // The pulse starts at the high end and reaches the low end after half a turn. Between 1 and 3
    // that gives 3 at t = 0, 2 at a quarter and 1 at a half. The start value is added to t, so
    // 0.25 alone makes the quarter turn.
    const SCase cases[] = {
        {{0.3f, 1, 1}, 1, 0, 2, 2, 2},       // equal ends: no pulse
        {{0, 1, 0}, 1, 0, 1, 3, 3},          // t = 0: the high end
        {{0.5f, 1, 0}, 1, 0, 1, 3, 1},       // t = 1/2: the low end
        {{0, 1, 0}, 1, 0.25f, 1, 3, 2},      // a quarter turn: midway
        {{0.25f, 2, 0.5f}, 2, 0, 1, 3, 1},   // frac(0.5 x 2 x 2) = 0, then 0.25 x 2: half a turn
        {{-0.75f, 1, 0}, 1, 0, 0, 1, 0.5f},  // the fraction keeps its sign: t = -0.75
    };
    for (const SCase& c : cases) {
        EXPECT_NEAR(zuno::CEmissiveMapAccessory::ComputePulse(c.time, c.frequency, c.start, c.low, c.high),
                    c.expected, 1e-6f)
            << c.time[0] << " " << c.start;
    }
}

TEST_F(MaterialAccessoryTest, TheEmissiveScaleFollowsTheTimerAndChangesOnlyWhenItMoves) {
    const CAccessoryEntry emissive("EmiMap", {});
    ASSERT_TRUE(Build({&emissive}));
    using zuno::CEmissiveMapAccessory;
    // The frequency and the start keep their defaults of 1 and 0, so the first time value is the
    // position in the pulse.
    zuno::SetShaderParamFloat2(Table(), CEmissiveMapAccessory::kRange, 1.0f, 3.0f);
    const float globalScale = 0.5f;
    zuno::SetShaderParamFloats(Table(), CEmissiveMapAccessory::kGlobalScale, &globalScale, 1);
    SetTime(0.5f, 1.0f, 0.0f);
    Accessory(0)->Apply(&shader);
    // Half a turn gives the low end of the range, 1, and the global scale of 0.5 halves it.
    EXPECT_FLOAT_EQ(Value(CEmissiveMapAccessory::kScale).x, 0.5f);

    // The mark left by the first Apply is cleared, so that a second one with the same timer can
    // show that it writes nothing.
    Table()->dirty = 0;
    Accessory(0)->Apply(&shader);
    EXPECT_EQ(Table()->dirty, 0u) << "the same value again marks nothing";
    SetTime(0.0f, 1.0f, 0.0f);
    Accessory(0)->Apply(&shader);
    // Back at the start of the pulse the high end applies: 3 x 0.5 = 1.5.
    EXPECT_FLOAT_EQ(Value(CEmissiveMapAccessory::kScale).x, 1.5f);
    EXPECT_NE(Table()->dirty & zuno::ShaderParamBit(CEmissiveMapAccessory::kScale), 0u);
}

TEST_F(MaterialAccessoryTest, ThePatternsBlendPairReachesItsProgramsWhenItChanges) {
    const CAccessoryEntry pattern("PatternMap", {{"MapType", 1}});
    ASSERT_TRUE(Build({&pattern}));
    using zuno::CPatternMapAccessory;
    auto* accessory = static_cast<CPatternMapAccessory*>(Accessory(0));
    // The nines fill the two components that are not part of the pair. They must not reach the
    // result, which has zeros there.
    accessory->planeSub[0] = {0.25f, 0.75f, 9.0f, 9.0f};
    // The table only holds the address of the plane values and cannot notice a direct write to
    // them, so the changed vector has to be marked by hand.
    MarkShaderConstantRangeDirty(Table(), CPatternMapAccessory::kPlaneSub, 0, 1);
    accessory->Apply(&shader);
    ExpectVector(Value(CPatternMapAccessory::kPattern1), kZero, "fPtn1 unused");

    // The mark from above has not been cleared, so once the programs use the pair, the next Apply
    // copies it.
    Use(CPatternMapAccessory::kPattern1);
    accessory->Apply(&shader);
    ExpectVector(Value(CPatternMapAccessory::kPattern1), {0.25f, 0.75f, 0, 0}, "fPtn1");

    Table()->dirty = 0;
    // The same kind of write as before but without the mark, so Apply has no reason to copy and
    // the old 0.25 stays.
    accessory->planeSub[0].x = 0.5f;
    accessory->Apply(&shader);
    EXPECT_EQ(Value(CPatternMapAccessory::kPattern1).x, 0.25f) << "the plane values did not say they changed";
}

TEST(PatternMatrixTest, ProjectsFromAboveThroughTheViewProjection) {
    const zuno::S_MATRIX44 identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const S_VECTOR4 centre = {2, 3, 4, 1};
    zuno::S_MATRIX44 out;
    EXPECT_EQ(zuno::CPatternMapAccessory::BuildPatternMatrix(&out, &centre, 10, &identity, 20, 0.1f, 0.2f),
              &out);
    // The scales are -1/10 and -1/20. The third row holds the centre's x and y over its depth,
    // scaled likewise: 2 / 4 / 10 = 0.05 and 3 / 4 / 20 = 0.0375. The last row is 0.5 plus each
    // offset. The centre itself thus lands there: for x, -0.2 + 4 x 0.05 + 0.6 = 0.6.
    const zuno::S_MATRIX44 expected = {
        {{-0.1f, 0, 0, 0}, {0, -0.05f, 0, 0}, {0.05f, 0.0375f, 1, 0}, {0.6f, 0.7f, 0, 1}}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(out.m[r][c], expected.m[r][c], 1e-6f) << r << c;
    }

    // A centre on the negative side of the projection's depth column flips the third row's sign; the
    // view-projection comes first.
    const zuno::S_MATRIX44 vp = {{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}};
    zuno::CPatternMapAccessory::BuildPatternMatrix(&out, &centre, 1, &vp, 1, 0, 0);
    EXPECT_FLOAT_EQ(out.m[0][0], -2.0f);
    // The view-projection takes the centre to (4, 3, -4). Dividing by the depth gives 4 / -4 = -1
    // and 3 / -4 = -0.75, and the matrix's own -1 in its depth row turns these into 1 and 0.75.
    EXPECT_FLOAT_EQ(out.m[2][0], 1.0f);
    EXPECT_FLOAT_EQ(out.m[2][1], 0.75f);
    EXPECT_FLOAT_EQ(out.m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(out.m[3][0], 0.5f);
}

TEST_F(MaterialAccessoryTest, RenderTargetColourOnlyForATargetThatWritesIt) {
    // Of the values used in this test only 8 makes a target write the colour, so 1 and 2 leave
    // vRGB at its default of one.
    const CAccessoryEntry plain("MRT", {{"RT1", 1}, {"RT2", 2}});
    const CAccessoryEntry colour("MRT", {{"RT2", 8}});
    using zuno::CMultiRenderTargetAccessory;
    ASSERT_TRUE(Build({&plain}));
    Accessory(0)->Apply(&shader);
    ExpectVector(Value(CMultiRenderTargetAccessory::kRGB), {1, 1, 1, 1}, "vRGB kept");
    // A second Build gives a new accessory and a new table, so the ones seen above do not carry
    // over and the zeros come from this Apply.
    ASSERT_TRUE(Build({&colour}));
    Accessory(0)->Apply(&shader);
    ExpectVector(Value(CMultiRenderTargetAccessory::kRGB), kZero, "vRGB from the accessory's zero colour");
}

TEST_F(MaterialAccessoryTest, RimLightPacksScaleAndSharpnessUnlessItsTargetTakesThemApart) {
    using zuno::CRimLightingAccessory;
    // Neither value is the default of 2, so a result made from untouched parameters would be
    // noticed.
    const float scale = 3.0f;
    const float sharpness = 5.0f;
    for (const std::int32_t target : {0, 2}) {
        const CAccessoryEntry entry("Rim", {{"Target", target}});
        ASSERT_TRUE(Build({&entry}));
        zuno::SetShaderParamFloats(Table(), CRimLightingAccessory::kScale, &scale, 1);
        zuno::SetShaderParamFloats(Table(), CRimLightingAccessory::kSharpness, &sharpness, 1);
        Accessory(0)->Apply(&shader);
        ExpectVector(Value(CRimLightingAccessory::kRim), kZero, "cRim while its inputs are unused");
        // One of the two inputs being in use is enough for the packed vector to be written.
        Use(CRimLightingAccessory::kSharpness);
        Accessory(0)->Apply(&shader);
        // The scale fills the first three components and the sharpness the fourth. For target 2
        // the programs read the two parameters separately, so the packed vector stays zero even
        // when they are used.
        ExpectVector(Value(CRimLightingAccessory::kRim), target == 2 ? kZero : S_VECTOR4{3, 3, 3, 5}, "cRim");
    }
}

}  // namespace
}  // namespace zuno_test
