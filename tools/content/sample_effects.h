// The sample effects: a one-container fountain whose controller carries a box emission shape, a
// two-container effect whose second container starts later, and an empty effect. Tests load them; the
// effect manager's list files will wrap them once that manager reads effects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct SampleEffect {
    std::string name;
    std::vector<std::uint8_t> file;
};

std::vector<SampleEffect> BuildSampleEffects();

}  // namespace content
