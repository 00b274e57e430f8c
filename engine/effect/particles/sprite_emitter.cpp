/*
 * Steps flat particles through their life and decides which of them are drawn. A new particle gets
 * its first step through Born, and Update then steps the live ones; both run the common ageing
 * first and pick a texture frame only if the particle survived it. Register runs later on the
 * positions, sizes and texture rectangle stored in the particle, culls against the camera and
 * passes on the draw command embedded there. Command works on the template instead. Particles
 * share nothing but the emitter record, whose current-block word links Update and Born to the
 * block in use.
 */
#include "engine/effect/particles/sprite_emitter.h"

#include <cmath>

#include "engine/effect/effect_format.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/frame_animator.h"
#include "engine/effect/particles/mesh_emitter.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/render/effect_camera.h"
#include "engine/effect/render/effect_draw_command.h"
#include "engine/effect/render/effect_engine.h"

namespace zuno {

namespace {

namespace em = effect_format::emitter;
namespace sp = sprite_particle;
using particle_data::Follow;
using particle_data::Load;
using particle_data::Store;

// Update kills a particle whose state word has lost this bit, before it can be stepped again.
constexpr std::uint16_t kStateAlive = 1u << 2;

std::uint32_t TypeOf(const std::uint8_t* record) {
    return Load<std::uint32_t>(record + effect_format::table::kRecordTypeWord);
}
// The mesh emitter (type 7) steps as the sprites do, with its frame state further on.
std::uint32_t FrameStateAt(std::uint32_t type) {
    return type == 2 ? sp::kOrientedFrameState : type == 7 ? mesh_particle::kFrameState : sp::kFrameState;
}

// Truncation toward zero as a 64-bit integer whose low word is the frame; values no integer holds give 0.
std::uint32_t FrameNumber(float value) {
    // The negated comparison also catches NaN, so the cast below never sees a value outside the
    // 64-bit range. A value of -1.5 truncates to -1 and gives the low word 0xFFFFFFFF.
    if (!(std::fabs(value) < 9.2e18f)) return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

// Points are row vectors, so one clip coordinate is the point times one column: 0 to 3 give x, y,
// z and w.
float Dot(const S_VECTOR4& p, const S_MATRIX44& m, int column) {
    return p.x * m.m[0][column] + p.y * m.m[1][column] + p.z * m.m[2][column] + p.w * m.m[3][column];
}

// An oriented quad's half extent along a column of the view-projection.
float Extent(const S_VECTOR4& u, const S_VECTOR4& v, float hw, float hh, const S_MATRIX44& m, int column) {
    // The axes are directions, so their w is left out. Absolute values make the sum the reach of
    // the farthest corner: hw 2, hh 1, uc -0.5 and vc 0.25 give 0.25 + 1 = 1.25.
    const float vc = v.x * m.m[0][column] + v.y * m.m[1][column] + v.z * m.m[2][column];
    const float uc = u.x * m.m[0][column] + u.y * m.m[1][column] + u.z * m.m[2][column];
    return hh * std::fabs(vc) + hw * std::fabs(uc);
}

}  // namespace

namespace {

// What a step reads of the emitter, looked up once per pass over its particles.
struct SFrameStep {
    const S_FRAME_ANIMATOR* animator;  // null: no frames to draw
    std::uint32_t stateAt;
};

SFrameStep FrameStepOf(const std::uint8_t* record) {
    const auto* animator = reinterpret_cast<const S_FRAME_ANIMATOR*>(Follow(record + em::kAnimator));
    // An animator with no frames counts as none, so StepWith has a single null test and leaves the
    // texture rectangle alone in both cases.
    return {animator != nullptr && animator->frameCount != 0 ? animator : nullptr,
            FrameStateAt(TypeOf(record))};
}

bool StepWith(const SFrameStep& frames, std::uint8_t* record, std::uint8_t* particle, S_PARTICLE_BLOCK* block,
              float dt) {
    // Ageing must come first: it can end the particle, and it writes the clock that the frame
    // state is loaded from below.
    if (!EmitterTypeTable::AgeParticle(record, particle, block, dt)) return false;
    if (frames.animator == nullptr) return true;
    // Field by field: the ageing just stored the clock, and a wider load of it would stall.
    const std::uint8_t* at = particle + frames.stateAt;
    S_FRAME_STATE state = {Load<std::uint32_t>(at), Load<float>(at + 4), Load<float>(at + 8),
                           Load<float>(at + 12)};
    frames.animator->AdvanceFrame(&state);
    // Only the frame value goes back to the particle. Start frame, life and clock stay as the
    // ageing left them.
    Store(particle + frames.stateAt + 4, state.current);
    S_TEXTURE_RECT rect;
    frames.animator->GetFrameRect(&rect, FrameNumber(state.current), state.clock);
    Store(particle + sp::kTextureRect, rect);
    return true;
}

}  // namespace

bool SpriteEmitter::Step(std::uint8_t* record, std::uint8_t* particle, S_PARTICLE_BLOCK* block, float dt) {
    return StepWith(FrameStepOf(record), record, particle, block, dt);
}

void SpriteEmitter::Command(std::uint8_t* record, std::uint32_t code, void* in, void* out) {
    EmitterTypeTable::EmitterCommand(record, code, in, out);
    const std::uint32_t operation = code & 0xFF;
    if ((operation != 12 || in == nullptr) && (operation != 13 || out == nullptr)) return;
    if (Load<std::int32_t>(record + em::kTemplate) == 0) return;
    // The template's own bytes: they are what every new particle starts from.
    const auto at = [&](std::uint32_t offset) {
        return const_cast<std::uint8_t*>(
            particle_data::TemplateAt(record, static_cast<std::int32_t>(offset)));
    };
    // Oriented quads keep a fourth word at 60; meshes keep their z scale there.
    const bool oriented = TypeOf(record) == 2 || TypeOf(record) == 7;
    // The common handler has already run at this point. Words this emitter type does not keep are
    // left as they were, so on a read word28 of the caller's struct is unchanged for types 0 and
    // 1.
    if (operation == 12) {
        const auto& settings = *static_cast<const S_SPRITE_RENDER_SETTINGS*>(in);
        Store(at(sp::kColour), settings.colour);
        Store(at(sp::kWidth), settings.width);
        Store(at(sp::kHeight), settings.height);
        if (oriented) Store(at(sp::kAngle), settings.word28);
    } else {
        auto& settings = *static_cast<S_SPRITE_RENDER_SETTINGS*>(out);
        settings.colour = Load<std::uint32_t>(at(sp::kColour));
        settings.width = Load<float>(at(sp::kWidth));
        settings.height = Load<float>(at(sp::kHeight));
        if (oriented) settings.word28 = Load<std::uint32_t>(at(sp::kAngle));
    }
}

void SpriteEmitter::Born(std::uint8_t* record, std::uint8_t* particle, float timeOffset) {
    // The block comes from the record, so the current-block word must already name the block that
    // holds this particle. The answer is dropped: a particle that dies in its first step needs
    // nothing more here.
    Step(record, particle, Load<S_PARTICLE_BLOCK*>(record + em::kCurrentBlock), timeOffset);
}

void SpriteEmitter::Update(std::uint8_t* record, float dt, std::uint32_t) {
    const SFrameStep frames = FrameStepOf(record);
    EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK* block) {
        // Stored before the kill or the step, so that code reached from them finds the right block
        // through the record.
        Store(record + em::kCurrentBlock, block);
        if ((Load<std::uint16_t>(particle + em::kParticleState) & kStateAlive) == 0) {
            EmitterTypeTable::KillParticle(record, particle, block);
            return;
        }
        StepWith(frames, record, particle, block, dt);
    });
}

