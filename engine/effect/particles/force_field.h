// Least form: force field trees neither advance nor push particles; their calls go to the least-form observer
// (engine/effect/effect_least_form_log.h).
// Force field trees, the modifiers of a particle manager table.
#pragma once

#include <cstdint>

namespace zuno {

struct S_FORCE_FIELD {
    static void AdvanceTree(std::uint8_t* tree, float dt);
    static void Start(std::uint8_t* tree);
    static void Command(std::uint8_t* tree, std::uint32_t operation, void* in, void* out);
};

}  // namespace zuno
