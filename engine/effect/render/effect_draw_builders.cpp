// The opcode handlers of the build pass: particle commands into effect vertices and packed primitives.
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/effect/render/effect_draw_context.h"

namespace zuno {

namespace {

// Turns draw commands, one at a time, into vertices and packed primitives in the arrays of a
// frame. BindFrame resets the context and must run before the first BuildCommand, which checks the
// opcode and picks a builder. A builder reserves vertices, takes the command's texture, blend and
// writer state into the context, writes at writeCursor, moves that cursor up to nextCursor and
// adds a primitive. ReserveRun, PushVertex and CloseRun offer the same steps one by one. What does
// not fit or fails a check is counted in refusedVertices or refusedCommands and skipped.
constexpr std::uint32_t kOpcodeCount = 9;
constexpr std::uint32_t kBlendModeCount = 6;
// Below this squared length the cross product in WorkingMatrix is too short to give a direction,
// and dividing by it would blow up the scale.
constexpr float kTinySquared = 1.1920929e-05f;
// Slightly above 1, so that a cell whose edge comes out as 1.0005 through rounding still counts as
// the last of its row instead of wrapping early.
constexpr float kCellEdge = 1.0011921f;
// BuildTransformed reads an alpha factor from m[1][3], stored 2^112 times too small: a factor of 1
// is kept as 2^-112. In a matrix product or Transform such a value vanishes beside a w of 1, so it
// can ride along without disturbing positions.
constexpr float kAlphaFactorScale = 5.192297e33f;  // 2^112

S_VECTOR4 Row(const S_MATRIX44& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}
float Dot3(const S_VECTOR4& a, const S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
S_VECTOR4 Cross(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
S_VECTOR4 Scaled(const S_VECTOR4& v, float s) {
    return {v.x * s, v.y * s, v.z * s, 0.0f};
}

// Vectors are rows multiplied from the left, so the product applies a first and b second. Swapping
// the arguments changes the result.
S_MATRIX44 Multiply(const S_MATRIX44& a, const S_MATRIX44& b) {
    S_MATRIX44 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] =
                a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return out;
}

// The translation sits in row 3 and is weighted by v.w: a w of 1 moves the point, a w of 0 only
// turns and scales it.
S_VECTOR4 Transform(const S_VECTOR4& v, const S_MATRIX44& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2],
            v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3]};
}

// Fills position and texture coordinates and leaves the other vertex fields alone. The point's w
// lands in the vertex's weight.
void SetPosition(S_EFFECT_VERTEX* v, const S_VECTOR4& p, float u, float tv) {
    v->x = p.x;
    v->y = p.y;
    v->z = p.z;
    v->weight = p.w;
    v->u = u;
    v->v = tv;
}

// p + a A + b B, keeping p's w.
S_VECTOR4 Corner(const S_VECTOR4& p, float a, const S_VECTOR4& A, float b, const S_VECTOR4& B) {
    return {p.x + a * A.x + b * B.x, p.y + a * A.y + b * B.y, p.z + a * A.z + b * B.z, p.w};
}

// Scales the top byte and keeps the colour bytes. The product is truncated: alpha 200 with factor
// 0.5 gives 100, and alpha 255 with 0.999 gives 254.
std::uint32_t ScaleAlpha(std::uint32_t colour, float factor) {
    const auto alpha = static_cast<std::uint32_t>(static_cast<float>(colour >> 24) * factor);
    return (colour & 0x00FFFFFFu) | ((alpha & 0xFFu) << 24);
}

// Rows whose lighting reads the quad's diagonals: split along the one the light crosses least.
bool UsesLightDiagonal(std::uint16_t row) {
    return row == 17 || row == 18 || row == 20 || row == 21 || row == 32 || row == 33 ||
           (row >= 36 && row <= 41);
}

