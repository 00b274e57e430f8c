// The stage terrain over the sample terrain: its defaults, the section loaders, the per-view list with its
// level-of-detail factor and pattern projection, the pattern scroll and fade, the ground strain, and the
// colour and blended passes on the headless device.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/scene/height_field.h"
#include "engine/scene/terrain.h"
#include "game/stage/stage_shaders.h"
#include "game/stage/stage_terrain.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/game/stage/stage_shader_fixture.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/sample_terrain.h"
#include "tools/content/terrain_writer.h"
#include "tools/content/texture_writer.h"

namespace {

// Records the textures its shader is given by kind.
struct SGiven {
    // The kind number passed along with the texture, which tells the accessory what the texture is
    // for.
    std::int32_t kind;
    // Kept for comparing addresses only; the record belongs to its texture pack.
    const zuno::S_TEXTURE_RECORD* texture;
};
// Global because the shader builds the probes itself and the tests hold no pointer to them. It has
// to be cleared before each draw that is checked.
std::vector<SGiven> g_given;

class CKindProbe : public zuno::CShaderAccessory {
public:
    void SetEffectParameter(std::int32_t kind, const zuno::S_TEXTURE_RECORD* texture, zuno::CDX9TexContext*,
                            zuno::CShader*) override {
        g_given.push_back({kind, texture});
    }
};

// Makes the probe available under the name "KindProbe", which the draw fixture's shader file asks
// for. The caller provides the memory: GetSize says how much, and Create constructs the probe in
// place there, so both must speak of the same class.
class CKindProbeCreator : public zuno::CShaderAccessoryCreator {
public:
    CKindProbeCreator() : CShaderAccessoryCreator("KindProbe") {}
    std::int32_t GetSize(const zuno::S_SHADER_ACCESSORY_HEAD&) const override { return sizeof(CKindProbe); }
    zuno::CShaderAccessory* Create(void* buffer, const zuno::S_SHADER_ACCESSORY_HEAD&) const override {
        return new (buffer) CKindProbe();
    }
};

// Builds a pack of identical 4 x 4 textures, as each side is 2 to the power 2. The tests use only
// the record count and addresses, so the pixel values do not matter.
std::vector<std::uint8_t> TexturePack(std::uint32_t count) {
    content::STextureImage image;
    image.kind = 0;
    image.log2Width = 2;
    image.log2Height = 2;
    // The data size is computed from the kind and dimensions, so those must be set first.
    image.levelData.assign(content::TextureLevelDataSize(image), 0x40);
    return content::WriteTextureFile("0200", std::vector<content::STextureImage>(count, image));
}

// Places the eye 100 above the ground at the given z, looking at the origin. The terrain's detail
// is tested by changing z and the field of view.
zuno::S_CAMERA CameraAt(float z, float fieldOfView) {
    zuno::S_CAMERA camera{};
    camera.eye = {0.0f, 100.0f, z, 1.0f};
    camera.target = {0.0f, 0.0f, 0.0f, 1.0f};
    camera.up = {0.0f, 1.0f, 0.0f, 0.0f};
    camera.nearClip = 1.0f;
    camera.farClip = 100000.0f;
    camera.fieldOfView = fieldOfView;
    camera.aspect = 1.0f;
    return camera;
}

class StageTerrainTest : public stage_test::StageShaderTest {
protected:
    void SetUp() override {
        StageShaderTest::SetUp();
        savedHook = HeightFieldLoaderHook;
        // Emptied so that a loader found in the hook later must have been put there by creating
        // the terrain. TearDown puts the saved one back for other tests.
        HeightFieldLoaderHook = nullptr;
        // Has to come before any shader file with an accessory such as "Strain" is loaded, because
        // the accessories are looked up by name.
        RegisterStageAccessoryCreators();
        terrain = CStageTerrain::Create(&heap);
        ASSERT_NE(terrain, nullptr);
        list = zuno::CTerrainDisplayList::Create(16, &heap);
        ASSERT_NE(list, nullptr);
    }