bool SpriteEmitter::TestFacingQuad(const CEffectCamera& camera, const S_VECTOR4& p, float width, float height,
                                   bool summed, float* depth) {
    // The test runs in clip space without dividing by w. Depth is tested at the centre alone, as
    // the quad faces the camera. The conditions are written so that NaN fails them and culls the
    // particle, and depth is written only on success.
    const S_MATRIX44& m = camera.farViewProjection;
    const float z = Dot(p, m, 2);
    const float w = std::fabs(Dot(p, m, 3));
    if (!(-w < z && z < w)) return false;
    // A turned quad reaches at most half of width plus height along either axis, whatever its
    // angle, so the sum bounds it without a sine or cosine. With width 4, height 2 and scaleX 1
    // the bound is 3, against 2 for the unturned quad.
    const float ex =
        summed ? (width + height) * std::fabs(camera.scaleX * 0.5f) : std::fabs(camera.scaleX * 0.5f * width);
    const float ey = summed ? (width + height) * std::fabs(camera.scaleY * 0.5f)
                            : std::fabs(camera.scaleY * 0.5f * height);
    const float x = Dot(p, m, 0);
    const float y = Dot(p, m, 1);
    if (!(x + ex > -w && x - ex < w && y + ey > -w && y - ey < w)) return false;
    *depth = w;
    return true;
}