// The working matrix of oriented quads and meshes by flags & 0x41; false for the invalid mode 0x41.
bool WorkingMatrix(const S_EFFECT_VIEW_BASIS& basis, const S_MATRIX44& m, std::uint8_t flags,
                   S_MATRIX44* out) {
    // Both bits clear keeps the matrix as it is. The result starts as a full copy, so the axis
    // case below has to replace only the three direction rows and keeps the translation and column
    // 3.
    const std::uint8_t mode = flags & (kEffectCommandOrientAxis | kEffectCommandOrientCamera);
    *out = m;
    if (mode == 0) return true;
    if (mode == (kEffectCommandOrientAxis | kEffectCommandOrientCamera)) return false;
    if (mode == kEffectCommandOrientCamera) {
        S_MATRIX44 camera{};
        const S_VECTOR4 rows[3] = {basis.right, basis.up, basis.back};
        for (int r = 0; r < 3; ++r) {
            camera.m[r][0] = rows[r].x;
            camera.m[r][1] = rows[r].y;
            camera.m[r][2] = rows[r].z;
        }
        camera.m[3][3] = 1.0f;
        // The translation is taken out before the product and put back after it. Left in, it would
        // be turned by the camera axes and the quad would move away from its own position.
        S_MATRIX44 rotation = m;
        rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
        *out = Multiply(rotation, camera);
        for (int c = 0; c < 4; ++c) out->m[3][c] = m.m[3][c];
        return true;
    }
    // Axis billboard: turn about the y axis to face the camera.
    const S_VECTOR4 x = Row(m, 0);
    const S_VECTOR4 y = Row(m, 1);
    const S_VECTOR4 z = Row(m, 2);
    const S_VECTOR4 toCamera{basis.position.x - m.m[3][0], basis.position.y - m.m[3][1],
                             basis.position.z - m.m[3][2], 0.0f};
    // The y row stays fixed and x becomes perpendicular to both y and the direction to the camera.
    // With y = (0,1,0) and the camera at (0,0,5) from the quad, the cross product is (5,0,0), and
    // the z computed below then points along (0,0,1), at the camera.
    S_VECTOR4 facingX = Cross(y, toCamera);
    const float facingSquared = Dot3(facingX, facingX);
    // The axis points at the camera, or the camera sits on the quad, so no facing direction
    // exists. The original x row is used instead.
    if (facingSquared < kTinySquared) {
        facingX = x;
    } else {
        // Gives the new row the length of the old x row, so the matrix keeps its scale: with x of
        // length 2 and a cross product of length 5 the factor is sqrt(4 / 25) = 0.4.
        facingX = Scaled(facingX, std::sqrt(Dot3(x, x) / facingSquared));
    }
    S_VECTOR4 facingZ = Cross(facingX, y);
    const float zSquared = Dot3(facingZ, facingZ);
    if (zSquared > 0.0f) facingZ = Scaled(facingZ, std::sqrt(Dot3(z, z) / zSquared));
    const S_VECTOR4 rows[3] = {facingX, y, facingZ};
    for (int r = 0; r < 3; ++r) {
        out->m[r][0] = rows[r].x;
        out->m[r][1] = rows[r].y;
        out->m[r][2] = rows[r].z;
    }
    return true;
}

template <typename C>
float FrameOf(const C& command) {
    return command.frame;
}

// Texture-frame blending: the command drawn twice, the second pass on the flipbook's next cell, weighted by
// the frame's fraction. Works on one copy of the command.
template <typename C, typename Build>
bool BuildBlended(S_EFFECT_DRAW_CONTEXT* context, const C& command, Build build) {
    const std::uint8_t flags = command.head.flags;
    // Commands with neither blending flag are built straight from the original, without the copy.
    if ((flags & (kEffectCommandCrossFade | kEffectCommandDarkPass)) == 0) return build(command);
    C work = command;
    // The flags are cleared in the copy, so the builders see a plain command in each pass. With
    // blending switched off in the context, that plain command is drawn once in its full colour.
    work.head.flags = flags & ~(kEffectCommandCrossFade | kEffectCommandDarkPass);
    if (context->textureFrameBlending == 0) return build(work);
    const std::uint32_t colour = command.head.colour;
    // For blend mode 0 a black pass with the command's own alpha goes first, and the two weighted
    // passes are laid over it. Such a command takes up to three reservations and three primitives.
    if (command.head.blendMode == 0 && (flags & kEffectCommandDarkPass) != 0) {
        work.head.colour = colour & 0xFF000000u;
        if (!build(work)) return false;
    }
    const float frame = FrameOf(command);
    const float fraction = frame - std::floor(frame);
    // The weights add up to 255 and the products are shifted by 8, not divided by 255. Frame 3.25
    // gives w = 63 and i = 192, so a channel of 200 splits into 150 and 49, a sum just under the
    // original.
    const auto w = static_cast<std::uint32_t>(fraction * 255.0f);
    const std::uint32_t i = 255 - w;
    const std::uint32_t r = (colour >> 16) & 0xFFu;
    const std::uint32_t g = (colour >> 8) & 0xFFu;
    const std::uint32_t b = colour & 0xFFu;
    const std::uint32_t a = colour >> 24;
    // A second pass in blend mode 0 would not combine with the first as the weights expect, so
    // mode 1 takes its place. Other modes are kept.
    std::uint16_t secondBlend = command.head.blendMode == 0 ? 1 : command.head.blendMode;
    std::uint32_t secondColour;
    // Cross-fading weights the colour channels and leaves alpha whole, and its first pass keeps
    // the command's own blend mode. Otherwise alpha carries the weights and both passes use the
    // second blend mode. With both flags set, this branch is the one taken after the dark pass.
    if ((flags & kEffectCommandCrossFade) != 0) {
        work.head.colour = (a << 24) | (((r * i) >> 8) << 16) | (((g * i) >> 8) << 8) | ((b * i) >> 8);
        work.head.blendMode = command.head.blendMode;
        secondColour = (a << 24) | (((r * w) >> 8) << 16) | (((g * w) >> 8) << 8) | ((b * w) >> 8);
    } else {
        work.head.colour = (((a * i) >> 8) << 24) | (colour & 0x00FFFFFFu);
        work.head.blendMode = secondBlend;
        secondColour = (((a * w) >> 8) << 24) | (colour & 0x00FFFFFFu);
    }
    if (!build(work)) return false;
    // The next cell: right along the row, wrapping to the next row and from the last cell to the first.
    const float du = command.head.ub - command.head.ua;
    work.head.ua = command.head.ub;
    work.head.ub = command.head.ub + du;
    // With cells of 0.25, a cell at u 0.75 to 1 would move on to 1.25, past the edge, so u
    // restarts at 0 to 0.25 and v steps down one cell. If v passes the edge too, it restarts at 0,
    // the first cell.
    if (work.head.ub > kCellEdge) {
        work.head.ua = 0.0f;
        work.head.ub = du;
        const float dv = command.head.vb - command.head.va;
        work.head.va = command.head.vb;
        work.head.vb = command.head.vb + dv;
        if (work.head.vb > kCellEdge) {
            work.head.va = 0.0f;
            work.head.vb = dv;
        }
    }
    work.head.colour = secondColour;
    work.head.blendMode = secondBlend;
    return build(work);
}

}  // namespace

