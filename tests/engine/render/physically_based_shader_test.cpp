/*
 * Checks how the standard and fur shaders turn archive options and texture calls into fields and
 * parameter-table entries. The tests get their shaders from Make, which writes a small archive in
 * memory, so map count and branch come from the options of one archive entry and not from a
 * setter. SetSpecularMap, SetTexture and SetEffectParameter change fields of the shader;
 * CommitChanges then carries the values into parameterTables[0], so a test that reads a committed
 * value must call it first. The fixture records the shaders and destroys them ahead of the base
 * teardown.
 */
#include "engine/render/physically_based_shader_base.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/input_stream.h"
#include "engine/render/shader_creation.h"
#include "engine/render/shader_param_setters.h"
#include "tests/engine/render/shader_constants_fixture.h"
#include "tools/content/shader_file_writer.h"
#include "tools/content/texture_writer.h"

namespace zuno_test {
namespace {

using zuno::CPhysicallyBasedFurShader;
using zuno::CPhysicallyBasedStandardShader;

// A texture record of a width and a mip-level count; nothing is drawn with it.
zuno::S_TEXTURE_RECORD Record(std::uint16_t width, std::uint32_t levels) {
    zuno::S_TEXTURE_RECORD record{};
    record.width = width;
    record.height = width;
    // The level count is kept only in the packed format word, so Record(256, 9) describes a square
    // 256 x 256 map with nine levels.
    record.formatWord = zuno::S_TEXTURE_RECORD::MakeFormatWord(1, 0, levels);
    return record;
}

class PhysicallyBasedShaderTest : public ShaderConstantsTest {
protected:
    // The shaders were created on the base fixture's device, so they are destroyed before the base
    // class tears down.
    void TearDown() override {
        for (zuno::CShader* shader : shaders) shader->Destroy();
        ShaderConstantsTest::TearDown();
    }

    // Options of the archive's "MultiAmbientSpecularMap" entry; none: no entry.
    template <class T>
    T* Make(const std::vector<std::pair<std::string, std::uint32_t>>& options, bool entry = true) {
        content::SShaderFile file;
        // With entry false the archive holds no accessory at all, which is a different case from
        // an entry whose option list is empty.
        if (entry) file.accessories.push_back({"MultiAmbientSpecularMap", 0, options});
        T* shader = zuno::CreateShader<T>(device, ReadShaderArchive(content::WriteShaderFile(file)), nullptr);
        // A failed creation is returned as null but not recorded, so TearDown has no null to call
        // Destroy on.
        if (shader != nullptr) shaders.push_back(shader);
        return shader;
    }

    // The caller owns one reference to the returned set and has to release it.
    zuno::CDX9TexContext* MakeTextureSet() {
        const std::vector<std::uint8_t> image =
            content::WriteTextureFile("0600", {content::SolidBlockImage(2, 2, 0x1234)});
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        return device->CreateTextureFromStream(&stream, 0, 0xFFFFFFFFu);
    }

    std::vector<zuno::CShader*> shaders;
};

TEST_F(PhysicallyBasedShaderTest, TheCountOptionSetsTheMapsAndWeightRegistersUpToEightMaps) {
    struct SCase {
        std::uint32_t count;
        std::int32_t maps;
        std::int32_t registers;
    };
    // Four weights fit in one register: three maps need one, five or eight need two. A count of 12
    // is cut to eight maps, and so to two registers as well.
    for (const SCase& c : {SCase{3, 3, 1}, SCase{5, 5, 2}, SCase{8, 8, 2}, SCase{12, 8, 2}}) {
        SCOPED_TRACE(c.count);
        auto* shader = Make<CPhysicallyBasedStandardShader>({{"Count", c.count}, {"Branch", 1}});
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->mapCount, c.maps);
        EXPECT_EQ(shader->weightRegisters, c.registers);
        EXPECT_EQ(shader->branch, 1);
    }
    // Without the entry the shader is still created, with no maps and no branch.
    auto* none = Make<CPhysicallyBasedStandardShader>({}, false);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->mapCount, 0);
    EXPECT_EQ(none->branch, 0);
}

