/*
 * Turns an emitter's live particles into a textured band and moves settings blocks in and out of
 * emitter templates. Each frame the band takes two passes: Register walks the chain and copies
 * what a segment needs from its successor into the start particle, then Draw, called back later
 * with that particle's command, builds the vertices from the particle and the template alone. The
 * template is the shared state: it supplies draw state, band colour and band width, and commands
 * 12 and 13 change it. Draw therefore depends on Register having filled the particle, and on the
 * emitter pointer stored beside the callback.
 */
#include "engine/effect/particles/chain_emitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/effect/effect_buddy_pool.h"
#include "engine/effect/effect_format.h"
#include "engine/effect/particles/emitter_type_table.h"
#include "engine/effect/particles/frame_animator.h"
#include "engine/effect/particles/particle_module.h"
#include "engine/effect/particles/particle_spawn_program.h"
#include "engine/effect/particles/sprite_emitter.h"
#include "engine/effect/render/effect_camera.h"
#include "engine/effect/render/effect_draw_command.h"
#include "engine/effect/render/effect_draw_context.h"
#include "engine/effect/render/effect_engine.h"
#include "math/math_types.h"

namespace zuno {

namespace {

namespace em = effect_format::emitter;
namespace cp = chain_particle;
using particle_data::Follow;
using particle_data::Load;
using particle_data::Store;

// Bit 2 of the particle's state word; Update frees a live-chain particle that has it clear.
constexpr std::uint16_t kStateAlive = 1u << 2;
// Upper limit for the depth a segment is registered with, kept just below 1.
constexpr float kFarthestDepth = 0.9999881f;
constexpr float kAlphaFactorScale = 5.192297e33f;  // 2^112, as the transformed command packs it
constexpr float kPi = 3.14159265f;
// Valid blend modes are 0 to 5; Draw refuses a template with a larger one before using it.
constexpr std::uint32_t kBlendModeCount = 6;
// The packed primitive holds 12 bits of vertex count.
constexpr std::uint32_t kMostStripVertices = 0xFFF;

std::uint32_t TypeOf(const std::uint8_t* record) {
    return Load<std::uint32_t>(record + effect_format::table::kRecordTypeWord);
}
// A zero template word means the record has none, so callers test this before they use
// TemplateField.
bool HasTemplate(const std::uint8_t* record) {
    return Load<std::int32_t>(record + em::kTemplate) != 0;
}
// The template's bytes for particle offset o: what every new particle starts from.
std::uint8_t* TemplateField(std::uint8_t* record, std::uint32_t o) {
    return const_cast<std::uint8_t*>(particle_data::TemplateAt(record, static_cast<std::int32_t>(o)));
}

S_VECTOR4 Vector(const std::uint8_t* at) {
    return Load<S_VECTOR4>(at);
}
// The result is a direction, so w is 0 and the inputs' w is ignored.
S_VECTOR4 Sub(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}
S_VECTOR4 Cross(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
float Dot3(const S_VECTOR4& a, const S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Unit length, or zero for a vector with no direction.
S_VECTOR4 Normalised(const S_VECTOR4& v) {
    const float length = std::sqrt(Dot3(v, v));
    // Written as a negated comparison so that a NaN length also gives the zero vector instead of
    // spreading through the corners.
    if (!(length > 0.0f)) return {0.0f, 0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length, 0.0f};
}
S_VECTOR4 Lerp(const S_VECTOR4& a, const S_VECTOR4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 1.0f};
}
// p + s v, as a point.
S_VECTOR4 Along(const S_VECTOR4& p, const S_VECTOR4& v, float s) {
    return {p.x + v.x * s, p.y + v.y * s, p.z + v.z * s, 1.0f};
}
float Angle(const S_VECTOR4& a, const S_VECTOR4& b) {
    const float lengths = std::sqrt(Dot3(a, a) * Dot3(b, b));
    // A zero vector has no angle; returning 0 makes Parts answer 1, so a collapsed edge is not
    // subdivided.
    if (!(lengths > 0.0f)) return 0.0f;
    // Rounding can push the cosine of parallel vectors slightly past 1, where acos would return
    // NaN.
    return std::acos(std::clamp(Dot3(a, b) / lengths, -1.0f, 1.0f));
}

// A colour byte from a float: clamped, NaN as 0.
std::uint32_t ByteOf(float v) {
    if (!(v > 0.0f)) return 0;
    return v < 255.0f ? static_cast<std::uint32_t>(v) : 255u;
}

// Each byte of a times the matching byte of b over 255; the alpha also by the factor.
std::uint32_t Modulate(std::uint32_t a, std::uint32_t b, float alphaFactor) {
    // Integer division truncates: 0x80 times 0x80 is 16384, over 255 gives 64. A byte of 255 in b
    // leaves a's byte unchanged, and an alpha of 64 with factor 0.5 ends as 32.
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        std::uint32_t byte = ((a >> shift) & 0xFFu) * ((b >> shift) & 0xFFu) / 255u;
        if (shift == 24) byte = ByteOf(static_cast<float>(byte) * alphaFactor);
        out |= byte << shift;
    }
    return out;
}

// The particle after this one along the chain: along its block's live chain, then the next block's.
std::uint8_t* NextInChain(std::uint8_t* particle, S_PARTICLE_BLOCK** block) {
    // Blocks without live particles are skipped. The caller's block pointer moves only when a
    // particle is found in a later block, so it names the block of the returned particle and stays
    // as it was at the chain's end.
    if (std::uint8_t* next = EmitterTypeTable::NextParticle(particle)) return next;
    for (S_PARTICLE_BLOCK* b = EmitterTypeTable::NextBlock(*block); b != nullptr;
         b = EmitterTypeTable::NextBlock(b)) {
        if (std::uint8_t* first = EmitterTypeTable::FirstLive(b)) {
            *block = b;
            return first;
        }
    }
    return nullptr;
}

// The band's end vector of the plane through the eye and the segment from a to b.
S_VECTOR4 FacingNormal(const S_VECTOR4& eye, const S_VECTOR4& a, const S_VECTOR4& b) {
    // The cross product is perpendicular to both the line of sight and the segment, which turns
    // the flat of the band to the eye. It is zero when the two points coincide or the eye lies on
    // their line, and the band then has no width at that end.
    return Normalised(Cross(Sub(eye, a), Sub(b, a)));
}

// Half the clip-space reach of a sphere of radius r along each column of the view-projection.
float ColumnReach(const S_MATRIX44& m, int column, float r) {
    // A clip coordinate is a dot product with this column, so a move of r in any direction changes
    // it by at most r times the length of the column's first three entries. The translation row
    // shifts the centre alone and is left out.
    const float x = m.m[0][column];
    const float y = m.m[1][column];
    const float z = m.m[2][column];
    return r * std::sqrt(x * x + y * y + z * z);
}

// The segment's view test: its midpoint through the far-normalised view-projection, every clip coordinate
// enlarged by the segment's reach. True when visible, with the enlarged w as depth.
bool SegmentVisible(const CEffectCamera& camera, const S_VECTOR4& a, const S_VECTOR4& b, float reach,
                    float* depth) {
    const S_MATRIX44& m = camera.farViewProjection;
    const S_VECTOR4 mid{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f, 1.0f};
    float clip[4];
    for (int c = 0; c < 4; ++c)
        clip[c] = mid.x * m.m[0][c] + mid.y * m.m[1][c] + mid.z * m.m[2][c] + mid.w * m.m[3][c];
    // The absolute value keeps the range from -w to w in order even when the midpoint lies behind
    // the eye.
    const float w = std::fabs(clip[3]) + ColumnReach(m, 3, reach);
    for (int c = 0; c < 3; ++c) {
        const float e = ColumnReach(m, c, reach);
        // Outside on one axis is enough to reject. With w 10 and reach 1, a coordinate of 12 fails
        // because 11 is not below 10, while 10.5 passes. NaN fails too, and depth is then left
        // unwritten.
        if (!(clip[c] - e < w && clip[c] + e > -w)) return false;
    }
    *depth = std::fmin(w, kFarthestDepth);
    return true;
}

// The pointer is to the command, not the particle, so the particle offsets are rebased: 48 and 56
// become 16 and 24.
void WriteCallback(std::uint8_t* command, std::uint8_t* record) {
    Store(command + (cp::kCallback - cp::kCommand), &ChainEmitter::Draw);
    Store(command + (cp::kEmitter - cp::kCommand), record);
}

// One vertex of the band: the position and texture coordinates, its colour through the row's single-vertex
// writer, then into the frame through the draw matrix.
struct SBandVertexSink {
    S_EFFECT_DRAW_CONTEXT* context;
    EffectSingleVertexWriter writer;
    const S_EFFECT_DRAW_COMMAND* command;