    void TearDown() override {
        if (list != nullptr) list->Release();
        if (terrain != nullptr) terrain->Release();
        ReleaseStageAccessoryCreators();
        HeightFieldLoaderHook = savedHook;
        StageShaderTest::TearDown();
    }

    // The file bytes are a local that is gone after the return, here and in the two loaders below,
    // so a section loader must not keep pointers into its input.
    bool LoadTerrain() {
        const std::vector<std::uint8_t> bytes = content::WriteTerrain(content::SampleTerrainImage());
        return terrain->LoadTerrain(device, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }

    bool LoadShader(const std::vector<content::SShaderAccessoryEntry>& accessories = {}) {
        content::SShaderFile file = content::SampleTerrainShaderFile();
        // Replaces the accessories of the sample file, so calling this without an argument gives a
        // shader that has none.
        file.accessories = accessories;
        const std::vector<std::uint8_t> bytes = content::WriteShaderFile(file);
        return terrain->LoadShader(device, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }

    bool LoadPatterns(std::uint32_t count) {
        const std::vector<std::uint8_t> bytes = TexturePack(count);
        return terrain->LoadPatternTextures(device, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }

    // The draws the colour pass adds to the current frame.
    std::size_t DrawColourPass() {
        const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
        // Counts from the draws already in the frame, so the pass can be measured several times
        // within one frame. A frame must be open and the list built.
        const std::size_t before = log.Draws().size();
        terrain->DrawColourPass(device, nullptr, list, nullptr, nullptr);
        return log.Draws().size() - before;
    }

    HeightFieldLoaderFunction savedHook = nullptr;
    CStageTerrain* terrain = nullptr;
    zuno::CTerrainDisplayList* list = nullptr;
};

TEST_F(StageTerrainTest, CreationGivesTheDefaultsAndRegistersTheStagesHeightFieldLoader) {
    // SetUp had emptied the hook, so this shows that Create filled it.
    EXPECT_EQ(HeightFieldLoaderHook, zuno::LoadHeightField);
    EXPECT_EQ(terrain->colour, 0xFF602020u);
    EXPECT_EQ(terrain->patternFade, 1.0f);
    EXPECT_EQ(terrain->fadeState, CStageTerrain::kFadeIdle);
    EXPECT_EQ(terrain->scrollEnabled, 1);
    EXPECT_EQ(terrain->scrollSpeed, 0.3f);
    EXPECT_EQ(terrain->distances[0], 20000.0f);
    EXPECT_EQ(terrain->distances[1], 20000.0f);
    EXPECT_EQ(terrain->heightOffset, 0.0f);
    EXPECT_EQ(terrain->patternIndex, 0);
    // The test does not fix which direction is chosen, only that its angle is a whole number of
    // eighth turns: a direction of (0.7071, 0.7071) gives 0.7854 / 0.7854 = 1.
    const float angle = std::atan2(terrain->direction[1], terrain->direction[0]);
    const float eighths = angle / (2.0f * 3.14159265f / 8.0f);
    EXPECT_NEAR(eighths, std::round(eighths), 1e-4f) << "one of eight directions";
    EXPECT_NEAR(std::hypot(terrain->direction[0], terrain->direction[1]), 1.0f, 1e-6f);
    EXPECT_EQ(terrain->terrain, nullptr);
    EXPECT_EQ(terrain->GetHeightField(), nullptr);
    EXPECT_FALSE(terrain->HasVariantTexture());
    EXPECT_FALSE(terrain->HasPatternTextures());
}

TEST_F(StageTerrainTest, TheTerrainSectionMakesTheTerrainWithItsHeightFieldColourAndTerrainFilters) {
    ASSERT_TRUE(LoadTerrain());
    ASSERT_NE(terrain->terrain, nullptr);
    EXPECT_NE(terrain->GetHeightField(), nullptr) << "read through the registered loader";
    EXPECT_EQ(terrain->terrainColour.w, content::SampleTerrainImage().colour[3]);
    EXPECT_EQ(terrain->matrix.m[0][0], 1.0f);
    EXPECT_EQ(terrain->matrix.m[3][3], 1.0f);
    const zuno::CDX9TexContext* pack = terrain->terrain->GetTexturePack(1);
    ASSERT_NE(pack, nullptr);
    ASSERT_GT(pack->GetRecordCount(), 0u);
    for (std::uint32_t i = 0; i < pack->GetRecordCount(); ++i) {
        // The bits of 0x211 must all be set, and outside them only the top four bits may be. So
        // 0x3211 passes, while 0x0215 fails on its extra 4.
        const std::uint16_t word = pack->GetRecord(i)->sampler.filterWord;
        EXPECT_EQ(word & 0x211, 0x211) << "texture " << i;
        EXPECT_EQ(word & ~0xF211 & 0xFFFF, 0) << "texture " << i;
    }
}

TEST_F(StageTerrainTest, TheShaderSectionMakesTheStageShaderBindsItAndFindsTheStrainParameters) {
    ASSERT_TRUE(LoadTerrain());
    ASSERT_TRUE(LoadShader());
    ASSERT_NE(terrain->shader, nullptr);
    EXPECT_EQ(terrain->terrain->GetShader(), terrain->shader);
    // Without a strain accessory there are no such parameters, and -1 marks each index as absent.
    EXPECT_EQ(terrain->strainRateIndex, -1);
    EXPECT_EQ(terrain->radialIndex, -1);
    EXPECT_EQ(terrain->strainPointIndex, -1);

    ASSERT_TRUE(LoadShader({{"Strain", 0, {{"Option1", 1}}}}));
    // An accessory's parameters come after the shader's own, so the first one's index equals the
    // count of the shader's own parameters and the other two follow it.
    const std::int32_t own = zuno::CBlendMapTerrainShader::kParameterCount;
    EXPECT_EQ(terrain->strainRateIndex, own);
    EXPECT_EQ(terrain->radialIndex, own + 1);
    EXPECT_EQ(terrain->strainPointIndex, own + 2);
    EXPECT_EQ(terrain->terrain->GetShader(), terrain->shader) << "the second shader replaced the first";
}

TEST_F(StageTerrainTest, ASectionThatDoesNotReadMakesNothing) {
    // Each loader must refuse these bytes by returning false and leave its member null.
    const std::vector<std::uint8_t> junk(256, 0x5A);
    const auto size = static_cast<std::uint32_t>(junk.size());
    EXPECT_FALSE(terrain->LoadTerrain(device, junk.data(), size));
    EXPECT_FALSE(terrain->LoadShader(device, junk.data(), size));
    EXPECT_FALSE(terrain->LoadVariantTexture(device, junk.data(), size));
    EXPECT_FALSE(terrain->LoadPatternTextures(device, junk.data(), size));
    EXPECT_EQ(terrain->terrain, nullptr);
    EXPECT_EQ(terrain->shader, nullptr);
    EXPECT_FALSE(terrain->HasVariantTexture());
    EXPECT_FALSE(terrain->HasPatternTextures());
    std::vector<std::uint8_t> shader = content::WriteShaderFile(content::SampleTerrainShaderFile());
    // Spoils one byte at the start of an otherwise valid file of the right size, so the refusal
    // has to come from its header.
    shader[1] ^= 0xFF;
    EXPECT_FALSE(terrain->LoadShader(device, shader.data(), static_cast<std::uint32_t>(shader.size())))
        << "not a shader archive";
}

TEST_F(StageTerrainTest, TheViewListUsesTheHeightOffsetAndADetailThatFixesTheRootThresholdAt20000) {
    ASSERT_TRUE(LoadTerrain());
    struct SCase {
        // The eye stands about 1000 or 30000 from the origin, on either side of the 20000
        // threshold. The near eye refines the root into its leaves, and the far one keeps the root
        // as a single entry.
        float z;
        float fieldOfView;
        std::int32_t entries;  // 4 leaves when the root is refined
    };
    const SCase cases[] = {
        {-1000.0f, 1.0f, 4}, {-1000.0f, 0.3f, 4}, {-30000.0f, 1.0f, 1}, {-30000.0f, 2.0f, 1}};
    terrain->heightOffset = -25.0f;
    for (const SCase& c : cases) {
        SCOPED_TRACE("z " + std::to_string(c.z) + ", fov " + std::to_string(c.fieldOfView));
        ASSERT_TRUE(terrain->BuildViewList(CameraAt(c.z, c.fieldOfView), list));
        // The threshold must come out the same at fields of view of 0.3, 1 and 2, so the detail
        // factor has to cancel the effect of the field of view.
        EXPECT_FLOAT_EQ(list->GetThreshold(), 20000.0f);
        EXPECT_EQ(list->GetCount(), c.entries);
        // The offset reaches the drawing as the y translation of the list's world matrix.
        EXPECT_EQ(list->GetWorldMatrix().m[3][1], -25.0f);
    }
}

TEST_F(StageTerrainTest, ThePatternProjectionLooksDownOnTheStageSquare) {
    // The call fails because there is no terrain to list, yet it must still have written
    // worldToPattern, which the rest of the test reads.
    ASSERT_TRUE(terrain->BuildViewList(CameraAt(-1000.0f, 1.0f), list) == false) << "no terrain yet";
    // Takes a ground point through the matrix as a row vector. Row 1 is left out because y is 0,
    // and the result is divided by w.
    const auto project = [this](float x, float z) {
        const zuno::S_MATRIX44& m = terrain->worldToPattern;
        const float u = x * m.m[0][0] + z * m.m[2][0] + m.m[3][0];
        const float v = x * m.m[0][1] + z * m.m[2][1] + m.m[3][1];
        const float w = x * m.m[0][3] + z * m.m[2][3] + m.m[3][3];
        return std::vector<float>{u / w, v / w};
    };
    // 35000 is the middle of a square that runs from 0 to 70000 on both axes, so it must land in
    // the middle of the pattern.
    const std::vector<float> centre = project(35000.0f, 35000.0f);
    EXPECT_NEAR(centre[0], 0.5f, 1e-5f);
    EXPECT_NEAR(centre[1], 0.5f, 1e-5f);
    const std::vector<float> corner = project(0.0f, 0.0f);
    const std::vector<float> far = project(70000.0f, 70000.0f);
    // Compared without sign, because the pattern may run against the world axis; only its span of
    // 1 matters.
    EXPECT_NEAR(std::fabs(far[0] - corner[0]), 1.0f, 1e-5f) << "the square spans the pattern once";
    EXPECT_NEAR(std::fabs(far[1] - corner[1]), 1.0f, 1e-5f);
}

TEST_F(StageTerrainTest, TheFadeMovesATenthPerStepAndStopsAtItsEnd) {
    struct SCase {
        std::int32_t state;
        float start;
        float end;
        int steps;  // to reach the end and go idle; 0: never moves
    };
    // State 3 is none of the named states and must leave the fade alone just as idle does.
    const SCase cases[] = {{CStageTerrain::kFadeOut, 1.0f, 0.0f, 10},
                           {CStageTerrain::kFadeIn, 0.0f, 1.0f, 10},
                           {CStageTerrain::kFadeIdle, 0.4f, 0.4f, 0},
                           {3, 0.4f, 0.4f, 0}};
    for (const SCase& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state));
        terrain->fadeState = c.state;
        terrain->patternFade = c.start;
        // Runs two steps past the tenth to show that a finished fade stays at its end and stays
        // idle.
        for (int step = 1; step <= 12; ++step) {
            terrain->StepPatternFade();
            if (c.steps == 0) {
                EXPECT_EQ(terrain->patternFade, c.start);
                EXPECT_EQ(terrain->fadeState, c.state);
            } else if (step < c.steps) {
                EXPECT_NE(terrain->patternFade, c.end) << "step " << step;
                EXPECT_EQ(terrain->fadeState, c.state) << "step " << step;
            } else {
                // 0.1 has no exact float value, so ten steps do not add up to exactly 1. The exact
                // comparison therefore needs the last step to set the end value itself.
                EXPECT_EQ(terrain->patternFade, c.end) << "step " << step;
                EXPECT_EQ(terrain->fadeState, CStageTerrain::kFadeIdle) << "step " << step;
            }
        }
    }
}

TEST_F(StageTerrainTest, UpdateScrollsAndFadesOnlyWithAPatternPackAndSetsTheStrainOnlyWhenItIsOn) {
    ASSERT_TRUE(LoadTerrain());
    ASSERT_TRUE(LoadShader({{"Strain", 0, {{"Option1", 1}}}}));
    // The fade is armed before there is a pattern pack, so the first update shows that both fade
    // and scroll wait for one.
    terrain->fadeState = CStageTerrain::kFadeOut;
    terrain->Update(0.5f, nullptr);
    EXPECT_EQ(terrain->patternScroll, 0.0f) << "no pattern pack: no scroll";
    EXPECT_EQ(terrain->patternFade, 1.0f);

    ASSERT_TRUE(LoadPatterns(2));
    terrain->patternScroll = 0.99f;
    terrain->Update(1.0f, nullptr);
    // One second adds 0.1 x 0.3 = 0.03 to 0.99, and the whole part of 1.02 is dropped.
    EXPECT_NEAR(terrain->patternScroll, 0.02f, 1e-5f) << "0.99 + 0.1 x 0.3 wraps";
    // The update without a pack did not count, so this is one step down from 1.
    EXPECT_FLOAT_EQ(terrain->patternFade, 0.9f);
    terrain->scrollEnabled = 0;
    terrain->Update(1.0f, nullptr);
    EXPECT_NEAR(terrain->patternScroll, 0.02f, 1e-5f);

    const zuno::CShaderParameterTable* table = terrain->shader->parameterTables[0];
    // The first field is the switch. The rate of 2 given here must not reach the shader while the
    // switch is 0, so the rate reads 0 below.
    const SStageStrain off = {0, 2.0f, 3.0f, {4.0f, 5.0f, 6.0f, 0.0f}};
    terrain->Update(0.0f, &off);
    EXPECT_EQ(table->Entry(terrain->strainRateIndex).value.floats[0], 0.0f);
    const SStageStrain on = {1, 2.0f, 3.0f, {4.0f, 5.0f, 6.0f, 0.0f}};
    terrain->Update(0.0f, &on);
    EXPECT_EQ(table->Entry(terrain->strainRateIndex).value.floats[0], 2.0f);
    EXPECT_EQ(table->Entry(terrain->radialIndex).value.floats[0], 3.0f);
    // The parameter is compared as three floats; the fourth one of the strain's point is not
    // checked.
    const float* point = table->Entry(terrain->strainPointIndex).value.floats;
    EXPECT_EQ(std::vector<float>(point, point + 3), (std::vector<float>{4.0f, 5.0f, 6.0f}));
}

// Adds a shader carrying the probe, a view list from the near camera and an open frame. The order
// matters: the list can only be built once the terrain is loaded, and the passes draw from that
// list.
class StageTerrainDrawTest : public StageTerrainTest {
protected:
    void SetUp() override {
        StageTerrainTest::SetUp();
        ASSERT_TRUE(LoadTerrain());
        ASSERT_TRUE(LoadShader({{"KindProbe", 0, {}}}));
        ASSERT_TRUE(terrain->BuildViewList(CameraAt(-1000.0f, 1.0f), list));
        ASSERT_GT(list->GetCount(), 0);
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
        g_given.clear();
    }