TEST_F(PhysicallyBasedShaderTest, TheFurVariantsParametersFollowTheFurBasesFourteen) {
    auto* fur = Make<CPhysicallyBasedFurShader>({{"Count", 2}});
    auto* standard = Make<CPhysicallyBasedStandardShader>({{"Count", 2}});
    ASSERT_NE(fur, nullptr);
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(fur->firstParameter, 14);
    EXPECT_EQ(standard->firstParameter, 0);
    for (zuno::CShader* shader : {static_cast<zuno::CShader*>(fur), static_cast<zuno::CShader*>(standard)}) {
        const std::int32_t first = shader == fur ? 14 : 0;
        // The weights entry is the third of the shader's own parameters, so it has index 14 + 2 =
        // 16 in the fur variant and 2 in the standard one.
        const zuno::S_SHADER_PARAMETER_ENTRY& weights = shader->parameterTables[0]->Entry(first + 2);
        EXPECT_EQ(weights.source, zuno::kShaderSourceBuffer4) << "the weights are bound";
    }
}

TEST_F(PhysicallyBasedShaderTest, MapZeroSetsTheMipBiasAndTexelScaleOnlyWhenItChanges) {
    auto* shader = Make<CPhysicallyBasedStandardShader>({{"Count", 1}});
    ASSERT_NE(shader, nullptr);
    zuno::S_TEXTURE_RECORD single = Record(64, 1);
    zuno::S_TEXTURE_RECORD nine = Record(256, 9);
    EXPECT_EQ(shader->SetSpecularMap(0, &nine, nullptr, 0.5f), 1);
    // The bias is the level count less one, 9 - 1 = 8, and does not depend on the weight of 0.5.
    EXPECT_EQ(shader->specularMipBias, 8.0f);
    EXPECT_EQ(shader->specularTexelScale, 1.0f / 256.0f);
    // A marker that measuring the map would overwrite with 8, so finding it intact after the next
    // call proves that the measurement was skipped.
    shader->specularMipBias = -1.0f;
    EXPECT_EQ(shader->SetSpecularMap(0, &nine, nullptr, 0.5f), 0) << "the same weight";
    EXPECT_EQ(shader->specularMipBias, -1.0f) << "the same map is not measured again";
    // A different texture is measured again: one level gives a bias of 0, and a width of 64 gives
    // a scale of 1/64.
    shader->SetTexture(6, &single, nullptr);
    EXPECT_EQ(shader->specularMipBias, 0.0f);
    EXPECT_EQ(shader->specularTexelScale, 1.0f / 64.0f);
    EXPECT_EQ(shader->ambientSpecularWeights[0], 1.0f) << "kind 6 through SetTexture has weight 1";
    shader->SetEffectParameter(6, &nine, nullptr);
    EXPECT_EQ(shader->ambientSpecularMaps[0].texture, &single) << "SetEffectParameter ignores kind 6";
    // Kind 27 does reach map zero's values by this route, and a null texture resets both to zero.
    shader->SetEffectParameter(27, nullptr, nullptr);
    EXPECT_EQ(shader->specularTexelScale, 0.0f);
    EXPECT_EQ(shader->specularMipBias, 0.0f);
}

TEST_F(PhysicallyBasedShaderTest, WeightsDirtyOnChangeOrNaN) {
    auto* shader = Make<CPhysicallyBasedStandardShader>({{"Count", 5}});
    ASSERT_NE(shader, nullptr);
    // Cleared by hand, so that a flag seen later can only come from the calls that follow.
    shader->weightsDirty = false;
    // The weight of map 3 already starts at zero, so this call changes nothing.
    EXPECT_EQ(shader->SetSpecularMap(3, nullptr, nullptr, 0.0f), 0);
    EXPECT_FALSE(shader->weightsDirty);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(shader->SetSpecularMap(3, nullptr, nullptr, nan), 1);
    shader->weightsDirty = false;
    // NaN compares unequal even to itself, so storing the same NaN again still counts as a change.
    EXPECT_EQ(shader->SetSpecularMap(3, nullptr, nullptr, nan), 1);
    EXPECT_TRUE(shader->weightsDirty);
    EXPECT_EQ(shader->SetSpecularMap(8, nullptr, nullptr, 1.0f), 0) << "past the eight maps";

    zuno::CShaderParameterTable* table = shader->parameterTables[0];
    // Starts from no dirty bits, so the bit checked below must have been set by this commit.
    table->dirty = 0;
    ASSERT_TRUE(shader->CommitChanges());
    EXPECT_NE(table->dirty & zuno::ShaderParamBit(2), 0u);
    EXPECT_EQ(table->Entry(2).dirtyFirst, 0);
    EXPECT_EQ(table->Entry(2).dirtyLength, 2) << "the weight registers of five maps";
    EXPECT_FALSE(shader->weightsDirty);
}