    // The writer runs before the push because it works on the local vertex, which PushVertex then
    // takes. Draw must have set the draw matrix and writer row before the first call.
    void Push(const S_VECTOR4& p, float u, float v, std::uint32_t colour) const {
        S_EFFECT_VERTEX vertex{};
        vertex.x = p.x;
        vertex.y = p.y;
        vertex.z = p.z;
        vertex.weight = 1.0f;
        vertex.u = u;
        vertex.v = v;
        writer(context->basis, &vertex, colour, *command);
        context->PushVertex(vertex);
    }
};

// The segment's corners and their texture and colour: s runs along the chain from the start particle, t
// across the band from the edge behind its width vector.
struct SBandSegment {
    S_VECTOR4 startLow, startHigh, endLow, endHigh;
    float along0, along1;  // texture coordinate along the chain at s = 0 and 1
    float across0, across1;
    bool swapped;  // the coordinate along the chain is u
    std::uint32_t startColour, endColour;

    // Bilinear over the four corners: first across the band at both ends by t, then along it by s.
    // So s 0 and t 1 gives startHigh. Colour depends on s alone and is constant across the band.
    void Vertex(const SBandVertexSink& sink, float s, float t) const {
        const S_VECTOR4 p = Lerp(Lerp(startLow, startHigh, t), Lerp(endLow, endHigh, t), s);
        const float along = along0 + (along1 - along0) * s;
        const float across = across0 + (across1 - across0) * t;
        sink.Push(p, swapped ? along : across, swapped ? across : along,
                  LerpColour(startColour, endColour, s));
    }
};

// Parts of a bend: 1 unless the count allows more and the angle asks for them.
std::uint32_t Parts(std::uint8_t count, float angle) {
    // The share of a half turn decides how many of the allowed parts are used. With count 8 an
    // angle of 1 radian gives 2.55, truncated to 2, plus 1 is 3 parts; a full half turn would give
    // 9 and is clamped to 8.
    if (count <= 1 || !(angle > 0.0f)) return 1;
    const auto asked = static_cast<std::uint32_t>(angle / kPi * static_cast<float>(count)) + 1;
    return std::clamp<std::uint32_t>(asked, 1, count);
}

}  // namespace

// The four bytes are blended separately: 0xFF000000 and 0x00FFFFFF at t 0.5 give 127.5 in each
// byte, truncated to 0x7F7F7F7F. For t outside 0 to 1 the bytes clamp instead of spilling into
// their neighbours.
std::uint32_t LerpColour(std::uint32_t a, std::uint32_t b, float t) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const auto x = static_cast<float>((a >> shift) & 0xFFu);
        const auto y = static_cast<float>((b >> shift) & 0xFFu);
        out |= ByteOf(x * (1.0f - t) + y * t) << shift;
    }
    return out;
}