// Makes the context start on an empty frame: counters at zero, both cursors at the first vertex,
// the drawing matrix at identity. The basis is a copy of the frame's, with the writer tables
// added; its writerRow stays null until TakeCommandState picks a row.
void S_EFFECT_DRAW_CONTEXT::BindFrame(S_EFFECT_DISPLAY_FRAME* target, std::uint32_t capacity) {
    frame = target;
    frame->primitiveCount = 0;
    basis = frame->basis;
    basis.writerRow = nullptr;
    basis.writerTable = kEffectWriterTable;
    basis.rowKinds = kEffectRowKinds;
    vertexCapacity = capacity;
    verticesUsed = 0;
    refusedVertices = 0;
    primitiveType = 0;
    blendMode = 0;
    stencilMode = 0;
    textureIndex = 0;
    vertexCount = 0;
    firstVertex = 0;
    kind = 0;
    alphaReference = 0;
    textureList = nullptr;
    firstCommand = 1;
    writeCursor = frame->vertices;
    nextCursor = frame->vertices;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) drawMatrix.m[r][c] = r == c ? 1.0f : 0.0f;
}

bool S_EFFECT_DRAW_CONTEXT::BuildCommand(const S_EFFECT_DRAW_COMMAND& command,
                                         const S_EFFECT_TEXTURE_LIST* commandTextures) {
    currentTextureList = commandTextures;
    // Overwritten by successive commands until PackPrimitive or BuildMesh clears firstCommand, so
    // it ends up as the texture list of the command that produced the first primitive, not of
    // earlier ones that were refused.
    if (firstCommand != 0) firstTextureList = commandTextures;
    const std::uint16_t opcode = command.opcode;
    if (opcode >= kOpcodeCount) {
        ++refusedCommands;
        return false;
    }
    // The quad builders index the writer table by row without checking it. Runs and meshes read
    // these fields their own way and are checked in BuildRun and BuildMesh.
    if (opcode <= 2 && (command.row >= kEffectWriterRows || command.blendMode >= kBlendModeCount)) {
        ++refusedCommands;
        return false;
    }
    // The casts, and those back from a head inside the builders, rely on the head being the first
    // member of the larger command. A builder must therefore get the head of a full command, not a
    // separate copy of the head.
    switch (opcode) {
        case 0:
            return BuildBlended(this, reinterpret_cast<const S_EFFECT_QUAD_COMMAND&>(command),
                                [this](const S_EFFECT_QUAD_COMMAND& c) { return BuildBillboard(c.head); });
        case 1:
            return BuildBlended(
                this, reinterpret_cast<const S_EFFECT_QUAD_COMMAND&>(command),
                [this](const S_EFFECT_QUAD_COMMAND& c) { return BuildRotatedBillboard(c.head); });
        case 2:
            return BuildBlended(
                this, reinterpret_cast<const S_EFFECT_ORIENTED_COMMAND&>(command),
                [this](const S_EFFECT_ORIENTED_COMMAND& c) { return BuildOrientedQuad(c.head); });
        case 3:
            return BuildRun(command, kEffectPrimitiveTriangleStrip, nullptr, 1.0f);
        case 4:
            return BuildRun(command, kEffectPrimitiveLineList, nullptr, 1.0f);
        case 5: {
            const auto& callback = reinterpret_cast<const S_EFFECT_CALLBACK_COMMAND&>(command);
            // The callback gets the context to draw with and no matrix. BuildTransformed passes
            // its matrix in the third argument instead.
            callback.callback(&callback, this, nullptr);
            return true;
        }
        case 6:
            return BuildMesh(command);
        case 7:
            return true;
        default:
            return BuildTransformed(command);
    }
}

