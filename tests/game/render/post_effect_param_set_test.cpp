/*
 * Checks the parameter set that loads the game's post-effect file, works out a record of values
 * for each view and hands them by name to the effect's container. The full path is to create the
 * set, choose the current view and a source scene, fill that view's record, push the parameters
 * and run a technique. The tests enter this path at different points, some by writing a record
 * directly, and read the container's bytes back. The set and the post-effect system exist once for
 * the whole program, so the fixture's teardown destroys a set that is still there.
 */
#include "game/render/post_effect_param_set.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_texture.h"
#include "engine/render/post_effect_param_container.h"
#include "engine/render/post_effect_system.h"
#include "engine/scene/scene.h"
#include "platform/d3d9/d3d9.h"
#include "tests/game/render/post_effect_param_set_fixture.h"

namespace {

// The smallest divisor used for the inverse white point, which keeps the result finite when the
// tone curve comes out near zero.
constexpr float kMargin = 0.0011920929f;

class PostEffectParamSetTest : public CPostEffectParamSetFixture {
protected:
    CPostEffectParamSet* Make() {
        // The effect is loaded from the archives during the creation, so a changed effectFile has
        // to be in place before this call.
        WriteContent();
        return CPostEffectParamSet::Create(GetPool(1));
    }

    // The floats the container holds under the name.
    static std::vector<float> Value(const CPostEffectParamSet& set, const char* name) {
        std::uint32_t size = 0;
        std::uint32_t type = 0;
        std::uint32_t count = 0;
        const std::uint8_t* bytes = set.container->GetValueByName(name, &size, &type, &count);
        // The length follows the size that the container reports, so comparing with an expected
        // list checks the entry's size as well as its values.
        std::vector<float> out(size / sizeof(float));
        if (bytes != nullptr) std::memcpy(out.data(), bytes, size);
        return out;
    }

    // A scene looking from (0, 2, 10) at the origin with a 60-degree view, near 1 and far 1001.
    zuno::CScene* MakeScene() {
        // The caller owns the scene and has to release it.
        zuno::CScene* scene = zuno::CScene::Create(device, GetPool(1));
        if (scene == nullptr) return nullptr;
        zuno::S_CAMERA& k = scene->camera;
        k.eye = {0.0f, 2.0f, 10.0f, 1.0f};
        k.target = {0.0f, 0.0f, 0.0f, 1.0f};
        k.fieldOfView = 1.0471976f;
        k.aspect = 16.0f / 9.0f;
        k.nearClip = 1.0f;
        k.farClip = 1001.0f;
        // The matrices are set by hand and do not follow from the eye and target above, so a test
        // can work out what comes from each separately.
        for (int i = 0; i < 4; ++i) {
            k.view.m[i][i] = 1.0f;
            k.viewProjection.m[i][i] = 1.0f;
        }
        k.view.m[3][0] = 3.0f;  // a translation, so that the inverse is not the matrix itself
        return scene;
    }
};

TEST_F(PostEffectParamSetTest, CreateLoadsTheEffectOnceAndRegistersTheFunctorOnce) {
    CPostEffectParamSet* set = Make();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(GetPostEffectParamSet(), set);
    EXPECT_EQ(CPostEffectParamSet::Create(GetPool(1)), nullptr) << "one set at a time";
    ASSERT_NE(set->effect, nullptr);
    ASSERT_NE(set->container, nullptr);
    EXPECT_EQ(set->effect->GetTechniqueCount(), content::kSamplePostEffectTechniques);

    ASSERT_TRUE(set->SetUp()) << "a second set-up keeps what it has";
    // Walks the system's list of creators and counts the set's own. A count of one after the
    // second SetUp shows that it was not registered again.
    int met = 0;
    for (zuno::IPostEffectFunctorCreator* c = set->system->GetFirstCreator(); c != nullptr; c = c->GetNext())
        met += c == set->functorCreator;
    EXPECT_EQ(met, 1);
    EXPECT_EQ(set->functorCreator->nameHash, zuno::HashPostEffectParamName("PostEffectFunctorAppDefault"));
}

TEST_F(PostEffectParamSetTest, AMissingOrCorruptEffectFileDestroysTheSet) {
    const std::vector<std::uint8_t> good = *effectFile;
    // Keeps the first third of the bytes, so the start of the file is intact but most of its data
    // is gone.
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 3));
    std::vector<std::uint8_t> badMagic = good;
    // Flips all the bits of the first byte, so it cannot match by chance.
    badMagic[0] ^= 0xFF;
    const struct {
        const char* what;
        std::optional<std::vector<std::uint8_t>> file;
    } cases[] = {{"missing", std::nullopt}, {"truncated", truncated}, {"bad magic", badMagic}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        effectFile = c.file;
        // The reads opened for the previous case have to be closed before WriteContent replaces
        // the archives and creates a new manager. In the first round there is none yet.
        ReleaseFileReadManager();
        WriteContent();
        EXPECT_EQ(CPostEffectParamSet::Create(GetPool(1)), nullptr);
        EXPECT_EQ(GetPostEffectParamSet(), nullptr);
        EXPECT_EQ(zuno::GetPostEffectSystem(), nullptr) << "the system went with the set";
    }
}