bool ChainEmitter::Step(std::uint8_t* record, std::uint8_t* particle, S_PARTICLE_BLOCK* block, float dt) {
    return EmitterTypeTable::AgeParticle(record, particle, block, dt);
}

// The block comes from the record's current-block field, so that field must name the new
// particle's block before this call. The step's result is dropped: a particle that dies within its
// time offset is not reported here.
void ChainEmitter::Born(std::uint8_t* record, std::uint8_t* particle, float timeOffset) {
    Step(record, particle, Load<S_PARTICLE_BLOCK*>(record + em::kCurrentBlock), timeOffset);
}

void ChainEmitter::Command(std::uint8_t* record, std::uint32_t code, void* in, void* out) {
    // The low byte selects the operation, so 0x10C is handled as 12; the full code is still passed
    // on to the sprite handler.
    const std::uint32_t operation = code & 0xFF;
    if (operation != 12 && operation != 13) {
        SpriteEmitter::Command(record, code, in, out);
        return;
    }
    // Without a template, command 13 leaves the caller's settings untouched.
    if (!HasTemplate(record)) return;
    if (operation == 12 && in != nullptr) {
        const auto& settings = *static_cast<const S_CHAIN_RENDER_SETTINGS*>(in);
        // Draw reads both values from the template at draw time, so a change reaches segments of
        // particles already alive as well as new ones.
        Store(TemplateField(record, cp::kColour), settings.colour);
        Store(TemplateField(record, cp::kSize), settings.width);
    } else if (operation == 13 && out != nullptr) {
        auto& settings = *static_cast<S_CHAIN_RENDER_SETTINGS*>(out);
        settings.colour = Load<std::uint32_t>(TemplateField(record, cp::kColour));
        settings.width = Load<float>(TemplateField(record, cp::kSize));
    }
}

