// The four-component vector and frame-row helpers that the ponytail's node solvers and its object share.
#pragma once

#include "engine/scene/ponytail_node.h"

namespace zuno::ponytail {

inline S_VECTOR4 Row(const S_MATRIX44& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
}
inline void SetRow(S_MATRIX44* m, int r, const S_VECTOR4& v) {
    m->m[r][0] = v.x;
    m->m[r][1] = v.y;
    m->m[r][2] = v.z;
    m->m[r][3] = v.w;
}
inline S_VECTOR4 Add4(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline S_VECTOR4 Sub4(const S_VECTOR4& a, const S_VECTOR4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline S_VECTOR4 Scale4(const S_VECTOR4& a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
// The segment's axis (first row) and start point (fourth row).
inline S_VECTOR4 Axis(const S_PONYTAIL_NODE& node) {
    return Row(node.frame, 0);
}
inline S_VECTOR4 Start(const S_PONYTAIL_NODE& node) {
    return Row(node.frame, 3);
}

}  // namespace zuno::ponytail