// Takes the frame's stencil switch for the primitive to come; CloseRun sets it back to 0 so that
// later commands are packed without it.
bool S_EFFECT_DRAW_CONTEXT::ReserveRun(std::uint32_t n) {
    stencilMode = frame->stencilSwitch;
    return ReserveStrip(n);
}

// Claims n vertices and records where they start. nextCursor moves past them while writeCursor
// stays at their beginning for the writing. With no vertex array the claim is still counted, but
// false tells the caller not to write.
bool S_EFFECT_DRAW_CONTEXT::ReserveStrip(std::uint32_t n) {
    // Compared as room left: a huge count must not wrap past the check.
    if (n > vertexCapacity - verticesUsed) {
        refusedVertices += n;
        return false;
    }
    vertexCount = n;
    firstVertex = verticesUsed;
    primitiveType = kEffectPrimitiveTriangleStrip;
    verticesUsed += n;
    nextCursor += n;
    return frame->vertices != nullptr;
}

bool S_EFFECT_DRAW_CONTEXT::ReserveQuad() {
    return ReserveStrip(4);
}

// Applies drawMatrix to the position and drops the resulting w; the vertex keeps its own weight.
// There is no bounds check here, so no more vertices may be pushed than were reserved.
void S_EFFECT_DRAW_CONTEXT::PushVertex(const S_EFFECT_VERTEX& vertex) {
    const S_VECTOR4 p = Transform({vertex.x, vertex.y, vertex.z, 1.0f}, drawMatrix);
    S_EFFECT_VERTEX out = vertex;
    out.x = p.x;
    out.y = p.y;
    out.z = p.z;
    *writeCursor++ = out;
}

void S_EFFECT_DRAW_CONTEXT::CloseRun() {
    // Jumps to the end of the reservation rather than trusting the number of pushes, so the next
    // geometry starts at its own firstVertex. The primitive counts all reserved vertices, so all
    // of them must be filled.
    writeCursor = nextCursor;
    PackPrimitive();
    stencilMode = 0;
}

void S_EFFECT_DRAW_CONTEXT::PackPrimitive() {
    // Blending and callbacks may add more than one primitive per register entry: never past the array.
    if (frame->primitiveCount >= frame->primitiveCapacity) {
        ++refusedCommands;
        return;
    }
    S_EFFECT_PRIMITIVE& p = frame->primitives[frame->primitiveCount++];
    // From bit 0 up: 3 bits of type, 3 of blend mode, 2 of stencil mode, 12 of texture index and
    // 12 of vertex count. Texture 5 with 4 vertices contributes 0x00400500. A count above 4095
    // would lose its high bits.
    p.word0 = (primitiveType & 7u) | ((blendMode & 7u) << 3) | ((stencilMode & 3u) << 6) |
              ((textureIndex & 0xFFFu) << 8) | ((vertexCount & 0xFFFu) << 20);
    p.word1 = firstVertex;
    p.word2 = 0;
    p.kind = kind;
    p.alphaReference = alphaReference;
    p.textureList = currentTextureList;
    p.meshPart = nullptr;
    firstCommand = 0;
}

