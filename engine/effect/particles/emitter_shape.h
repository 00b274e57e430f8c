// Emitter shapes: inline records of effect data that describe a point set (a volume, a surface, a line or a
// point) under a placement matrix of their own. Emission controllers and emitter instances draw points from
// them; regions test particles against them and fold escaped particles back in. Each kind has a row of
// eleven operations; binding writes the kind's row into the record, and every call goes through that row.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"
#include "math/math_types.h"

namespace zuno {

enum class EEmitterShapeKind : std::uint32_t {
    kSphereSector = 0,
    kBox = 1,
    kCylinderSector = 2,
    kSpherePatch = 3,
    kAnnulusSector = 4,
    kRectangle = 5,
    kCylinderSide = 6,
    kConeSide = 7,
    kArc = 8,
    kSegment = 9,
    kPoint = 10,
    kTexturePoint = 11,
};

struct S_EMITTER_SHAPE;

// One kind's operations, in their stored order.
struct S_EMITTER_SHAPE_ROW {
    int (*getDimension)(const S_EMITTER_SHAPE& shape);
    float (*getMeasure)(const S_EMITTER_SHAPE& shape);
    S_VECTOR4* (*sample)(const S_EMITTER_SHAPE& shape, S_VECTOR4* out);
    void (*sampleMany)(const S_EMITTER_SHAPE& shape, std::uint32_t count, S_VECTOR4* out);
    bool (*contains)(const S_EMITTER_SHAPE& shape, const S_VECTOR4& point);
    void (*prepare)(S_EMITTER_SHAPE& shape);
    int (*getParamCount)(const S_EMITTER_SHAPE& shape);
    int (*getAuthoredParamCount)(const S_EMITTER_SHAPE& shape);
    S_VECTOR4* (*wrap)(const S_EMITTER_SHAPE& shape, S_VECTOR4* out, const S_VECTOR4& point);
    void (*acquireRefs)(S_EMITTER_SHAPE& shape);
    void (*releaseRefs)(S_EMITTER_SHAPE& shape);
};

inline constexpr std::uint32_t kEmitterShapeKindCount = 12;
// The twelve rows, indexed by kind.
const S_EMITTER_SHAPE_ROW& GetEmitterShapeRow(std::uint32_t kind);

// Angles in radians; longitudes from +z toward +x in the x-z plane, polar angles from +y. A point p of shape
// space is placed as (p.x, p.y, p.z, 1) times the placement, all four components kept.
struct S_EMITTER_SHAPE {
    // Writes the kind's row; the kind must be below kEmitterShapeKindCount (the image validator holds it).
    void Bind() { row = kind; }

    int GetDimension() const { return Row().getDimension(*this); }
    float GetMeasure() const { return Row().getMeasure(*this); }
    S_VECTOR4* Sample(S_VECTOR4* out) const { return Row().sample(*this, out); }
    void SampleMany(std::uint32_t count, S_VECTOR4* out) const { Row().sampleMany(*this, count, out); }
    bool Contains(const S_VECTOR4& point) const { return Row().contains(*this, point); }
    void Prepare() { Row().prepare(*this); }
    int GetParamCount() const { return Row().getParamCount(*this); }
    int GetAuthoredParamCount() const { return Row().getAuthoredParamCount(*this); }
    S_VECTOR4* Wrap(S_VECTOR4* out, const S_VECTOR4& point) const { return Row().wrap(*this, out, point); }
    void AcquireRefs() { Row().acquireRefs(*this); }
    void ReleaseRefs() { Row().releaseRefs(*this); }

    // Kind 11's two counted texture references (8 bytes each, at 80 and 88).
    CCountedResource* GetTextureRef(int i) const;
    void SetTextureRef(int i, CCountedResource* texture);

    const S_EMITTER_SHAPE_ROW& Row() const { return GetEmitterShapeRow(row); }

    std::uint32_t unused0;
    std::uint32_t kind;
    std::uint32_t row;
    std::uint32_t unused1;
    S_MATRIX44 placement;
    // Authored parameters first, derived ones after them; kind 11 keeps its references here.
    float params[11];
};
static_assert(sizeof(S_EMITTER_SHAPE) == 124);

}  // namespace zuno
