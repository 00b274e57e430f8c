// Force fields: a vector at any point in space (uniform wind, point attractor, dipole, line, line dipole,
// vortex, noise, noise gradient, cyclone), optionally weighted by an influence field (kinds 10 to 19 are
// kinds 0 to 9 masked so), and composites that sum child fields under a frame that may follow attach points
// of the owning effect. Fields live in the effect data: the particle manager table lists field trees that it
// starts and advances, and field samplers evaluate fields at particle positions. Every field keeps its own
// time and may animate its parameters with particle modules; Start restores the initial parameters. The kind
// selects the evaluate, reset and advance operations at every call; the image validator holds kinds, sizes,
// child lists (no cycles, at most 64 deep) and every offset a field reads.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

struct S_EFFECT_PARAMETER;
struct S_EFFECT_TRANSFORM;

struct S_FORCE_FIELD {
    // The field's vector at the point (four floats).
    static S_VECTOR4 Evaluate(const std::uint8_t* field, const S_VECTOR4& point);
    // The same with `frame` standing for a composite's own frame during this evaluation (null: no frame), as
    // a sampler binds a particle's owner; other kinds evaluate as they are. The field data is not written.
    static S_VECTOR4 EvaluateInFrame(const std::uint8_t* field, const S_VECTOR4& point,
                                     const S_EFFECT_TRANSFORM* frame);
    // Binds modules and influence, restores the initial parameters (composites: resets the frame and starts
    // every child), time 0, started 1.
    static void Start(std::uint8_t* field);
    // Modules, influence, the frame and every child one step on; time += dt.
    static void Advance(std::uint8_t* field, float dt);
    // The per-frame step of a tree's root.
    static void AdvanceTree(std::uint8_t* field, float dt);
    // Parameter ids 17 to 20: a composite frame's slot A, point A, slot B or point B; other ids nothing.
    static void SetAttachPoint(std::uint8_t* field, S_EFFECT_PARAMETER* parameter);
    // Code 1 starts the field; code 6 sets an attach point unless the composite's lock word (byte 40) is set.
    static void Command(std::uint8_t* field, std::uint32_t code, S_EFFECT_PARAMETER* parameter);

    static bool IsComposite(std::uint32_t kind) { return kind == 0 || kind == 10; }
    // The bytes a kind's record reads: its head, current and initial values; composites without children.
    static std::uint32_t FixedSize(std::uint32_t kind);
};

}  // namespace zuno