TEST_F(PostEffectParamSetTest, AFreshSetPushesItsResetValues) {
    CPostEffectParamSet* set = Make();
    ASSERT_NE(set, nullptr);
    set->PushParameters();
    EXPECT_EQ(Value(*set, "STAR_WEIGHT"), std::vector<float>{0.8f});
    EXPECT_EQ(Value(*set, "DISTANT_BLUR_Z_THRESHOLD"), std::vector<float>{8000.0f});
    EXPECT_EQ(Value(*set, "DISTANT_BLUR_INTENSITY"), std::vector<float>{1.6f});
    EXPECT_EQ(Value(*set, "HEX_DOF_PARAM_SCALE"), std::vector<float>{1.0f});
    EXPECT_EQ(Value(*set, "COLOR_SCALE"), (std::vector<float>{1.0f, 1.0f, 1.0f, 0.0f}));
    // The number in the name counts from 1, so this is the second row of the identity.
    EXPECT_EQ(Value(*set, "V2W_MAT_2"), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.0f}));
    // The view rectangle of the settings is copied in just before it is pushed.
    EXPECT_EQ(Value(*set, "TEX_UV_OFFSET"), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
    set->currentView = 1;
    set->PushParameters();
    std::uint32_t size = 0;
    std::uint32_t type = 0;
    std::uint32_t count = 0;
    // This entry holds an integer, so its bytes are copied out here and not read as floats through
    // Value.
    const std::uint8_t* id = set->container->GetValueByName("SCENE_ID", &size, &type, &count);
    ASSERT_NE(id, nullptr);
    std::int32_t view = 0;
    std::memcpy(&view, id, sizeof(view));
    EXPECT_EQ(view, 1);
}

