/*
 * Turns a built effect primitive into the colours, weight and texture u its shader reads.
 * ComputeEffectViewBasis must run first for a view, since the writers take the camera axes, the
 * camera position and the ready-packed billboard vectors from its result. A row of
 * kEffectWriterTable then supplies one function each for billboards, rotated quads,
 * matrix-oriented quads, vertices with their own normal and single vertices. The quad functions
 * settle a frame of axes, pack it and pass it to WriteQuad, whose template arguments fix what goes
 * where. Positions are left alone and u is adjusted in place, so the vertices must already be
 * filled in.
 */
#include "engine/effect/render/effect_vertex_writer.h"

#include <cmath>

#include "math/matrix_math.h"

namespace zuno {

namespace {

// Quad corners in vertex order, in the (right, up) plane; each corner normal also leans 0.6 along the back
// axis.
constexpr float kCornerLean = 0.6f;
// One over the square root of two, so the in-plane part of a corner vector has length 1 when right
// and up are unit and perpendicular. With the 0.6 lean added the sum is about 1.17 long when it
// reaches PackEffectVector.
constexpr float kH = 0.70710677f;
// The order is upper left, lower left, upper right, lower right, as a four-vertex triangle strip
// needs. WriteQuad pairs corner k with vertex k, so this order and that of the quad's vertices
// must change together.
constexpr float kCorners[4][2] = {{-kH, kH}, {-kH, -kH}, {kH, kH}, {kH, -kH}};

S_VECTOR4 Sum(float a, const S_VECTOR4& va, float b, const S_VECTOR4& vb, float c, const S_VECTOR4& vc) {
    return {a * va.x + b * vb.x + c * vc.x, a * va.y + b * vb.y + c * vc.y, a * va.z + b * vb.z + c * vc.z,
            0.0f};
}

// Ignores w, so directions (w 0) and the camera position (w 1) can be passed alike.
float Dot3(const S_VECTOR4& a, const S_VECTOR4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Unit length; a zero axis stays zero rather than turning into NaNs.
S_VECTOR4 Unit(const float* row) {
    S_VECTOR4 v{row[0], row[1], row[2], 0.0f};
    const float length = std::sqrt(Dot3(v, v));
    if (length > 0.0f) v.Scale(1.0f / length);
    v.w = 0.0f;
    return v;
}

// Every packed vector of a quad whose frame is (right, up) with normal back.
S_EFFECT_PACKED_AXES PackAxes(const S_VECTOR4& right, const S_VECTOR4& up, const S_VECTOR4& back,
                              float lean) {
    S_EFFECT_PACKED_AXES axes;
    axes.back = PackEffectVector(back);
    axes.right = PackEffectVector(right);
    for (int k = 0; k < 4; ++k) {
        axes.corners[k] = PackEffectVector(Sum(kCorners[k][0], right, kCorners[k][1], up, lean, back));
        // The same corner mirrored through the quad's plane: only the lean along back changes
        // sign. A negative lean from the caller therefore swaps the sides of the two sets.
        axes.reflected[k] = PackEffectVector(Sum(kCorners[k][0], right, kCorners[k][1], up, -lean, back));
    }
    axes.tangent = axes.right;
    axes.negatedUp = PackEffectVector(up.Negate3());
    return axes;
}

// What a row writes into colour 0 and colour 1.
enum class Scheme { Plain, Back, Grey, Corners, Tangent, FrontBack, NormalTangent, AlphaByAngle };
// What goes into the weight.
enum class Weight { None, Free, HalfWidth, PackedColour };
// How the texture u moves: onto a page of a texture twice as wide.
enum class Page { None, Extra, HalfWidth, Free };

// The colour with its alpha raised to show through at a grazing angle f (|normal . view|).
std::uint32_t AlphaByAngle(std::uint32_t colour, float f) {
    const std::uint32_t alpha = colour >> 24;
    const float a = static_cast<float>(alpha);
    // The test also guards the division: at f = 0 it holds for every alpha, so edge-on gives 255.
    // With f = 0.5, alpha 100 becomes 200, while alpha 128 passes 127.5 and is held at 255.
    const std::uint32_t raised = a >= f * 255.0f ? 255u : static_cast<std::uint32_t>(a / f);
    return (colour & 0x00FFFFFFu) | (raised << 24);
}

// Every choice is made at compile time, so each table entry gets a loop without branches on the
// scheme. The packed vectors are ORed with an alpha byte, which relies on PackEffectVector leaving
// the top eight bits clear.
template <Scheme S, Weight W, Page U>
void WriteQuad(S_EFFECT_VERTEX* vertices, const S_EFFECT_DRAW_COMMAND& command,
               const S_EFFECT_PACKED_AXES& axes, float angleFactor) {
    const std::uint32_t colour = command.colour;
    const std::uint32_t alpha = colour & 0xFF000000u;
    const std::uint32_t aux = EffectAuxiliaryAlpha(command) << 24;
    float weight = 0.0f;
    // Free borrows the command's angle as a plain number. The table uses it just for billboards
    // and oriented quads, which take no rotation from it.
    if constexpr (W == Weight::Free) weight = command.angle;
    if constexpr (W == Weight::HalfWidth) weight = command.width * 0.5f;
    // Carries the RGB for schemes that fill both colours with vectors. A float holds every 24-bit
    // integer exactly, so nothing is lost: 0x80FF0000 gives 16711680.0.
    if constexpr (W == Weight::PackedColour) weight = static_cast<float>(colour & 0x00FFFFFFu);
    float page = 0.0f;
    if constexpr (U == Page::Extra) page = static_cast<float>(command.extra);
    // Rounded up to a whole page: a width of 3 gives 1.5 and so page 2.
    if constexpr (U == Page::HalfWidth) page = std::ceil(command.width * 0.5f);
    if constexpr (U == Page::Free) page = std::ceil(command.angle);
    for (int k = 0; k < 4; ++k) {
        S_EFFECT_VERTEX& v = vertices[k];
        if constexpr (W != Weight::None) v.weight = weight;
        if constexpr (S == Scheme::Plain) {
            v.colour0 = colour;
            v.colour1 = aux;
        } else if constexpr (S == Scheme::Back) {
            v.colour0 = colour;
            v.colour1 = axes.back | aux;
        } else if constexpr (S == Scheme::Grey) {
            const std::uint32_t a = aux >> 24;
            v.colour0 = colour;
            // The extra value takes the alpha byte and the auxiliary alpha is repeated in red,
            // green and blue: extra 1 with auxiliary 0x40 gives 0x01404040.
            v.colour1 = (static_cast<std::uint32_t>(command.extra) << 24) | (a << 16) | (a << 8) | a;
        } else if constexpr (S == Scheme::Corners) {
            v.colour0 = colour;
            v.colour1 = axes.corners[k] | aux;
        } else if constexpr (S == Scheme::Tangent) {
            v.colour0 = axes.tangent | alpha;
            v.colour1 = axes.negatedUp | aux;
        } else if constexpr (S == Scheme::FrontBack) {
            v.colour0 = axes.corners[k] | alpha;
            v.colour1 = axes.reflected[k] | aux;
        } else if constexpr (S == Scheme::NormalTangent) {
            v.colour0 = axes.back | alpha;
            v.colour1 = axes.right | aux;
        } else {
            // The one scheme that reads angleFactor. Billboard and Rotated pass 0, which would
            // force alpha to 255, so only Oriented may be instantiated with it.
            v.colour0 = AlphaByAngle(colour, angleFactor);
            v.colour1 = aux;
        }
        // Reads back the u already in the vertex, so a quad must go through here only once. On
        // page 1 the range 0 to 1 becomes 1 to 1.5.
        if constexpr (U != Page::None) v.u = v.u * 0.5f + page;
    }
}

template <Scheme S, Weight W = Weight::None, Page U = Page::None>
void Billboard(const S_EFFECT_VIEW_BASIS& basis, S_EFFECT_VERTEX* vertices,
               const S_EFFECT_DRAW_COMMAND& command) {
    // Every unrotated billboard of a view shares the same axes, so the vectors packed with the
    // basis are reused and nothing is computed per quad.
    WriteQuad<S, W, U>(vertices, command, basis.packed, 0.0f);
}

template <Scheme S, Weight W = Weight::None, Page U = Page::None>
void Rotated(const S_EFFECT_VIEW_BASIS& basis, S_EFFECT_VERTEX* vertices,
             const S_EFFECT_DRAW_COMMAND& command, float sine, float cosine) {
    // Turns the camera's right and up about its back axis. With sine 1 and cosine 0, right becomes
    // the old up and up becomes the old right negated; back is unchanged.
    const S_VECTOR4 right = Sum(cosine, basis.right, sine, basis.up, 0.0f, basis.back);
    const S_VECTOR4 up = Sum(cosine, basis.up, -sine, basis.right, 0.0f, basis.back);
    WriteQuad<S, W, U>(vertices, command, PackAxes(right, up, basis.back, kCornerLean), 0.0f);
}

// Vectors from the matrix: the normal is its z axis turned towards the camera; the corners lean along that
// facing normal when FacingCorners (else along z itself) and the tangent is flipped with it when
// FacingTangent.
template <Scheme S, Weight W, Page U, bool FacingCorners, bool FacingTangent>
void Oriented(const S_EFFECT_VIEW_BASIS& basis, S_EFFECT_VERTEX* vertices,
              const S_EFFECT_DRAW_COMMAND& command, const S_MATRIX44& matrix) {
    // Rows 0 to 2 are the quad's axes and row 3 its position. Normalizing removes the matrix's
    // scale, so the size of a quad does not alter its packed vectors.
    const S_VECTOR4 x = Unit(matrix.m[0]);
    const S_VECTOR4 y = Unit(matrix.m[1]);
    const S_VECTOR4 z = Unit(matrix.m[2]);
    const S_VECTOR4 toCamera{basis.position.x - matrix.m[3][0], basis.position.y - matrix.m[3][1],
                             basis.position.z - matrix.m[3][2], 0.0f};
    // Uses the direction from the quad to the camera position, not the view axis, so quads off to
    // the side are judged correctly under perspective. An exact zero, including a zero z axis,
    // counts as facing.
    const float facing = Dot3(toCamera, z) >= 0.0f ? 1.0f : -1.0f;
    // Flipping x together with the normal is a half turn about y, which keeps the handedness of
    // the frame; flipping the normal alone mirrors it.
    const float tangentSign = FacingTangent ? facing : 1.0f;
    // PackAxes leans along the facing normal, so a lean multiplied by facing cancels the flip:
    // with facing -1, -0.6 times -z is again +0.6 z. The corners then stay on the matrix's own
    // side whichever side is seen.
    S_EFFECT_PACKED_AXES axes =
        PackAxes(Sum(tangentSign, x, 0.0f, y, 0.0f, z), y, Sum(facing, z, 0.0f, x, 0.0f, y),
                 FacingCorners ? kCornerLean : kCornerLean * facing);
    // The absolute cosine between the normal and the camera's back axis: 1 seen head on, 0 edge
    // on. Only the AlphaByAngle scheme uses it.
    WriteQuad<S, W, U>(vertices, command, axes, std::fabs(Dot3(z, basis.back)));
}

// Entries with no writer: the colours are zero where the row writes nothing, never a previous frame's
// bytes. The weight stays the builder's (the position's w), as for every row that writes none.
void NoBillboard(const S_EFFECT_VIEW_BASIS&, S_EFFECT_VERTEX* vertices, const S_EFFECT_DRAW_COMMAND&) {
    for (int k = 0; k < 4; ++k) {
        vertices[k].colour0 = 0;
        vertices[k].colour1 = 0;
    }
}

void NoRotated(const S_EFFECT_VIEW_BASIS& basis, S_EFFECT_VERTEX* vertices,
               const S_EFFECT_DRAW_COMMAND& command, float, float) {
    NoBillboard(basis, vertices, command);
}

void NoOriented(const S_EFFECT_VIEW_BASIS& basis, S_EFFECT_VERTEX* vertices,
                const S_EFFECT_DRAW_COMMAND& command, const S_MATRIX44&) {
    NoBillboard(basis, vertices, command);
}

void NoNormalVertex(const S_EFFECT_VIEW_BASIS&, S_EFFECT_VERTEX* vertex, std::uint32_t, const S_VECTOR4&) {
    vertex->colour0 = 0;
    vertex->colour1 = 0;
}

void NoSingleVertex(const S_EFFECT_VIEW_BASIS&, S_EFFECT_VERTEX* vertex, std::uint32_t,
                    const S_EFFECT_DRAW_COMMAND&) {
    vertex->colour0 = 0;
    vertex->colour1 = 0;
}

// The normal-vertex writers receive a colour and a normal but no command, so they have no
// auxiliary value to place and use this fixed alpha.
constexpr std::uint32_t kAlpha16 = 16u << 24;

void Normal16(const S_EFFECT_VIEW_BASIS&, S_EFFECT_VERTEX* vertex, std::uint32_t colour, const S_VECTOR4&) {
    vertex->colour0 = colour;
    vertex->colour1 = kAlpha16;
}

// Flips the normal when it points away along the camera's back axis. Unlike Oriented it has no
// vertex position passed in, so the view axis stands for the direction to the camera.
void Facing16(const S_EFFECT_VIEW_BASIS& basis, S_EFFECT_VERTEX* vertex, std::uint32_t colour,
              const S_VECTOR4& normal) {
    vertex->colour0 = colour;
    const S_VECTOR4 facing = Dot3(normal, basis.back) < 0.0f ? normal.Negate3() : normal;
    vertex->colour1 = PackEffectVector(facing) | kAlpha16;
}

// Applies the same grazing-angle rule as oriented quads of this row, but with the vertex's own
// normal, which should be unit length for the cosine to hold.
void Alpha16(const S_EFFECT_VIEW_BASIS& basis, S_EFFECT_VERTEX* vertex, std::uint32_t colour,
             const S_VECTOR4& normal) {
    vertex->colour0 = AlphaByAngle(colour, std::fabs(Dot3(normal, basis.back)));
    vertex->colour1 = kAlpha16;
}

void Single(const S_EFFECT_VIEW_BASIS&, S_EFFECT_VERTEX* vertex, std::uint32_t colour,
            const S_EFFECT_DRAW_COMMAND& command) {
    vertex->colour0 = colour;
    vertex->colour1 = EffectAuxiliaryAlpha(command) << 24;
}

// A single vertex has no frame of its own, so it takes the tangent and negated up of the unrotated
// billboard. The colour keeps only its alpha.
void TangentSingle(const S_EFFECT_VIEW_BASIS& basis, S_EFFECT_VERTEX* vertex, std::uint32_t colour,
                   const S_EFFECT_DRAW_COMMAND& command) {
    vertex->colour0 = (colour & 0xFF000000u) | basis.packed.tangent;
    vertex->colour1 = (static_cast<std::uint32_t>(command.auxiliary) << 24) | basis.packed.negatedUp;
}

using S = Scheme;
using W = Weight;
using U = Page;

// Entries stand in the order billboard, rotated, oriented, normal vertex, single vertex.
constexpr S_EFFECT_WRITER_ROW kPlainRow = {&Billboard<S::Plain>, &Rotated<S::Plain>,
                                           &Oriented<S::Plain, W::None, U::None, true, false>, &Normal16,
                                           &Single};
constexpr S_EFFECT_WRITER_ROW kNormalRow = {&Billboard<S::Back>, &Rotated<S::Back>,
                                            &Oriented<S::Back, W::None, U::None, true, false>, &Facing16,
                                            &Single};
// Billboards and rotated quads lie square to the view axis, where the angle factor would be 1 and
// alpha unchanged, so they use the plain scheme.
constexpr S_EFFECT_WRITER_ROW kAngleRow = {&Billboard<S::Plain>, &Rotated<S::Plain>,
                                           &Oriented<S::AlphaByAngle, W::None, U::None, true, false>,
                                           &Alpha16, &Single};
constexpr S_EFFECT_WRITER_ROW kGreyRow = {&Billboard<S::Grey, W::Free>, &NoRotated, &NoOriented,
                                          &NoNormalVertex, &NoSingleVertex};
constexpr S_EFFECT_WRITER_ROW kCornerRow = {&Billboard<S::Corners>, &Rotated<S::Corners>,
                                            &Oriented<S::Corners, W::None, U::None, true, false>, &Facing16,
                                            &Single};
constexpr S_EFFECT_WRITER_ROW kHalfRow = {&Billboard<S::Plain, W::HalfWidth>,
                                          &Rotated<S::Plain, W::HalfWidth>, &NoOriented, &NoNormalVertex,
                                          &NoSingleVertex};
constexpr S_EFFECT_WRITER_ROW kCornerHalfRow = {&Billboard<S::Corners, W::HalfWidth>,
                                                &Rotated<S::Corners, W::HalfWidth>, &NoOriented,
                                                &NoNormalVertex, &NoSingleVertex};
constexpr S_EFFECT_WRITER_ROW kTangentRow = {&Billboard<S::Tangent>, &Rotated<S::Tangent>,
                                             &Oriented<S::Tangent, W::None, U::None, true, false>,
                                             &NoNormalVertex, &TangentSingle};
constexpr S_EFFECT_WRITER_ROW kTangentPageRow = {
    &Billboard<S::Tangent, W::PackedColour, U::Extra>, &Rotated<S::Tangent, W::PackedColour, U::Extra>,
    &Oriented<S::Tangent, W::PackedColour, U::Extra, true, false>, &NoNormalVertex, &NoSingleVertex};
// Only matrix-oriented quads are written; the other entries zero the colours.
constexpr S_EFFECT_WRITER_ROW kFacingFreeRow = {&NoBillboard, &NoRotated,
                                                &Oriented<S::Back, W::Free, U::None, true, false>,
                                                &NoNormalVertex, &NoSingleVertex};
constexpr S_EFFECT_WRITER_ROW kCornerFreeRow = {&NoBillboard, &NoRotated,
                                                &Oriented<S::Corners, W::Free, U::None, true, false>,
                                                &NoNormalVertex, &NoSingleVertex};
// Both template flags are false: colour 0 holds the corners on the matrix's z side and colour 1
// those on the opposite side, and they do not trade places when the camera crosses the plane.
constexpr S_EFFECT_WRITER_ROW kFrontBackRow = {
    &Billboard<S::FrontBack, W::PackedColour>, &Rotated<S::FrontBack, W::PackedColour>,
    &Oriented<S::FrontBack, W::PackedColour, U::None, false, false>, &NoNormalVertex, &NoSingleVertex};
constexpr S_EFFECT_WRITER_ROW kFrontBackPageRow = {&Billboard<S::FrontBack, W::PackedColour, U::HalfWidth>,
                                                   &Rotated<S::FrontBack, W::PackedColour, U::HalfWidth>,
                                                   &NoOriented, &NoNormalVertex, &NoSingleVertex};
constexpr S_EFFECT_WRITER_ROW kFrontBackFreeRow = {
    &NoBillboard, &NoRotated, &Oriented<S::FrontBack, W::PackedColour, U::Free, true, false>, &NoNormalVertex,
    &NoSingleVertex};
// Both flags are true, so the normal in colour 0 and the tangent in colour 1 turn together when
// the quad is seen from behind.
constexpr S_EFFECT_WRITER_ROW kNormalTangentRow = {
    &Billboard<S::NormalTangent, W::PackedColour>, &Rotated<S::NormalTangent, W::PackedColour>,
    &Oriented<S::NormalTangent, W::PackedColour, U::None, true, true>, &NoNormalVertex, &NoSingleVertex};
constexpr S_EFFECT_WRITER_ROW kNormalTangentPageRow = {
    &Billboard<S::NormalTangent, W::PackedColour, U::HalfWidth>,
    &Rotated<S::NormalTangent, W::PackedColour, U::HalfWidth>, &NoOriented, &NoNormalVertex, &NoSingleVertex};
constexpr S_EFFECT_WRITER_ROW kNormalTangentFreeRow = {
    &NoBillboard, &NoRotated, &Oriented<S::NormalTangent, W::PackedColour, U::Free, true, true>,
    &NoNormalVertex, &NoSingleVertex};

}  // namespace

// Position in the table is the row number, so rows cannot be moved freely: EffectAuxiliaryAlpha
// tests for rows 23 to 25 and kEffectRowKinds runs parallel. Too few entries would still compile
// and leave null function pointers at the end.
const S_EFFECT_WRITER_ROW kEffectWriterTable[kEffectWriterRows] = {
    kPlainRow,
    kPlainRow,
    kNormalRow,
    kAngleRow,  // 0 - 3
    kPlainRow,
    kNormalRow,
    kPlainRow,
    kPlainRow,  // 4 - 7
    kPlainRow,
    kGreyRow,
    kGreyRow,
    kGreyRow,  // 8 - 11
    kGreyRow,
    kGreyRow,
    kGreyRow,
    kGreyRow,  // 12 - 15
    kGreyRow,
    kCornerRow,
    kCornerRow,
    kHalfRow,  // 16 - 19
    kCornerHalfRow,
    kCornerHalfRow,
    kHalfRow,
    kTangentRow,  // 20 - 23
    kTangentPageRow,
    kTangentPageRow,
    kFacingFreeRow,
    kFacingFreeRow,  // 24 - 27
    kFacingFreeRow,
    kFacingFreeRow,
    kFacingFreeRow,
    kFacingFreeRow,  // 28 - 31
    kCornerFreeRow,
    kCornerFreeRow,
    kHalfRow,
    kFacingFreeRow,  // 32 - 35
    kFrontBackRow,
    kFrontBackRow,
    kFrontBackPageRow,
    kFrontBackPageRow,  // 36 - 39
    kFrontBackFreeRow,
    kFrontBackFreeRow,
    kNormalTangentRow,
    kNormalTangentRow,  // 40 - 43
    kNormalTangentPageRow,
    kNormalTangentPageRow,
    kNormalTangentFreeRow,
    kNormalTangentFreeRow,  // 44 - 47
};

// Some rows share a kind and differ only in what they write: rows 0 and 3 both give 0, rows 2 and
// 17 both give 4, and rows 27 and 32 both give 27.
const std::uint8_t kEffectRowKinds[kEffectWriterRows] = {
    0,  2,  4,  0,  3,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 4,  5,  17, 19, 20, 21, 22,
    23, 24, 25, 27, 28, 29, 30, 31, 27, 28, 18, 26, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
};

std::uint32_t EffectAuxiliaryAlpha(const S_EFFECT_DRAW_COMMAND& command) {
    std::uint32_t alpha = command.auxiliary;
    // The tangent rows keep seven bits of the value, which leaves the top bit free for the flag:
    // 200 becomes 100, or 228 with the flag set.
    if (command.row >= 23 && command.row <= 25) alpha >>= 1;
    // On the other rows the sum wraps within a byte, which toggles the top bit: 200 becomes 72 and
    // 72 becomes 200.
    if ((command.flags & kEffectCommandAuxiliaryFlag) != 0) alpha = (alpha + 128) & 0xFFu;
    return alpha;
}

void ComputeEffectViewBasis(S_EFFECT_VIEW_BASIS* basis, const S_MATRIX44& view) {
    basis->view = view;
    S_MATRIX44 camera = view;
    // The inverse of the view matrix places the camera in the world: rows 0 to 2 are its axes and
    // row 3 its position.
    InvertAffineMatrix(&camera, &view);
    basis->right = {camera.m[0][0], camera.m[0][1], camera.m[0][2], 0.0f};
    basis->up = {camera.m[1][0], camera.m[1][1], camera.m[1][2], 0.0f};
    basis->back = {camera.m[2][0], camera.m[2][1], camera.m[2][2], 0.0f};
    basis->position = {camera.m[3][0], camera.m[3][1], camera.m[3][2], 1.0f};
    // Must follow the three axes it is built from. Billboard reads only this packed copy, so
    // changing an axis later without repacking would leave billboards on the old view.
    basis->packed = PackAxes(basis->right, basis->up, basis->back, kCornerLean);
}

}  // namespace zuno