namespace {

// Reserves k vertices for a command's geometry; false when they do not fit (counted) or there is nowhere to
// write them.
bool ReserveGeometry(S_EFFECT_DRAW_CONTEXT* c, std::uint32_t k, std::uint32_t type) {
    // Compared as room left: a huge count must not wrap past the check.
    if (k > c->vertexCapacity - c->verticesUsed) {
        c->refusedVertices += k;
        return false;
    }
    // After a successful reservation the caller must bring writeCursor up to nextCursor on every
    // path, failures included, or later vertices land at the wrong index.
    c->nextCursor += k;
    c->primitiveType = static_cast<std::uint8_t>(type);
    c->firstVertex = c->verticesUsed;
    c->vertexCount = k;
    c->verticesUsed += k;
    return c->frame->vertices != nullptr;
}

// Sets what PackPrimitive and the writers read, so it must run before both. The row must already
// be checked, since it indexes two tables. With the threshold flag the alpha becomes a reference:
// alpha 200 gives 55, and WriterView makes the quad's vertex alpha opaque in exchange.
void TakeCommandState(S_EFFECT_DRAW_CONTEXT* c, const S_EFFECT_DRAW_COMMAND& command, std::uint32_t alpha) {
    c->textureIndex = command.textureIndex;
    c->blendMode = static_cast<std::uint8_t>(command.blendMode);
    c->basis.writerRow = &kEffectWriterTable[command.row];
    c->kind = kEffectRowKinds[command.row];
    c->alphaReference =
        (command.flags & kEffectCommandAlphaThreshold) != 0 ? static_cast<std::uint8_t>(255 - alpha) : 0;
}

// A quad written in place at the write cursor, kept in vertex order or split along the other diagonal where
// the light asks for it; then its primitive. Built in place: copying a quad built on the stack stalls on
// reading back the narrow stores the writers just made.
void CommitQuad(S_EFFECT_DRAW_CONTEXT* c, std::uint16_t row) {
    S_EFFECT_VERTEX* v = c->writeCursor;
    if (UsesLightDiagonal(row)) {
        const S_VECTOR4& l = c->basis.light;
        const S_VECTOR4 d30{v[3].x - v[0].x, v[3].y - v[0].y, v[3].z - v[0].z, 0.0f};
        const S_VECTOR4 d21{v[2].x - v[1].x, v[2].y - v[1].y, v[2].z - v[1].z, 0.0f};
        // As a strip the quad is split along the edge from vertex 1 to 2. Swapping both pairs
        // gives the order 1, 0, 3, 2, which splits it from 0 to 3. With light (1,1) in the plane
        // of a unit quad, the products are 0 for d30 and 4 for d21, so it swaps; a tie swaps too.
        if (!(std::fabs(Dot3(l, d30)) > std::fabs(Dot3(l, d21)))) {
            std::swap(v[0], v[1]);
            std::swap(v[2], v[3]);
        }
    }
    c->writeCursor = c->nextCursor;
    c->PackPrimitive();
}

// The command as the writers see it: with the threshold flag its alpha reads 255.
S_EFFECT_DRAW_COMMAND WriterView(const S_EFFECT_DRAW_COMMAND& command) {
    S_EFFECT_DRAW_COMMAND view = command;
    if ((command.flags & kEffectCommandAlphaThreshold) != 0) view.colour |= 0xFF000000u;
    return view;
}

// Strip order: upper left, lower left, upper right, lower right, with va on the side of +up. h and
// g are half sizes. CommitQuad's diagonals depend on this order.
void QuadVertices(S_EFFECT_VERTEX* v, const S_EFFECT_DRAW_COMMAND& command, const S_VECTOR4& p,
                  const S_VECTOR4& right, const S_VECTOR4& up, float h, float g) {
    SetPosition(&v[0], Corner(p, -h, right, g, up), command.ua, command.va);
    SetPosition(&v[1], Corner(p, -h, right, -g, up), command.ua, command.vb);
    SetPosition(&v[2], Corner(p, h, right, g, up), command.ub, command.va);
    SetPosition(&v[3], Corner(p, h, right, -g, up), command.ub, command.vb);
}

}  // namespace

bool S_EFFECT_DRAW_CONTEXT::BuildBillboard(const S_EFFECT_DRAW_COMMAND& command) {
    if (!ReserveGeometry(this, 4, kEffectPrimitiveTriangleStrip)) return false;
    TakeCommandState(this, command, command.colour >> 24);
    const auto& quad = reinterpret_cast<const S_EFFECT_QUAD_COMMAND&>(command);
    S_EFFECT_VERTEX* v = writeCursor;
    QuadVertices(v, command, quad.position, basis.right, basis.up, command.width * 0.5f,
                 command.height * 0.5f);
    basis.writerRow->billboard(basis, v, WriterView(command));
    CommitQuad(this, command.row);
    return true;
}

