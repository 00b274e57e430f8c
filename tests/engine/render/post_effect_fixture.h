// Post-effect files the render tests share, written with the content writer.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/render/shader_constants_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tools/content/post_effect_writer.h"

namespace zuno {
class CDX9Texture;
class CPostEffect;
class CPostEffectParamContainer;
class CPostEffectSystem;
class CPostEffectTextureCreator;
}  // namespace zuno

namespace d3d9 {
class CFrameLog;
class IDirect3DSurface9;
}  // namespace d3d9

namespace zuno_test {

std::vector<std::uint8_t> Floats(std::initializer_list<float> values);
// A description with no margins, no clear, no sampling offsets and default sub-passes.
zuno::S_POST_EFFECT_PASS_DESC PostEffectPassDesc(std::uint16_t output, std::uint16_t input);
// Two passes over the scene: a float4 parameter used by both, a sampling-offset array used by pass 1,
// the scene texture and a half-size working texture.
content::SPostEffectFile SmallPostEffect(bool version3000);
// Code words as bytes.
std::vector<std::uint8_t> Bytes(const std::vector<std::uint32_t>& words);
// A 2D sampler as the compiler declares it.
content::SShaderConstant SamplerConstant(const char* name, std::uint16_t reg);
// The four-tap sampling vertex program both passes of TwoPassEffect draw with: "g_vPosOffset" at c0,
// "g_vTexParam" at c1, two offset vectors from c2 and "g_vColor" at c4.
std::vector<std::uint32_t> VertexCode();
// Technique 0 of two passes with compiled programs: pass 0 draws "g_vColor" from the scene into the work
// texture (64 x 32, clear once, output margin 4); pass 1 reads the work texture with two sampling-offset
// vectors, its pixel program alone naming "g_fOnlyPixel", blended with word 0x1234 and alpha-tested
// (4, 128). Both passes run the default functor.
content::SPostEffectFile TwoPassEffect();

inline constexpr std::uint32_t kFunctorClearColor = 0xFF204060;
// Technique 0 of one pass drawn by the named functor with its arguments. Texture 0 is the scene
// ("INPUT_SCENE", shared slot 0); textures 1 to 3 are pooled 64 x 32 targets. The pass writes texture 1,
// clears to kFunctorClearColor and samples texture 0 on sampler 0 ("sSource"); its pixel program names
// "g_vStarWeight" (c0-c7), "g_fStarMergeWeight" (c8) and "g_fWeight" (c9, semantic
// "HEX_DOF_PARAM_RENDER_WEIGHT") and a second sampler "sSecond" (s1) that no sampler record uses yet; its
// vertex program is an 8-tap sampling one ("g_vUVOffsetSampling" c2-c5).
content::SPostEffectFile FunctorEffect(const char* functor, std::array<float, 4> args);

// The post-effect system on the headless device as the game sets it up: the built-in functor creators,
// and a texture creator holding a 640 x 480 scene render target in shared slot 0. Tear-down checks that
// releasing the system brings its allocator back to 0.
class PostEffectSystemTest : public ShaderConstantsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The effect of the written file, one reference; null when the load is refused.
    zuno::CPostEffect* Load(const content::SPostEffectFile& file);
    // A container made for the effect with the size the effect asks for, from the system's allocator.
    zuno::CPostEffectParamContainer* MakeContainer(zuno::CPostEffect* effect);

    CFailingAllocator allocator{1 << 20};
    zuno::CPostEffectSystem* system = nullptr;
    zuno::CPostEffectTextureCreator* creator = nullptr;
    zuno::CDX9Texture* scene = nullptr;
    std::vector<std::uint8_t> image;
};

// The same system inside a frame, holding the effect it loaded last, with the device's logs at hand.
class PostEffectDrawTest : public PostEffectSystemTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The effect of the written file (held by the fixture in place of the one before), or null.
    zuno::CPostEffect* Load(const content::SPostEffectFile& file);
    // The frame being drawn.
    const d3d9::CFrameLog& Log() const;
    // A render-target texture's level-0 surface as the device's log names it.
    static d3d9::IDirect3DSurface9* Surface(const zuno::CDX9Texture* texture);
    // Turns the call log on with the textures' level-0 surfaces named.
    void LogCalls(std::initializer_list<std::pair<const zuno::CDX9Texture*, const char*>> names);
    // The clears the device was asked for since LogCalls (with their colour), by the name of the first
    // target at the time; the log goes off.
    std::map<std::string, int> TakeClears();

    zuno::CPostEffect* effect = nullptr;
};

}  // namespace zuno_test
