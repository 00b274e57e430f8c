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

}  // namespace zuno_test