// New particles start as copies of the template and so inherit both pointers. The record pointer
// is an absolute address: a record copied to another place must be stamped again, or its particles
// would name the old one.
void ChainEmitter::StampTemplate(std::uint8_t* record) {
    if (!HasTemplate(record)) return;
    Store(TemplateField(record, cp::kCallback), &ChainEmitter::Draw);
    Store(TemplateField(record, cp::kEmitter), record);
}

void ChainEmitter::StampDrawCallback(std::uint8_t* record, S_PARTICLE_BLOCK* block) {
    // The chain head is a byte offset from the block's start, and 0 means that no slot is free.
    if (block == nullptr || block->freeSlotChain == 0) return;
    for (std::uint8_t* slot = block->Bytes() + block->freeSlotChain; slot != nullptr;
         slot = EmitterTypeTable::NextParticle(slot)) {
        WriteCallback(slot + cp::kCommand, record);
    }
}

void ChainEmitter::Update(std::uint8_t* record, float dt, std::uint32_t) {
    EmitterTypeTable::ForEachLive(record, [&](std::uint8_t* particle, S_PARTICLE_BLOCK* block) {
        // The record must name the block being walked, since code run for a particle may read it
        // from there, as Born does.
        Store(record + em::kCurrentBlock, block);
        // Such a particle is freed without being aged any further.
        if ((Load<std::uint16_t>(particle + em::kParticleState) & kStateAlive) == 0) {
            EmitterTypeTable::KillParticle(record, particle, block);
            return;
        }
        Step(record, particle, block, dt);
    });
}