    // As a member it is constructed before SetUp runs, so the name "KindProbe" is known by the
    // time the shader file asks for it.
    const CKindProbeCreator creator;
};

TEST_F(StageTerrainDrawTest, AnOffsetBelowMinus10000HidesTheColourPass) {
    struct SCase {
        float offset;
        bool drawn;
    };
    // The limit itself still draws: -10000 is shown and -10000.5 is hidden.
    for (const SCase c : {SCase{-10000.5f, false}, SCase{-10000.0f, true}, SCase{0.0f, true}}) {
        // The list was built with the default offset and is not rebuilt, so the pass must read the
        // offset when it draws.
        terrain->heightOffset = c.offset;
        EXPECT_EQ(DrawColourPass() > 0, c.drawn) << "offset " << c.offset;
    }
}

TEST_F(StageTerrainDrawTest, TheColourPassDrawsCulledAndStencilledAndLeavesTheStencilOff) {
    ASSERT_GT(DrawColourPass(), 0u);
    const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
    const d3d9::SDrawRecord& draw = log.Draws().back();
    // These values are the states as they stood when the last draw of the pass was made.
    EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_CULLMODE), 2u) << "clockwise";
    EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_FILLMODE), 3u) << "solid";
    EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_STENCILENABLE), 1u);
    EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_STENCILFUNC), 8u) << "always";
    EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_STENCILPASS), 3u) << "replace";
    EXPECT_EQ(log.RenderState(draw, d3d9::D3DRS_ALPHABLENDENABLE), 0u);
    // This reads the device after the pass instead of the draw's record. Stencilling has to be off
    // again here, or whatever is drawn next would write to the stencil too.
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_STENCILENABLE), 0u);
    EXPECT_EQ(RenderState(device, d3d9::D3DRS_STENCILPASS), 1u) << "keep";
    EXPECT_EQ(terrain->terrain->GetShader(), terrain->shader);
}