bool S_EFFECT_DRAW_CONTEXT::BuildRotatedBillboard(const S_EFFECT_DRAW_COMMAND& command) {
    if (!ReserveGeometry(this, 4, kEffectPrimitiveTriangleStrip)) return false;
    TakeCommandState(this, command, command.colour >> 24);
    const auto& quad = reinterpret_cast<const S_EFFECT_QUAD_COMMAND&>(command);
    const float s = std::sin(command.angle);
    const float c = std::cos(command.angle);
    // Turns both axes within the camera plane by the angle in radians. At a quarter turn s = 1 and
    // c = 0, so right becomes the camera's up and up becomes its negative right. The writer gets s
    // and c so that it need not compute them again.
    const S_VECTOR4 right{c * basis.right.x + s * basis.up.x, c * basis.right.y + s * basis.up.y,
                          c * basis.right.z + s * basis.up.z, 0.0f};
    const S_VECTOR4 up{c * basis.up.x - s * basis.right.x, c * basis.up.y - s * basis.right.y,
                       c * basis.up.z - s * basis.right.z, 0.0f};
    S_EFFECT_VERTEX* v = writeCursor;
    QuadVertices(v, command, quad.position, right, up, command.width * 0.5f, command.height * 0.5f);
    basis.writerRow->rotated(basis, v, WriterView(command), s, c);
    CommitQuad(this, command.row);
    return true;
}

bool S_EFFECT_DRAW_CONTEXT::BuildOrientedQuad(const S_EFFECT_DRAW_COMMAND& command) {
    if (!ReserveGeometry(this, 4, kEffectPrimitiveTriangleStrip)) return false;
    const auto& oriented = reinterpret_cast<const S_EFFECT_ORIENTED_COMMAND&>(command);
    S_MATRIX44 m;
    if (!WorkingMatrix(basis, oriented.matrix, command.flags, &m)) {
        // The vertices stay reserved, zeroed, so that later primitives still point at their own.
        std::memset(writeCursor, 0, sizeof(S_EFFECT_VERTEX) * 4);
        writeCursor = nextCursor;
        return false;
    }
    TakeCommandState(this, command, command.colour >> 24);
    const S_VECTOR4 position{m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]};
    S_EFFECT_VERTEX* v = writeCursor;
    QuadVertices(v, command, position, Row(m, 0), Row(m, 1), command.width * 0.5f, command.height * 0.5f);
    basis.writerRow->oriented(basis, v, WriterView(command), m);
    // Fades by the cosine between the quad's z axis and the direction to the camera: 1 when facing
    // it, 0 edge-on, and 0.5 at 60 degrees, turning alpha 200 into 100. The absolute value treats
    // both sides alike, and a zero-length vector gives 0. It runs after the writer because it
    // scales the colours the writer stored.
    if ((command.flags & kEffectCommandFadeByAngle) != 0) {
        S_VECTOR4 z = Row(m, 2);
        S_VECTOR4 toCamera{basis.position.x - m.m[3][0], basis.position.y - m.m[3][1],
                           basis.position.z - m.m[3][2], 0.0f};
        const float zz = Dot3(z, z);
        const float tt = Dot3(toCamera, toCamera);
        const float f = zz > 0.0f && tt > 0.0f ? std::fabs(Dot3(z, toCamera)) / std::sqrt(zz * tt) : 0.0f;
        for (int k = 0; k < 4; ++k) v[k].colour0 = ScaleAlpha(v[k].colour0, f);
    }
    CommitQuad(this, command.row);
    return true;
}

// Builds a strip or line list from vertices stored behind the command. extra is the outer matrix
// of a transformed command, or null; alphaFactor then scales the vertex colours only if extra is
// given.
bool S_EFFECT_DRAW_CONTEXT::BuildRun(const S_EFFECT_DRAW_COMMAND& command, std::uint32_t type,
                                     const S_MATRIX44* extra, float alphaFactor) {
    const auto& run = reinterpret_cast<const S_EFFECT_RUN_COMMAND&>(command);
    if (run.row >= kEffectWriterRows || run.blendMode >= kBlendModeCount) {
        ++refusedCommands;
        return false;
    }
    const std::uint32_t n = run.count;
    // The packed primitive holds 12 bits of vertex count, and the vertices must lie inside the record,
    // whose length the emitter keeps in its length word.
    if (n > 0xFFFu || run.word4 < sizeof(S_EFFECT_RUN_COMMAND) ||
        n > (run.word4 - sizeof(S_EFFECT_RUN_COMMAND)) / sizeof(S_EFFECT_RUN_VERTEX)) {
        ++refusedCommands;
        return false;
    }
    if (!ReserveGeometry(this, n, type)) return false;
    // The writers read only the first 16 bytes, which runs share with the other commands.
    S_EFFECT_DRAW_COMMAND head{};
    std::memcpy(&head, &run, 16);
    const S_EFFECT_RUN_VERTEX* source = run.Vertices();
    // A primitive has one alpha reference, so the first vertex's alpha stands for the whole run.
    // An empty run has no first vertex to read and uses 0.
    TakeCommandState(this, head, n > 0 ? ScaleAlpha(source[0].colour, alphaFactor) >> 24 : 0);
    // The run's own transform applies first, then the outer one. The product is formed once here
    // rather than per vertex.
    const S_MATRIX44 transform = extra != nullptr ? Multiply(run.transform, *extra) : run.transform;
    const EffectSingleVertexWriter writer = basis.writerRow->single;
    S_EFFECT_VERTEX* out = writeCursor;
    for (std::uint32_t k = 0; k < n; ++k) {
        const S_EFFECT_RUN_VERTEX& s = source[k];
        S_EFFECT_VERTEX v;
        SetPosition(&v, Transform({s.x, s.y, s.z, 1.0f}, transform), s.u, s.v);
        writer(basis, &v, extra != nullptr ? ScaleAlpha(s.colour, alphaFactor) : s.colour, head);
        out[k] = v;
    }
    writeCursor = nextCursor;
    PackPrimitive();
    return true;
}

