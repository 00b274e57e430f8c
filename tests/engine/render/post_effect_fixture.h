// Post-effect files the render tests share, written with the content writer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tools/content/post_effect_writer.h"

namespace zuno_test {

std::vector<std::uint8_t> Floats(std::initializer_list<float> values);
// A description with no margins, no clear, no sampling offsets and default sub-passes.
zuno::S_POST_EFFECT_PASS_DESC PostEffectPassDesc(std::uint16_t output, std::uint16_t input);
// Two passes over the scene: a float4 parameter used by both, a sampling-offset array used by pass 1,
// the scene texture and a half-size working texture.
content::SPostEffectFile SmallPostEffect(bool version3000);
// Code words as bytes.
std::vector<std::uint8_t> Bytes(const std::vector<std::uint32_t>& words);
// The four-tap sampling vertex program both passes of TwoPassEffect draw with: "g_vPosOffset" at c0,
// "g_vTexParam" at c1, two offset vectors from c2 and "g_vColor" at c4.
std::vector<std::uint32_t> VertexCode();
// Technique 0 of two passes with compiled programs: pass 0 draws "g_vColor" from the scene into the work
// texture (64 x 32, clear once, output margin 4); pass 1 reads the work texture with two sampling-offset
// vectors, its pixel program alone naming "g_fOnlyPixel", blended with word 0x1234 and alpha-tested
// (4, 128). Both passes run the default functor.
content::SPostEffectFile TwoPassEffect();

}  // namespace zuno_test