void ChainEmitter::Register(std::uint8_t* record, IEffectEngine* engine, CCamera* camera) {
    // The cast gives null for a null camera as well as for one of another class, and nothing is
    // registered in either case.
    const auto* view = dynamic_cast<const CEffectCamera*>(camera);
    if (engine == nullptr || view == nullptr || !HasTemplate(record)) return;
    const std::uint32_t n = EmitterTypeTable::CountParticles(record);
    // A segment needs two ends: n particles make n - 1 segments.
    if (n < 2) return;

    S_PARTICLE_BLOCK* block = EmitterTypeTable::FirstBlock(record);
    while (block != nullptr && EmitterTypeTable::FirstLive(block) == nullptr)
        block = EmitterTypeTable::NextBlock(block);
    if (block == nullptr) return;
    std::uint8_t* particle = EmitterTypeTable::FirstLive(block);

    // Read once, from the first live particle, and applied to the whole chain; any value other
    // than 0, 1 or 2 takes the camera's down axis.
    const auto mode = static_cast<EChainOrientation>(Load<std::uint32_t>(particle + cp::kOrientation));
    const S_MATRIX44& v = view->camera.view;
    // The view matrix's columns are the camera's axes in the world.
    const S_VECTOR4 right = Normalised({v.m[0][0], v.m[1][0], v.m[2][0], 0.0f});
    const S_VECTOR4 down = Normalised({-v.m[0][1], -v.m[1][1], -v.m[2][1], 0.0f});
    const S_VECTOR4 eye = view->camera.eye;
    // Half the band's width, which each particle's size then scales: a template width of 2 and a
    // size of 0.5 put the edges 0.5 to either side.
    const float h = Load<float>(TemplateField(record, cp::kSize)) * 0.5f;
    const bool killInvisible = (Load<std::uint32_t>(record + em::kFlags2) & em::kFlag2KillInvisible) != 0;

    S_VECTOR4 carried{};  // mode 0: the previous segment's end vector
    bool haveCarried = false;
    std::uint32_t index = 0;
    for (S_PARTICLE_BLOCK* nextBlock = block; particle != nullptr; ++index) {
        // The successor is found before anything can kill this particle, because a killed one can
        // no longer lead along the live chain. nextBlock follows the successor while block still
        // names this particle's own.
        std::uint8_t* next = NextInChain(particle, &nextBlock);
        // The last particle ends the band and registers no command; its data travels in its
        // predecessor.
        if (next == nullptr) break;
        std::uint8_t* command = particle + cp::kCommand;
        // Count and index overlay the bytes that hold blend mode and row in the template, which is
        // why Draw takes those two from the template. Hidden segments are counted too, so the
        // texture does not slide when part of the chain leaves the view.
        Store(particle + cp::kCount, static_cast<std::uint16_t>(n));
        Store(particle + cp::kIndex, static_cast<std::uint16_t>(index));
        const S_VECTOR4 a = Vector(particle + cp::kPosition);
        const S_VECTOR4 b = Vector(next + cp::kPosition);
        // Absolute, because a negative size still reaches as far from the centre line.
        const float sizeA = std::fabs(Load<float>(particle + cp::kSize) * h);
        const float sizeB = std::fabs(Load<float>(next + cp::kSize) * h);
        const S_VECTOR4 half = Sub(b, a);
        // Radius of a sphere about the midpoint that holds the whole segment: a length of 6 with
        // half widths 1 and 2 gives 3 + 2 = 5.
        const float reach = 0.5f * std::sqrt(Dot3(half, half)) + std::fmax(sizeA, sizeB);
        float depth = 0.0f;
        S_PARTICLE_BLOCK* afterBlock = nextBlock;
        // Looks one particle further with its own block cursor, so that nextBlock stays on the
        // successor's block. The other modes do not need the third point.
        std::uint8_t* after = mode == EChainOrientation::kFacing ? NextInChain(next, &afterBlock) : nullptr;
        if (SegmentVisible(*view, a, b, reach, &depth)) {
            // Draw sees just the start particle, so the successor's values are copied into it
            // here.
            Store(particle + cp::kNextColour, Load<std::uint32_t>(next + cp::kColour));
            Store(particle + cp::kNextSize, Load<float>(next + cp::kSize));
            Store(particle + cp::kNextPosition, b);
            S_VECTOR4 start{};
            S_VECTOR4 end{};
            switch (mode) {
                case EChainOrientation::kFacing:
                    // The previous segment's end vector was computed from these same two points,
                    // so carrying it saves the work without changing the result.
                    start = haveCarried ? carried : FacingNormal(eye, a, b);
                    // The end takes the normal of the following segment, which that segment uses
                    // as its start; the two edges therefore meet without a gap. The last segment
                    // has no follower and keeps one normal throughout.
                    end = after != nullptr ? FacingNormal(eye, b, Vector(after + cp::kPosition)) : start;
                    break;
                case EChainOrientation::kDirection:
                    start = Normalised(Vector(particle + cp::kDirection));
                    end = Normalised(Vector(next + cp::kDirection));
                    break;
                case EChainOrientation::kCameraRight:
                    start = end = right;
                    break;
                default:
                    start = end = down;
                    break;
            }
            carried = end;
            // In the modes other than facing, after is null, so nothing is carried there.
            haveCarried = after != nullptr;
            Store(particle + cp::kStartWidth, start);
            Store(particle + cp::kEndWidth, end);
            // Modules may write anywhere past the head: the command always draws through the band.
            WriteCallback(command, record);
            engine->Register(reinterpret_cast<const S_EFFECT_DRAW_COMMAND*>(command), depth);
        } else {
            // The hidden segment computed no end vector, so the next one must work out its own
            // start.
            haveCarried = false;
            // Killing the start particle is possible here because next is already known. The
            // segment before it stays drawable, as it holds its own copy of this particle's
            // position, size and colour.
            if (killInvisible) EmitterTypeTable::KillParticle(record, particle, block);
        }
        particle = next;
        block = nextBlock;
    }
}