TEST_F(PostEffectParamSetTest, TheRecordIsFilledFromTheScenesCameraAndSettings) {
    CPostEffectParamSet* set = Make();
    ASSERT_NE(set, nullptr);
    zuno::CScene* scene = MakeScene();
    ASSERT_NE(scene, nullptr);
    zuno::S_SCENE_POST_EFFECT_SETTINGS& s = scene->postEffect;
    s.lumiMax = 4.0f;
    s.bloomWeight = 0.3f;
    s.limbSpot[0] = 0.25f;
    s.limbSpot[1] = 0.5f;
    s.fogColor = {0.1f, 0.2f, 0.3f, 0.4f};
    s.firstFogOn = 1;
    s.firstFogRange[0] = 100.0f;
    s.firstFogRange[1] = 300.0f;
    // Equal ends would make the divisor of the fog range zero, which is the case checked further
    // down.
    s.secondFogRange[0] = s.secondFogRange[1] = 50.0f;  // equal ends
    s.lightHasDirection = 1;
    s.lightDirection = {0.0f, -1.0f, 0.0f, 0.0f};
    s.lightShaftDistance = 100.0f;
    s.lightShaftPower[0] = 2.0f;
    s.lightShaftFourth = 7.0f;

    set->currentView = 1;
    set->source = scene;
    set->FillViewRecord(0.25f);
    const CPostEffectViewRecord& r = set->GetRecord(1);
    const zuno::S_CAMERA& k = scene->camera;
    // Half of 60 degrees gives t of about 0.5774, so the view info starts with about 2.0528 and
    // -1.1547. Its last two values are the same because the near distance is 1.
    const float t = std::tan(k.fieldOfView / 2.0f);
    EXPECT_FLOAT_EQ(r.viewInfo.x, 2.0f * t * k.aspect);
    EXPECT_FLOAT_EQ(r.viewInfo.y, -2.0f * t);
    EXPECT_FLOAT_EQ(r.viewInfo.z, 1001.0f / 1000.0f);
    EXPECT_FLOAT_EQ(r.viewInfo.w, 1001.0f / 1000.0f);
    EXPECT_FLOAT_EQ(r.viewToWorld[3].x, -3.0f) << "the view matrix inverted";
    // Since t squared is 1/3, the divisor is 16/3 and the result about 97200.
    EXPECT_FLOAT_EQ(r.limbDarkening, 518400.0f / ((4.0f * t) * (4.0f * t)));
    // Both spot values are scaled by the same 640: 0.25 becomes 160 and 0.5 becomes 320.
    EXPECT_FLOAT_EQ(r.limbDarkeningSpot.z, 160.0f);
    EXPECT_FLOAT_EQ(r.limbDarkeningSpot.w, 320.0f);
    EXPECT_EQ(r.adaptFrameTime, 0.25f);
    EXPECT_EQ(r.bloomWeight, 0.3f);
    EXPECT_EQ(r.starWeight, 0.8f);
    EXPECT_EQ(r.exposurePartner, 1.0f);

    float sum = 0.0f;
    // The weights fall off as a bell curve and are scaled to add up to 1. Weight 5, for example,
    // is exp(-0.5), about 0.607, of the first.
    for (int i = 0; i < 16; ++i) {
        sum += r.lightShaftBlurWeight[i];
        EXPECT_NEAR(r.lightShaftBlurWeight[i] / r.lightShaftBlurWeight[0], std::exp(-0.02f * i * i), 1e-6f) << i;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);

    // The light point lies 100 above the eye; with an identity projection it stays where it is.
    EXPECT_FLOAT_EQ(r.lightShaftLightPos.y, 102.0f);
    EXPECT_EQ(r.lightShaftLightPos.w, 1.0f);
    // The cosine between the view direction (0, -2, -10) and the light direction (0, -1, 0), about
    // 0.196. The power is scaled by its cube, so 2 shrinks to about 0.0151, while the fourth value
    // is passed on as it is.
    const float cosine = 2.0f / std::sqrt(104.0f);
    EXPECT_NEAR(r.lightShaftPower.x, 2.0f * cosine * cosine * cosine, 1e-6f);
    EXPECT_EQ(r.lightShaftPower.w, 7.0f);

    EXPECT_EQ(r.heightFogColor.w, 0.0f) << "the second fog is off";
    // Together the two values map a range of 100 to 300 onto 0 to 1: 100 / 200 - 0.5 is 0 and 300
    // / 200 - 0.5 is 1.
    EXPECT_FLOAT_EQ(r.heightFogParams.x, 1.0f / 200.0f);
    EXPECT_FLOAT_EQ(r.heightFogParams.y, -0.5f);
    EXPECT_FLOAT_EQ(r.heightFogParams.z, 1.0f / 0.001f) << "equal ends use 0.001";
    EXPECT_FLOAT_EQ(r.eyeToTargetLength, std::sqrt(104.0f));
    // The tone curve at the white point of 4: 3.642 / 4.78 - 0.0333 is about 0.7286, so its
    // inverse is about 1.372.
    const float curve = ((0.22f * 4 + 0.03f) * 4 + 0.002f) / ((0.22f * 4 + 0.3f) * 4 + 0.06f) - 0.0333f;
    EXPECT_FLOAT_EQ(r.toneMapInvWhitePoint, 1.0f / curve);
    EXPECT_EQ(set->GetRecord(0).starWeight, 0.8f) << "only the current view's record";

    // A white point of 0 and a light without direction.
    s.lumiMax = 0.0f;
    s.lightHasDirection = 0;
    // A new value that must not arrive: without a light direction the light shaft power is not
    // filled, so the earlier 7 stays.
    s.lightShaftFourth = 9.0f;
    set->FillViewRecord(0.25f);
    EXPECT_FLOAT_EQ(r.toneMapInvWhitePoint, 1.0f / kMargin);
    EXPECT_EQ(r.lightShaftPower.w, 7.0f) << "left unchanged";
    scene->Release();
}