bool SpriteEmitter::TestOrientedQuad(const CEffectCamera& camera, const S_VECTOR4& p, const S_VECTOR4& u,
                                     const S_VECTOR4& v, float width, float height, float* depth) {
    const S_MATRIX44& m = camera.farViewProjection;
    const float hw = width * 0.5f;
    const float hh = height * 0.5f;
    const float z = Dot(p, m, 2);
    const float w = Dot(p, m, 3);
    const float ez = Extent(u, v, hw, hh, m, 2);
    const float ew = Extent(u, v, hw, hh, m, 3);
    // Corners of a tilted quad differ in w, so the largest one, s, bounds all sides and becomes
    // the depth. With w 0.5 and ew 0.1 that is 0.6; with w 0.95 it would be 1.05 and is capped at
    // kSpriteFarthestDepth.
    const float s = std::fabs(w) + ew;
    if (!(z + ez > -std::fabs(w - ew) && s > z - ez)) return false;
    const float x = Dot(p, m, 0);
    const float ex = Extent(u, v, hw, hh, m, 0) + s;
    const float y = Dot(p, m, 1);
    const float ey = Extent(u, v, hw, hh, m, 1) + s;
    if (!(-ex < x && x < ex && -ey < y && y < ey)) return false;
    *depth = std::fmin(s, kSpriteFarthestDepth);
    return true;
}

void SpriteEmitter::Register(std::uint8_t* record, IEffectEngine* engine, CCamera* camera) {
    const auto* view = dynamic_cast<const CEffectCamera*>(camera);
    if (engine == nullptr || view == nullptr) return;
    const std::uint32_t type = TypeOf(record);
    const bool killInvisible = (Load<std::uint32_t>(record + em::kFlags2) & em::kFlag2KillInvisible) != 0;
    EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK* block) {
        const float width = Load<float>(particle + sp::kWidth);
        const float height = Load<float>(particle + sp::kHeight);
        float depth = 0.0f;
        const bool visible =
            type == 2 ? TestOrientedQuad(*view, Load<S_VECTOR4>(particle + sp::kOrientedPosition),
                                         Load<S_VECTOR4>(particle + sp::kFirstAxis),
                                         Load<S_VECTOR4>(particle + sp::kSecondAxis), width, height, &depth)
                      : TestFacingQuad(*view, Load<S_VECTOR4>(particle + sp::kPosition), width, height,
                                       type == 1, &depth);
        // The pointer leads into the particle itself, where the latest step wrote the texture
        // rectangle. Without the kill flag a culled particle is merely skipped and tested again at
        // the next call.
        if (visible) {
            engine->Register(reinterpret_cast<const S_EFFECT_DRAW_COMMAND*>(particle + sp::kCommand), depth);
        } else if (killInvisible) {
            EmitterTypeTable::KillParticle(record, particle, block);
        }
    });
}

}  // namespace zuno