// False means the command was refused or has no usable emitter. A segment that finds no room in
// the frame still returns true, with nothing drawn.
bool ChainEmitter::Draw(const S_EFFECT_CALLBACK_COMMAND* callback, S_EFFECT_DRAW_CONTEXT* context,
                        const S_MATRIX44* transform) {
    const auto* command = reinterpret_cast<const std::uint8_t*>(callback);
    // Steps back from the command to its particle, so the callback must receive the command in
    // place within the particle, not a copy of it.
    const std::uint8_t* particle = command - cp::kCommand;
    auto* record = Load<std::uint8_t*>(particle + cp::kEmitter);
    if (record == nullptr || !HasTemplate(record)) return false;

    // 1. The draw matrix and the alpha factor of the wrapper.
    float alphaFactor = 1.0f;
    if (transform != nullptr) {
        context->drawMatrix = *transform;
        // The factor travels in a matrix element scaled down by 2^112, small enough to leave
        // ordinary transformed points practically unchanged; multiplying restores it. Without a
        // transform the factor is 1 and the matrix is the identity.
        alphaFactor = transform->m[1][3] * kAlphaFactorScale;
    } else {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) context->drawMatrix.m[r][c] = r == c ? 1.0f : 0.0f;
    }

    // 2. The template command's state.
    S_EFFECT_DRAW_COMMAND head{};
    // Takes the first 16 bytes, which carry the draw state, and leaves the rest of the local
    // command zero. The particle's own copy will not do, since Register wrote count and index over
    // part of it.
    std::memcpy(&head, TemplateField(record, cp::kCommand), 16);
    // Must come before the row indexes the writer table and the row kinds below.
    if (head.row >= kEffectWriterRows || head.blendMode >= kBlendModeCount) {
        ++context->refusedCommands;
        return false;
    }
    const auto templateColour = Load<std::uint32_t>(TemplateField(record, cp::kColour));
    const float h = Load<float>(TemplateField(record, cp::kSize)) * 0.5f;
    context->blendMode = static_cast<std::uint8_t>(head.blendMode);
    context->textureIndex = head.textureIndex;
    context->basis.writerRow = &context->basis.writerTable[head.row];
    context->kind = context->basis.rowKinds[head.row];
    // With the flag set, a fainter band gets a higher reference: template alpha 200 and factor 0.5
    // give 100, so the reference is 155.
    context->alphaReference =
        (head.flags & kEffectCommandAlphaThreshold) != 0
            ? static_cast<std::uint8_t>(255 - ByteOf(static_cast<float>(templateColour >> 24) * alphaFactor))
            : 0;

    // 3. The texture rectangle of the particle's frame, and this segment's share of it along the chain.
    S_TEXTURE_RECT rect{0.0f, 0.0f, 1.0f, 1.0f};
    std::uint32_t textureFlags = 0;
    if (const auto* animator = reinterpret_cast<const S_FRAME_ANIMATOR*>(Follow(record + em::kAnimator));
        animator != nullptr && animator->frameCount != 0) {
        // The particle's texture index counts from the template's, so the difference is the frame:
        // 23 with a base of 20 is frame 3.
        const auto frame =
            static_cast<std::uint16_t>(Load<std::uint16_t>(particle + cp::kTextureIndex) - head.textureIndex);
        animator->GetFrameRect(&rect, frame, Load<float>(particle + cp::kAge));
        // Without an animator, or with one of no frames, the flags stay 0 and the whole texture is
        // used, neither swapped nor reversed.
        textureFlags = animator->flags;
    }
    const std::uint32_t n = Load<std::uint16_t>(particle + cp::kCount);
    const std::uint32_t i = Load<std::uint16_t>(particle + cp::kIndex);
    // With 5 particles, segment 1 covers 0.25 to 0.5 of the texture's length, or 0.75 down to 0.5
    // when reversed. The other branch keeps a count of 1 or 0 from dividing by zero.
    const float span = n > 1 ? static_cast<float>(n - 1) : 1.0f;
    float s0 = static_cast<float>(i) / span;
    float s1 = static_cast<float>(i + 1) / span;
    if ((textureFlags & kChainTextureReversed) != 0) {
        s0 = 1.0f - s0;
        s1 = 1.0f - s1;
    }
    SBandSegment segment{};
    segment.swapped = (textureFlags & kChainTextureSwapUV) != 0;
    const float alongLow = segment.swapped ? rect.ua : rect.va;
    const float alongHigh = segment.swapped ? rect.ub : rect.vb;
    // Maps the share into the frame's rectangle: from 0.5 to 1.0, a share of 0.25 lands at 0.625.
    segment.along0 = alongLow + (alongHigh - alongLow) * s0;
    segment.along1 = alongLow + (alongHigh - alongLow) * s1;
    segment.across0 = segment.swapped ? rect.va : rect.ua;
    segment.across1 = segment.swapped ? rect.vb : rect.ub;

    // 4. The corners and their colours.
    const S_VECTOR4 a = Vector(particle + cp::kPosition);
    const S_VECTOR4 b = Vector(particle + cp::kNextPosition);
    const S_VECTOR4 startWidth = Vector(particle + cp::kStartWidth);
    const S_VECTOR4 endWidth = Vector(particle + cp::kEndWidth);
    // The sign is kept here, so a negative size exchanges the low and high edges.
    const float reachA = Load<float>(particle + cp::kSize) * h;
    const float reachB = Load<float>(particle + cp::kNextSize) * h;
    segment.startLow = Along(a, startWidth, -reachA);
    segment.startHigh = Along(a, startWidth, reachA);
    segment.endLow = Along(b, endWidth, -reachB);
    segment.endHigh = Along(b, endWidth, reachB);
    segment.startColour = Modulate(Load<std::uint32_t>(particle + cp::kColour), templateColour, alphaFactor);
    segment.endColour =
        Modulate(Load<std::uint32_t>(particle + cp::kNextColour), templateColour, alphaFactor);

    // 5. One quad, or a strip over a grid where the band bends or twists.
    const std::uint32_t bendParts =
        Parts(particle[cp::kAlongParts],
              Angle(Sub(segment.endLow, segment.startLow), Sub(segment.endHigh, segment.startHigh)));
    // The twist is the angle between the width vectors at the two ends. Each count is a byte in
    // the particle, so neither can exceed 255 parts.
    const std::uint32_t twistParts = Parts(particle[cp::kTwistParts], Angle(startWidth, endWidth));
    const SBandVertexSink sink{context, context->basis.writerRow->single, &head};
    if (bendParts > 1 || twistParts > 1) {
        // Strips run along the chain when the bend asks for more parts, else across it.
        const bool stripsAlong = bendParts >= twistParts;
        const std::uint32_t columns = std::max(bendParts, twistParts);
        const std::uint32_t rows = std::min(bendParts, twistParts);
        // Each row takes 2 (columns + 1) vertices and each join between rows 2 more. For 4 columns
        // and 2 rows that is 10 + 10 + 2 = 22, and the formula gives 6 * 2 * 2 - 2 = 22. The loop
        // below must push exactly this many, because the strip is reserved by it.
        const std::uint32_t count = (columns + 2) * rows * 2 - 2;
        // Beyond what a primitive can count: refused as one the frame cannot hold.
        if (count > kMostStripVertices) {
            context->refusedVertices += count;
            return true;
        }
        if (!context->ReserveStrip(count)) return true;
        const auto point = [&](std::uint32_t column, std::uint32_t row) {
            // Columns run along the strip and rows across it; which of them becomes s and which t
            // depends on stripsAlong.
            const float c = static_cast<float>(column) / static_cast<float>(columns);
            const float r = static_cast<float>(row) / static_cast<float>(rows);
            if (stripsAlong) {
                segment.Vertex(sink, c, r);
            } else {
                segment.Vertex(sink, r, c);
            }
        };
        for (std::uint32_t row = 0; row < rows; ++row) {
            if (row > 0) point(0, row);  // joins the rows with two degenerate triangles
            for (std::uint32_t column = 0; column <= columns; ++column) {
                point(column, row);
                point(column, row + 1);
            }
            // Repeats this row's last vertex; with the repeated first vertex of the next row it
            // makes up the two per join in the count.
            if (row + 1 < rows) point(columns, row + 1);
        }
    } else {
        if (!context->ReserveQuad()) return true;
        // Low before high at each end, start before end: the same zigzag order as one cell of the
        // grid when strips run along the chain.
        segment.Vertex(sink, 0.0f, 0.0f);
        segment.Vertex(sink, 0.0f, 1.0f);
        segment.Vertex(sink, 1.0f, 0.0f);
        segment.Vertex(sink, 1.0f, 1.0f);
    }
    // 6. The primitive, keeping the stencil mode of the one under construction.
    context->writeCursor = context->nextCursor;
    // Runs after the vertices are pushed and the write cursor has moved on; the refusals above
    // return earlier and pack nothing.
    context->PackPrimitive();
    return true;
}