TEST_F(PostEffectParamSetTest, WithoutASourceNothingIsFilled) {
    CPostEffectParamSet* set = Make();
    ASSERT_NE(set, nullptr);
    // The set has no source yet. A frame time other than 0 would show up in the record if anything
    // were filled.
    set->FillViewRecord(1.0f);
    EXPECT_EQ(set->GetRecord(0).adaptFrameTime, 0.0f);
}

TEST_F(PostEffectParamSetTest, AnEntryOfAnotherSizeIsLeftAloneAndUndeclaredNamesAreSkipped) {
    content::SPostEffectFile file = content::SamplePostEffectFile();
    // Removes one name altogether. The loop below keeps two others but gives them 16 bytes where
    // the set pushes four.
    std::erase_if(file.params, [](const content::SPostEffectParamEntry& p) { return p.name == "BLOOM_WEIGHT"; });
    for (content::SPostEffectParamEntry& p : file.params) {
        if (p.name == "EXPOSURE" || p.name == "HEX_DOF_PARAM_SCALE") {
            p.typeCode = 25;  // a float4 where the set pushes one float
            // A byte pattern that is easy to recognise if the push leaves it untouched.
            p.value = std::vector<std::uint8_t>(16, 0x11);
        }
    }
    // There is one mask for each pair of technique and parameter, so the list has to match the
    // shortened parameter list.
    file.paramMasks.resize(file.techniques.size() * file.params.size(), {0, 0, 0});
    effectFile = content::WritePostEffectFile(file);
    CPostEffectParamSet* set = Make();
    ASSERT_NE(set, nullptr);
    set->GetRecord(0).exposure = 2.0f;
    set->PushParameters();
    for (const char* name : {"EXPOSURE", "HEX_DOF_PARAM_SCALE"}) {
        SCOPED_TRACE(name);
        std::uint32_t size = 0;
        std::uint32_t type = 0;
        std::uint32_t count = 0;
        const std::uint8_t* bytes = set->container->GetValueByName(name, &size, &type, &count);
        ASSERT_EQ(size, 16u);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + size), std::vector<std::uint8_t>(16, 0x11));
    }
    EXPECT_EQ(set->container->FindByName("BLOOM_WEIGHT"), nullptr);
    EXPECT_EQ(Value(*set, "STAR_WEIGHT"), std::vector<float>{0.8f}) << "the rest still pushed";
    // Called directly, both cases report failure: an entry of another size and a name the file
    // does not declare. PushParameters carries on past them, as the star weight above shows.
    EXPECT_FALSE(set->SetParameterBytes("EXPOSURE", &set->GetRecord(0).exposure, 4));
    EXPECT_FALSE(set->SetParameterBytes("BLOOM_WEIGHT", &set->GetRecord(0).exposure, 4));
}