TEST_F(PhysicallyBasedShaderTest, CommitSetsTheAmbientValuesAndTheLastPresentMapWithBranch) {
    auto* shader = Make<CPhysicallyBasedStandardShader>({{"Count", 3}, {"Branch", 1}});
    auto* plain = Make<CPhysicallyBasedStandardShader>({{"Count", 3}});
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(plain, nullptr);
    zuno::S_TEXTURE_RECORD map = Record(128, 8);
    zuno::CShaderParameterTable* table = shader->parameterTables[0];
    ASSERT_TRUE(shader->CommitChanges());
    EXPECT_EQ(table->Entry(3).value.ints[0], 0) << "no map present";
    shader->SetSpecularMap(0, &map, nullptr, 1.0f);
    shader->SetSpecularMap(1, &map, nullptr, 1.0f);
    shader->SetEffectParameter(26, &map, nullptr);
    ASSERT_TRUE(shader->CommitChanges());
    // The entry holds the index of the last present map plus one: maps 0 and 1 are set, so it is 2
    // although the count option is 3.
    EXPECT_EQ(table->Entry(3).value.ints[0], 2);
    const float* ambient = table->Entry(0).value.floats;
    // The last two values come from the 128-wide map with eight levels: 8 - 1 = 7 and 1/128.
    EXPECT_EQ(std::vector<float>(ambient, ambient + 4),
              (std::vector<float>{1.0f, 1.0f, 7.0f, 1.0f / 128.0f}));
    const float* occlusion = table->Entry(1).value.floats;
    EXPECT_EQ(std::vector<float>(occlusion, occlusion + 4), (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));
    // Removing the texture clears the field at once, without a commit.
    shader->SetEffectParameter(26, nullptr, nullptr);
    EXPECT_EQ(shader->ambientEnabled, 0.0f);

    plain->SetSpecularMap(0, &map, nullptr, 1.0f);
    ASSERT_TRUE(plain->CommitChanges());
    EXPECT_EQ(plain->parameterTables[0]->Entry(3).value.ints[0], 0) << "no branch: not written";
}

TEST_F(PhysicallyBasedShaderTest, ANewOwnerIsHeldBeforeTheOldIsReleased) {
    auto* shader = Make<CPhysicallyBasedStandardShader>({{"Count", 1}});
    ASSERT_NE(shader, nullptr);
    zuno::CDX9TexContext* set = MakeTextureSet();
    ASSERT_NE(set, nullptr);
    const zuno::S_TEXTURE_RECORD* texture = set->GetRecord(0);
    shader->SetEffectParameter(26, texture, set);
    shader->SetSpecularMap(0, texture, set, 1.0f);
    // One reference is the test's own, and the shader holds two more, one for kind 26 and one for
    // specular map zero.
    EXPECT_EQ(set->GetRefCount(), 3);
    // Drops the test's own reference, so from here on the set lives only through the two held by
    // the shader.
    set->Release();
    // The only holder gives the same set again: it must survive the exchange.
    shader->SetSpecularMap(0, texture, set, 1.0f);
    shader->SetEffectParameter(26, texture, set);
    // Each repeated call trades a reference for another on the same set, so the count stays at
    // two.
    EXPECT_EQ(set->GetRefCount(), 2);
    EXPECT_EQ(set->GetRecord(0), texture);
    // Destroy gives the references back.
}

}  // namespace
}  // namespace zuno_test