bool S_EFFECT_DRAW_CONTEXT::BuildMesh(const S_EFFECT_DRAW_COMMAND& command) {
    // The row is a bit field here, not a writer index: the low 8 bits are the mesh kind, and bits
    // 8, 9, 12 and 15 are picked out further down. Kinds start at 84, which is stored as 0.
    const std::uint32_t meshKind = command.row & 0xFFu;
    const auto& mesh = reinterpret_cast<const S_EFFECT_MESH_COMMAND&>(command);
    // No part: the emitter's part index lay beyond its mesh container.
    if (meshKind < 84 || command.blendMode >= kBlendModeCount || mesh.part == nullptr) {
        ++refusedCommands;
        return false;
    }
    // The two vertices are only storage: the record written into them is 48 bytes of matrix and 16
    // of packed values, 64 in all, and must fit in two vertex structures. The primitive finds it
    // through firstVertex.
    if (!ReserveGeometry(this, 2, 0)) return false;
    S_MATRIX44 m;
    if (!WorkingMatrix(basis, mesh.matrix, command.flags, &m)) {
        std::memset(writeCursor, 0, sizeof(S_EFFECT_VERTEX) * 2);
        writeCursor = nextCursor;
        return false;
    }
    const std::uint32_t alpha = command.colour >> 24;
    const bool threshold = (command.flags & kEffectCommandAlphaThreshold) != 0;
    kind = static_cast<std::uint16_t>(meshKind - 84);
    alphaReference =
        threshold ? static_cast<std::uint8_t>(255 - alpha) : static_cast<std::uint8_t>(command.row >> 15);

    // The instance record: the scaled matrix's upper 4x3 transposed, then the packed colour and rectangle.
    float record[12];
    const float scale[3] = {command.width, command.height, command.angle};
    for (int c = 0; c < 3; ++c) {
        // Each group of four floats gives one output coordinate when dotted with (x, y, z, 1).
        // Matrix row r is scaled by width, height or, for z, the angle field, which is a size here
        // and not a rotation.
        for (int r = 0; r < 3; ++r) record[c * 4 + r] = m.m[r][c] * scale[r];
        record[c * 4 + 3] = m.m[3][c];
    }
    std::uint8_t auxiliary = command.auxiliary;
    if (meshKind >= 146 && meshKind <= 149) auxiliary >>= 1;
    // The first four values hold two bytes each, a colour channel or alpha in the low one. The
    // last four are the texture rectangle in steps of 1/4096: an origin of 0.25 gives 1024 and an
    // origin of 1 wraps to 0, while the size is not masked, so a full width stays 4096.
    const std::uint16_t packed[8] = {
        static_cast<std::uint16_t>(((command.colour >> 16) & 0xFFu) | (auxiliary << 8)),
        static_cast<std::uint16_t>(((command.colour >> 8) & 0xFFu) | (command.extra << 8)),
        static_cast<std::uint16_t>((command.colour & 0xFFu) | (mesh.instanceByte << 8)),
        static_cast<std::uint16_t>((threshold ? 255u : alpha) | (((command.row >> 12) & 1u) << 8)),
        static_cast<std::uint16_t>(static_cast<std::int32_t>(command.ua * 4096.0f) & 0xFFF),
        static_cast<std::uint16_t>(static_cast<std::int32_t>(command.va * 4096.0f) & 0xFFF),
        static_cast<std::uint16_t>(static_cast<std::int32_t>((command.ub - command.ua) * 4096.0f)),
        static_cast<std::uint16_t>(static_cast<std::int32_t>((command.vb - command.va) * 4096.0f)),
    };
    auto* bytes = reinterpret_cast<std::uint8_t*>(writeCursor);
    std::memcpy(bytes, record, sizeof(record));
    std::memcpy(bytes + 48, packed, sizeof(packed));
    writeCursor = nextCursor;

    if (frame->primitiveCount >= frame->primitiveCapacity) {
        ++refusedCommands;
        return true;
    }
    S_EFFECT_PRIMITIVE& p = frame->primitives[frame->primitiveCount++];
    // The layout differs from PackPrimitive's: blend mode in bits 28 to 30, row bit 15 in bit 31,
    // the texture index moved to word1 and the record's vertex index in word2, 22 bits wide. Only
    // these primitives carry a mesh part, which tells the two layouts apart.
    p.word0 = ((command.blendMode & 7u) << 28) | ((command.row >> 15) & 1u) << 31;
    p.word1 = ((command.row >> 8) & 3u) | ((command.textureIndex & 0xFFFu) << 2);
    p.word2 = firstVertex & 0x3FFFFFu;
    p.kind = kind;
    p.alphaReference = alphaReference;
    p.textureList = currentTextureList;
    p.meshPart = mesh.part;
    firstCommand = 0;
    return true;
}

