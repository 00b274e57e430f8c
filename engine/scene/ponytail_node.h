// The segments of a ponytail chain and the chain's solvers: each segment is a rigid frame driving one bone,
// joined to its parent by an elastic joint that bends and twists. Segment lengths and the stretching part of
// the end velocities are corrected with one tridiagonal solve over the chain per sub-step. All data is in the
// ponytail's base frame; work records, rows, directions and contacts come from the caller's arena frames and
// nothing here allocates.
#pragma once

#include <cstdint>

#include "math/math_types.h"

namespace zuno {

class CModelData;
struct S_CLOTH_COLLISION_SHAPE;
struct S_CLOTH_CONTACT;
struct S_PONYTAIL_RECORD;
struct S_TRIDIAGONAL_ROW;

// One segment: it starts at the fourth row of its frame and runs along the first row (unit) for its current
// length; its end is the next segment's start. The joint at its start (to the base for node 0) keeps its
// constants here.
struct S_PONYTAIL_NODE {
    S_MATRIX44 frame;
    S_MATRIX44 inverseFrame;  // rigid inverse of frame; every turn of the frame recomputes it
    S_VECTOR4 endVelocity;
    float restLength;
    float halfAxisA;  // semi-axes of the segment's elliptic section
    float halfAxisB;
    float currentLength;
    S_VECTOR4 jointStiffness;  // twist, bend about y, bend about z, 1
    S_VECTOR4 jointDamping;
    float dampingFactors[3];  // the divisors (1 + factor * H) of the joint damping terms
    float twistRateFactor;    // implicit damping of the twist rate
    float twistRate;
    float inverseMass;           // 1 / section area
    float inverseTwistInertia;   // 1 / polar moment of the section
    std::int32_t boneId;
};

// Per node and sub-step: the force on the node's end point and the twist torque.
struct S_PONYTAIL_WORK {
    S_VECTOR4 force;
    float twistTorque;
};

// The bind matrix (scale, rotation, translation) of a bone of the first bone set's skeleton; false when that
// skeleton lacks the bone.
bool PonytailBindMatrix(const CModelData* modelData, std::int32_t bone, S_MATRIX44* out);
// True when the record has nodes and every node's bone lies in the first bone set's skeleton.
bool ValidPonytailNodes(const S_PONYTAIL_RECORD& record, const CModelData* modelData);
// Fills the record's W2 nodes from its descriptors and the first bone set's bind pose. False, with nothing
// written, when the record has no nodes or a descriptor names a bone the first skeleton lacks.
bool BuildPonytailNodes(S_PONYTAIL_NODE* nodes, const S_PONYTAIL_RECORD& record, float dragFactor,
                        const CModelData* modelData);

// The spring and damper of node's joint for the relative turn r, the relative end velocity v and the twist
// input s; the bend torque goes to out (w 0) and the twist torque is returned.
float PonytailJointTorque(const S_PONYTAIL_NODE& node, S_VECTOR4* out, const S_MATRIX44& r, const S_VECTOR4& v,
                          float s, float h);
// Adds the torques of the root joint and every inner joint to the work records, as force pairs on the
// segments' ends; segmentRest (n - 1 matrices) may be null.
void PonytailJointTorques(std::uint32_t n, S_PONYTAIL_WORK* work, const S_PONYTAIL_NODE* nodes,
                          const S_MATRIX44& rootRestInverse, const S_MATRIX44* segmentRest, float h);

// Corrects the end velocities so that the coming advance keeps every segment at its rest length; a pinned
// end keeps its velocity.
void PonytailProjectLengths(std::uint32_t n, S_PONYTAIL_NODE* nodes, S_TRIDIAGONAL_ROW* rows, bool pinned,
                            S_VECTOR4* directions, float h);
// Follow-the-leader end velocities that bring an overstretched free chain back to its rest lengths.
void PonytailRestoreLengths(std::uint32_t n, S_PONYTAIL_NODE* nodes, const S_VECTOR4& endPoint, float h);
// Removes every relative end velocity along the segments; a pinned end keeps its velocity.
void PonytailProjectVelocities(std::uint32_t n, S_PONYTAIL_NODE* nodes, S_TRIDIAGONAL_ROW* rows, bool pinned);

// Pushes the chain's points out of the shapes, moving positions, and re-aims the last node at its rest end.
void PonytailCollideDiscrete(std::uint32_t n, S_PONYTAIL_NODE* nodes, std::uint32_t shapeCount,
                             S_CLOTH_COLLISION_SHAPE* shapes, bool pinned);
// Sweeps the chain's points over one sub-step; at contacts the point moves back by the contact's
// displacement and takes it as its velocity, so that the advance lands it on the surface.
void PonytailCollideContinuous(std::uint32_t n, S_PONYTAIL_NODE* nodes, std::uint32_t shapeCount,
                               S_CLOTH_CONTACT* contacts, S_CLOTH_COLLISION_SHAPE* shapes, float h, float friction,
                               S_VECTOR4* endPoint, bool pinned);

// Turns the segment by the shortest arc so that it points at q and sets its current length to the distance;
// the inverse frame is left to the caller.
void AimPonytailNode(S_PONYTAIL_NODE* node, const S_VECTOR4& q);

}  // namespace zuno