TEST_F(StageTerrainDrawTest, ThePatternTextureAtTheIndexIsHandedOverAndAnIndexOutsideThePackHandsNone) {
    ASSERT_TRUE(LoadPatterns(2));
    struct SCase {
        std::int32_t index;
        bool texture;
    };
    // In a pack of two, 1 is the last record, 2 is one past the end and -1 lies before the start.
    for (const SCase c : {SCase{1, true}, SCase{2, false}, SCase{-1, false}}) {
        SCOPED_TRACE("index " + std::to_string(c.index));
        terrain->patternIndex = c.index;
        g_given.clear();
        DrawColourPass();
        // The call is made once even for an index outside the pack; it then carries a null
        // texture, so the accessory does not keep the one from an earlier pass.
        ASSERT_EQ(g_given.size(), 1u);
        EXPECT_EQ(g_given[0].kind, CStageTerrain::kPatternTextureKind);
        EXPECT_EQ(g_given[0].texture, c.texture ? terrain->patternPack->GetRecord(c.index) : nullptr);
    }
}

TEST_F(StageTerrainDrawTest, TheVariantTextureBecomesTheTerrainsFourthPack) {
    DrawColourPass();
    EXPECT_EQ(terrain->terrain->GetTexturePack(4), nullptr);
    // With no pack the accessory is not called at all, unlike a bad index into a loaded pack,
    // which hands over null.
    EXPECT_TRUE(g_given.empty()) << "no pattern pack: no pattern texture";
    const std::vector<std::uint8_t> bytes = TexturePack(1);
    ASSERT_TRUE(terrain->LoadVariantTexture(device, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    EXPECT_TRUE(terrain->HasVariantTexture());
    // The fourth pack is looked at after another colour pass, since the earlier pass ran without a
    // variant texture.
    DrawColourPass();
    EXPECT_EQ(terrain->terrain->GetTexturePack(4), terrain->variantTexture);
}

TEST_F(StageTerrainDrawTest, TheBlendPassDrawsIntoTheTargetAndAlwaysClearsTheDepth) {
    zuno::CDX9Texture* target = device->CreateRenderTarget(16, 16, 1, 1, 0, 0);
    ASSERT_NE(target, nullptr);
    const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
    struct SCase {
        zuno::CDX9Texture* target;
        bool drawn;
    };
    // Without a target the pass draws nothing but still clears, so the depth buffer is reset to 1
    // in both cases.
    for (const SCase c : {SCase{target, true}, SCase{nullptr, false}}) {
        const std::size_t draws = log.Draws().size();
        const std::size_t clears = log.Clears().size();
        terrain->DrawBlendPassToTarget(device, list, c.target);
        EXPECT_EQ(log.Draws().size() > draws, c.drawn);
        // Asserted and not just expected, because the checks below read the last clear and need
        // one to exist.
        ASSERT_GT(log.Clears().size(), clears);
        EXPECT_EQ(log.Clears().back().flags, static_cast<d3d9::DWORD>(d3d9::D3DCLEAR_ZBUFFER));
        EXPECT_EQ(log.Clears().back().z, 1.0f);
    }
    target->Release();
}

}  // namespace
