// Post-effect files the render tests share, written with the content writer.
#pragma once

#include <cstdint>
#include <initializer_list>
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
}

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

}  // namespace zuno_test