const effect_format::settings::Field* SettingsEmitter::Fields(std::uint32_t type, std::uint32_t* count) {
    namespace settings = effect_format::settings;
    if (type == 10) {
        *count = static_cast<std::uint32_t>(std::size(settings::kType10));
        return settings::kType10;
    }
    if (type == 11) {
        *count = static_cast<std::uint32_t>(std::size(settings::kType11));
        return settings::kType11;
    }
    *count = 0;
    // The zero count makes the loops in Command do nothing for other types.
    return nullptr;
}

void SettingsEmitter::Command(std::uint8_t* record, std::uint32_t code, void* in, void* out) {
    const std::uint32_t operation = code & 0xFF;
    if (operation != 12 && operation != 13) {
        EmitterTypeTable::EmitterCommand(record, code, in, out);
        return;
    }
    std::uint32_t count = 0;
    const effect_format::settings::Field* fields = Fields(TypeOf(record), &count);
    if (operation == 12) {
        // A missing template drops the write, while reading below still fills the caller's words
        // with zeros.
        if (in == nullptr || !HasTemplate(record)) return;
        const auto* words = static_cast<const std::uint8_t*>(in);
        for (std::uint32_t k = 0; k < count; ++k) {
            const effect_format::settings::Field& f = fields[k];
            // Such a word is not stored but keeps its place in the caller's block: word k is at
            // byte 4k whatever the widths before it.
            if (f.width == 0) continue;
            std::memcpy(TemplateField(record, f.templateOffset), words + 4 * k, f.width);
        }
        return;
    }
    if (out == nullptr) return;
    auto* words = static_cast<std::uint8_t*>(out);
    for (std::uint32_t k = 0; k < count; ++k) {
        const effect_format::settings::Field& f = fields[k];
        // Starts at zero so that a field narrower than 4 bytes leaves no stray bytes in the word.
        // The widths in the table must not exceed 4, the size of this variable.
        std::uint32_t value = 0;
        if (f.width != 0 && HasTemplate(record))
            std::memcpy(&value, TemplateField(record, f.templateOffset), f.width);
        Store(words + 4 * k, value);
    }
}

void SettingsEmitter::Start(std::uint8_t* record) {
    particle_modules::Start(record);
}

}  // namespace zuno