// Builds the wrapped command as seen through an outer matrix and alpha factor. The inner command
// does not pass through BuildCommand, so its opcode, row and blend mode are checked again here.
// Changes are made on copies, leaving the registered command as it was.
bool S_EFFECT_DRAW_CONTEXT::BuildTransformed(const S_EFFECT_DRAW_COMMAND& command) {
    const auto& wrapper = reinterpret_cast<const S_EFFECT_TRANSFORMED_COMMAND&>(command);
    const S_EFFECT_DRAW_COMMAND& inner = *wrapper.inner;
    const S_MATRIX44& m = *wrapper.transform;
    const float alphaFactor = m.m[1][3] * kAlphaFactorScale;
    const std::uint16_t opcode = inner.opcode;
    if (opcode >= kOpcodeCount) {
        ++refusedCommands;
        return false;
    }
    if (opcode <= 2 && (inner.row >= kEffectWriterRows || inner.blendMode >= kBlendModeCount)) {
        ++refusedCommands;
        return false;
    }
    switch (opcode) {
        case 0:
        case 1: {
            S_EFFECT_QUAD_COMMAND work = reinterpret_cast<const S_EFFECT_QUAD_COMMAND&>(inner);
            // Only the centre goes through the matrix. A billboard keeps its own width, height and
            // angle, whatever scale or rotation the matrix holds.
            work.position = Transform(work.position, m);
            work.head.colour = ScaleAlpha(work.head.colour, alphaFactor);
            if (opcode == 0)
                return BuildBlended(
                    this, work, [this](const S_EFFECT_QUAD_COMMAND& c) { return BuildBillboard(c.head); });
            return BuildBlended(
                this, work, [this](const S_EFFECT_QUAD_COMMAND& c) { return BuildRotatedBillboard(c.head); });
        }
        case 2: {
            S_EFFECT_ORIENTED_COMMAND work = reinterpret_cast<const S_EFFECT_ORIENTED_COMMAND&>(inner);
            work.matrix = Multiply(work.matrix, m);
            // Alpha is scaled before BuildBlended, so that the weights of its passes and the alpha
            // reference start from the faded value.
            work.head.colour = ScaleAlpha(work.head.colour, alphaFactor);
            return BuildBlended(
                this, work, [this](const S_EFFECT_ORIENTED_COMMAND& c) { return BuildOrientedQuad(c.head); });
        }
        case 3:
            return BuildRun(inner, kEffectPrimitiveTriangleStrip, &m, alphaFactor);
        case 4:
            return BuildRun(inner, kEffectPrimitiveLineList, &m, alphaFactor);
        case 5: {
            const auto& callback = reinterpret_cast<const S_EFFECT_CALLBACK_COMMAND&>(inner);
            callback.callback(&callback, this, &m);
            return true;
        }
        case 6: {
            S_EFFECT_MESH_COMMAND work = reinterpret_cast<const S_EFFECT_MESH_COMMAND&>(inner);
            work.matrix = Multiply(work.matrix, m);
            work.head.colour = ScaleAlpha(work.head.colour, alphaFactor);
            return BuildBlended(this, work,
                                [this](const S_EFFECT_MESH_COMMAND& c) { return BuildMesh(c.head); });
        }
        default:
            // A transformed command inside another does nothing.
            return true;
    }
}

}  // namespace zuno