TEST_F(PostEffectParamSetTest, RunDrawsTheTechniqueWithFullScreenStates) {
    CPostEffectParamSet* set = Make();
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
    device->SetDepthTestEnable(1);
    device->SetDepthWriteEnable(1);
    // The alpha and colour write states start out as the opposite of what is checked after the
    // pass, so the checks prove that Run set them.
    device->SetAlphaTestEnable(1);
    device->SetAlphaBlendEnable(0, 1);
    device->SetColorWriteEnable(0, 0, 0);
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    // Counted in the frame that is still open, so the new draw can be seen without presenting.
    const std::size_t before = d3d9::GetCurrentFrameLog(d3d).Draws().size();
    set->BindTextures(settings->sceneSurfaces[0]);
    set->PushParameters();
    EXPECT_TRUE(set->Run(settings->sceneSurfaces[0], 3));
    EXPECT_EQ(d3d9::GetCurrentFrameLog(d3d).Draws().size(), before + 1) << "one full-screen pass";
    EXPECT_EQ(set->effect->GetCurrentTechnique(), 3u);
    // The pass leaves its states behind and does not restore the earlier ones, so later drawing
    // has to set what it needs.
    EXPECT_EQ(device->GetAlphaTestEnable(), 0);
    EXPECT_EQ(device->GetAlphaBlendEnable(0), 0);
    EXPECT_EQ(device->GetColorWriteRgb(0), 1);
    EXPECT_EQ(device->GetColorWriteAlpha(0), 1);
    device->EndFrame();
    device->Present();
}

TEST_F(PostEffectParamSetTest, TheAdaptedLuminanceIsWrittenOnlyWithinTheTextures) {
    CPostEffectParamSet* set = Make();
    ASSERT_NE(set, nullptr);
    set->SetAdaptedLuminance(0.5f, 0);
    set->SetAdaptedLuminance(2.5f, 1);
    // Indices start at 0, so the element count itself is the first index out of range.
    set->SetAdaptedLuminance(9.0f, content::kSampleAdaptedLuminanceElements);  // beyond: not written
    int seen = 0;
    // Both values are expected in each of the private textures, as the first two texels.
    for (std::uint32_t i = 0; i < set->container->GetPrivateTextureCount(); ++i) {
        const zuno::SPostEffectPrivateTexture& t = set->container->GetPrivateTexture(i);
        SCOPED_TRACE(t.name);
        ++seen;
        void* bits = nullptr;
        t.texture->Lock(&bits, 0, 0);
        ASSERT_NE(bits, nullptr);
        float texels[2];
        std::memcpy(texels, bits, sizeof(texels));
        // Unlocked before the comparisons, once the texels have been copied out.
        t.texture->GetD3DTexture()->UnlockRect(0);
        EXPECT_EQ(texels[0], 0.5f);
        EXPECT_EQ(texels[1], 2.5f);
    }
    // Makes sure that the loop met both textures, since with none it would have checked nothing.
    EXPECT_EQ(seen, 2);
}

TEST_F(PostEffectParamSetTest, AReleasedSystemIsSetUpAndLoadedAgain) {
    CPostEffectParamSet* set = Make();
    ASSERT_NE(set, nullptr);
    // The set itself outlives its system but loses the effect. SetUp has to come before
    // LoadEffect, which fails as long as there is no system.
    set->ReleaseSystem();
    EXPECT_EQ(set->effect, nullptr);
    EXPECT_EQ(set->system, nullptr);
    EXPECT_EQ(zuno::GetPostEffectSystem(), nullptr);
    EXPECT_FALSE(set->LoadEffect()) << "no system to load with";
    ASSERT_TRUE(set->SetUp());
    ASSERT_TRUE(set->LoadEffect());
    EXPECT_NE(set->container, nullptr);
}

}  // namespace
