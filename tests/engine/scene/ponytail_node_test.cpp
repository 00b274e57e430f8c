// Ponytail segments built from a record and the bind pose, the joint torques, the chain's length and
// velocity projections against a dense solve, the length restoration and the collision passes.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "math/matrix_math.h"
#include "engine/scene/cloth_chain.h"
#include "engine/scene/cloth_collision.h"
#include "engine/scene/cloth_math.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_format.h"
#include "engine/scene/ponytail_node.h"
#include "tests/engine/scene/cloth_fixture.h"

namespace {

using zuno::S_MATRIX44;
using zuno::S_PONYTAIL_NODE;
using zuno::S_PONYTAIL_RECORD;
using zuno::S_PONYTAIL_WORK;
using zuno::S_TRIDIAGONAL_ROW;
using zuno::S_VECTOR4;

// Translation sits in the last row, m[3][0..2]. In the tests below row 0 of a node's frame is the
// segment's axis, so a segment ends at row 3 plus its length times row 0.
constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The four values copied into one node's descriptor bytes. The bone id is signed, but its top bit
// works as a flag: the refusal test sets it to name a linked bone.
struct Descriptor {
    std::int32_t bone;
    float rest;
    float a;
    float b;
};

// A record over its own descriptor bytes.
struct RecordFixture {
    alignas(16) std::vector<std::uint8_t> bytes;
    // Its arrays[0] points into the buffer of bytes, so the fixture has to outlive each use of the
    // record, and a copied fixture's record would still point at the source's buffer.
    S_PONYTAIL_RECORD record = {};

    explicit RecordFixture(const std::vector<Descriptor>& nodes) {
        namespace mf = zuno::model_format;
        // Zero fill leaves the descriptor bytes that the loop does not write at a known value.
        bytes.assign(nodes.size() * mf::kPonytailNodeBytes, 0);
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            std::uint8_t* e = bytes.data() + k * mf::kPonytailNodeBytes;
            std::memcpy(e + mf::kPonytailNodeBone, &nodes[k].bone, 4);
            std::memcpy(e + mf::kPonytailNodeRestLength, &nodes[k].rest, 4);
            std::memcpy(e + mf::kPonytailNodeHalfAxisA, &nodes[k].a, 4);
            std::memcpy(e + mf::kPonytailNodeHalfAxisB, &nodes[k].b, 4);
        }
        // Word 2 is the node count. Words 7 to 9 hold the bits of the floats 2, 3 and 5, which the
        // build test finds again as the factors of jointStiffness x, y and z; three different
        // values expose a swapped pair.
        record.header[2] = static_cast<std::uint32_t>(nodes.size());
        record.header[7] = std::bit_cast<std::uint32_t>(2.0f);
        record.header[8] = std::bit_cast<std::uint32_t>(3.0f);
        record.header[9] = std::bit_cast<std::uint32_t>(5.0f);
        record.arrays[0] = nodes.empty() ? nullptr : bytes.data();
    }
};

class PonytailNodeTest : public CClothTest {};

// Builds two nodes and recomputes their section, mass, stiffness and damping values by hand from
// the raised half axes, not from those in the record, so a floor applied too late would show in
// the later checks.
TEST_F(PonytailNodeTest, BuildRaisesThinSectionsAndComposesTheBindPose) {
    zuno::CModelData* model = Load(content::WriteSampleModel());
    ASSERT_NE(model, nullptr);
    // Half axis A averages (0.2 + 3.0) / 2 = 1.6, and half of that, 0.8, replaces node 0's 0.2.
    // Half axis B averages 0.65; its half, 0.325, lies under the least floor of 0.5, so 0.5
    // replaces node 1's 0.3.
    const RecordFixture fixture({{1, 10.0f, 0.2f, 1.0f}, {2, 12.0f, 3.0f, 0.3f}});
    S_PONYTAIL_NODE nodes[2];
    ASSERT_TRUE(zuno::BuildPonytailNodes(nodes, fixture.record, 4.0f, model));

    // The means 1.6 and 0.65 give floors 0.8 and 0.5.
    EXPECT_FLOAT_EQ(nodes[0].halfAxisA, 0.8f);
    EXPECT_FLOAT_EQ(nodes[1].halfAxisA, 3.0f);
    EXPECT_FLOAT_EQ(nodes[0].halfAxisB, 1.0f);
    EXPECT_FLOAT_EQ(nodes[1].halfAxisB, 0.5f);
    EXPECT_EQ(nodes[1].boneId, 2);
    EXPECT_EQ(nodes[1].currentLength, 12.0f);
    // Bone 1 sits 50 up in its parent, bone 2 40 further: node 1 starts at the product of the two.
    EXPECT_FLOAT_EQ(nodes[0].frame.m[3][1], 50.0f);
    EXPECT_FLOAT_EQ(nodes[1].frame.m[3][1], 90.0f);
    EXPECT_FLOAT_EQ(nodes[1].inverseFrame.m[3][1], -90.0f);

    const float pi = 3.1415927f;
    // The section is an ellipse of area pi * a * b, and the mass equals that area: the segment's
    // length of 10 does not enter it.
    const float area0 = pi * 0.8f * 1.0f;
    const float area1 = pi * 3.0f * 0.5f;
    EXPECT_FLOAT_EQ(nodes[0].inverseMass, 1.0f / area0);
    // Polar second moment of an ellipse, (a * a + b * b) * area / 4; its reciprocal is the inverse
    // twist inertia.
    const float polar0 = (0.8f * 0.8f + 1.0f) * area0 / 4.0f;
    const float polar1 = (9.0f + 0.25f) * area1 / 4.0f;
    EXPECT_NEAR(nodes[0].inverseTwistInertia, 1.0f / polar0, 1e-6f);
    // The root joint takes its segment's own section, node 1's joint the harmonic means.
    EXPECT_NEAR(nodes[0].jointStiffness.y, 3.0f * area0 * 98.0f, 1e-2f);
    // The harmonic mean leans towards the thinner section: areas of about 2.51 and 4.71 give about
    // 3.28, where the plain mean would be 3.61.
    const float jointArea = 2.0f / (1.0f / area0 + 1.0f / area1);
    const float jointPolar = 2.0f / (1.0f / polar0 + 1.0f / polar1);
    EXPECT_NEAR(nodes[1].jointStiffness.x, 2.0f * jointPolar * 98.0f, 1e-2f);
    EXPECT_NEAR(nodes[1].jointStiffness.z, 5.0f * jointArea * 98.0f, 1e-2f);
    // Damping scales from the root joint's stiffness, not node 1's own.
    EXPECT_NEAR(nodes[1].jointDamping.y, std::sqrt(4.0f * jointArea * nodes[0].jointStiffness.y), 1e-3f);
    // The factor is twice the larger damping times inverse mass of the two nodes that meet at the
    // joint, so the lighter or more strongly damped side decides.
    EXPECT_NEAR(nodes[1].dampingFactors[1],
                2.0f * std::max(nodes[1].jointDamping.y * nodes[1].inverseMass,
                                nodes[0].jointDamping.y * nodes[0].inverseMass),
                1e-4f);
    EXPECT_NEAR(nodes[1].twistRateFactor, 4.0f * 4.0f / (pi * 3.0f * 0.5f), 1e-4f);
    model->Release();
}

// Both two-node cases start with a valid descriptor and fail on the second one. A build that wrote
// nodes while still checking them would therefore leave node 0 changed.
TEST_F(PonytailNodeTest, BuildRefusesRecordsOutsideTheSkeleton) {
    zuno::CModelData* model = Load(content::WriteSampleModel());
    ASSERT_NE(model, nullptr);
    const std::vector<std::vector<Descriptor>> refused = {
        {},                                              // no nodes
        {{1, 10, 1, 1}, {3, 10, 1, 1}},                  // beyond the id map
        {{1, 10, 1, 1}, {static_cast<std::int32_t>(0x80000001u), 10, 1, 1}},  // a linked bone
    };
    for (const auto& descriptors : refused) {
        const RecordFixture fixture(descriptors);
        S_PONYTAIL_NODE nodes[2];
        // A known pattern instead of zeros: boneId must still read 0xA5A5A5A5 afterwards, which no
        // descriptor here could produce.
        std::memset(nodes, 0xA5, sizeof(nodes));
        EXPECT_FALSE(zuno::BuildPonytailNodes(nodes, fixture.record, 1.0f, model));
        EXPECT_EQ(nodes[0].boneId, static_cast<std::int32_t>(0xA5A5A5A5u)) << "nothing written";
    }
    model->Release();
}

// A chain along x: node k starts at k * length, identity rotations.
std::vector<S_PONYTAIL_NODE> StraightChain(std::uint32_t n, float length) {
    std::vector<S_PONYTAIL_NODE> nodes(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        S_PONYTAIL_NODE& node = nodes[k];
        std::memset(&node, 0, sizeof(node));
        node.frame = kIdentity;
        node.frame.m[3][0] = static_cast<float>(k) * length;
        // The inverse has to follow the translation set just above; a stale one would no longer
        // undo the frame.
        InvertRigidMatrix(&node.inverseFrame, &node.frame);
        node.restLength = length;
        node.currentLength = length;
        node.inverseMass = 1.0f;
        node.inverseTwistInertia = 1.0f;
        // Bending about y and z is a hundred times stiffer than twisting about x. The joint test
        // takes its factor of 100 from here.
        node.jointStiffness = {1.0f, 100.0f, 100.0f, 1.0f};
        node.jointDamping = {1.0f, 1.0f, 1.0f, 1.0f};
    }
    return nodes;
}

// A bend of one joint must come out as forces on three successive segment ends that cancel. With
// the ends at x = 10, 20 and 30, the forces -tau, 2 tau and -tau sum to zero, and so do their
// moments: -10 + 40 - 30 = 0. The chain as a whole is neither pushed nor turned.
TEST(PonytailJointTest, StraightChainBendIsAThreePointForce) {
    std::vector<S_PONYTAIL_NODE> nodes = StraightChain(3, 10.0f);
    // The rest shape bends the joint between nodes 1 and 2 by 0.1 about z.
    S_MATRIX44 rest[2] = {kIdentity, kIdentity};
    // rest[1] belongs to the joint between nodes 1 and 2, so two entries serve three nodes. The
    // frames stay straight, which makes the whole 0.1 a deviation from the rest shape.
    MatrixPostRotateZ(&rest[1], &kIdentity, 0.1f);
    S_PONYTAIL_WORK work[3] = {};
    zuno::PonytailJointTorques(3, work, nodes.data(), kIdentity, rest, 1.0f / 60.0f);

    S_VECTOR4 rho;
    // The expected torque is derived from the rest matrix itself, so the test does not depend on
    // which way the rotation helper counts as positive.
    zuno::RotationVectorFromMatrix(&rho, &rest[1]);
    const float tau = 100.0f * rho.z;
    // Without a torque clearly away from zero, the force checks below would also pass for a
    // function that does nothing. Here its size is about 100 * 0.1 = 10.
    ASSERT_GT(std::fabs(tau), 1.0f);
    // tau about z crossed with the x axis is tau along y.
    EXPECT_NEAR(work[2].force.y, -tau, 1e-4f);
    EXPECT_NEAR(work[1].force.y, 2.0f * tau, 1e-4f);
    EXPECT_NEAR(work[0].force.y, -tau, 1e-4f);
    for (const S_PONYTAIL_WORK& w : work) {
        EXPECT_NEAR(w.force.x, 0.0f, 1e-5f);
        EXPECT_NEAR(w.force.z, 0.0f, 1e-5f);
        EXPECT_NEAR(w.twistTorque, 0.0f, 1e-5f);
    }
}

// Dense reference: the mass-weighted least correction dv = M^-1 J^T lambda with J M^-1 J^T lambda = target,
// over the rows c_k = n_k . (v_k - v_k-1); a pinned end is no unknown.
std::vector<S_VECTOR4> DenseCorrection(const std::vector<S_PONYTAIL_NODE>& nodes, const std::vector<S_VECTOR4>& n,
                                       const std::vector<double>& target, bool pinned) {
    // There is one row per segment and three unknowns per free node. Pinning drops the last node's
    // unknowns but keeps its row, so a pinned chain needs at least two nodes; with one, the system
    // matrix would be all zeros and the elimination would divide by zero.
    const std::size_t count = nodes.size();
    const std::size_t free = pinned ? count - 1 : count;
    // J as count x (3 free) and the system matrix.
    std::vector<std::vector<double>> j(count, std::vector<double>(3 * free, 0.0));
    // Row k gets +n_k at node k and -n_k at node k-1. Row 0 has no earlier node because the
    // chain's start does not move, and the last row of a pinned chain keeps just its -n part.
    for (std::size_t k = 0; k < count; ++k) {
        const double d[3] = {n[k].x, n[k].y, n[k].z};
        for (int c = 0; c < 3; ++c) {
            if (k < free) j[k][3 * k + c] += d[c];
            if (k >= 1) j[k][3 * (k - 1) + c] -= d[c];
        }
    }
    // The extra column holds the right-hand side, so the elimination below carries it along.
    // Doubles keep the reference well ahead of the float solver it is compared with.
    std::vector<std::vector<double>> a(count, std::vector<double>(count + 1, 0.0));
    for (std::size_t r = 0; r < count; ++r) {
        for (std::size_t c = 0; c < count; ++c)
            for (std::size_t q = 0; q < 3 * free; ++q) a[r][c] += j[r][q] * nodes[q / 3].inverseMass * j[c][q];
        a[r][count] = target[r];
    }
    // Gauss-Jordan elimination with row pivoting. Clearing column p in the rows above as well as
    // below leaves a diagonal matrix, so each lambda is its right-hand side divided by its
    // diagonal, with no back substitution.
    for (std::size_t p = 0; p < count; ++p) {
        std::size_t best = p;
        for (std::size_t r = p + 1; r < count; ++r)
            if (std::fabs(a[r][p]) > std::fabs(a[best][p])) best = r;
        std::swap(a[p], a[best]);
        for (std::size_t r = 0; r < count; ++r) {
            if (r == p) continue;
            const double f = a[r][p] / a[p][p];
            // Starting at column p is enough, as earlier steps have already cleared row p to the
            // left of it.
            for (std::size_t c = p; c <= count; ++c) a[r][c] -= f * a[p][c];
        }
    }
    // The zeros also serve the pinned end: the loop below covers free nodes, so its correction
    // stays zero.
    std::vector<S_VECTOR4> dv(count, S_VECTOR4{0, 0, 0, 0});
    // Unknown q is component q % 3 of node q / 3, so q = 7 means node 2's y. Weighting by the
    // inverse mass makes light nodes take more of the correction.
    for (std::size_t q = 0; q < 3 * free; ++q) {
        double s = 0.0;
        for (std::size_t r = 0; r < count; ++r) s += j[r][q] * (a[r][count] / a[r][r]);
        (&dv[q / 3].x)[q % 3] = static_cast<float>(nodes[q / 3].inverseMass * s);
    }
    return dv;
}

// Draws from a cube and keeps points inside the unit ball, so no direction is favoured towards the
// cube's corners. Rejecting lengths up to 0.2 keeps the division away from tiny numbers.
S_VECTOR4 RandomUnit(std::mt19937& random) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (;;) {
        const S_VECTOR4 v = {u(random), u(random), u(random), 0.0f};
        const float l = std::sqrt(zuno::Dot3(v, v));
        if (l > 0.2f && l < 1.0f) return {v.x / l, v.y / l, v.z / l, 0.0f};
    }
}

// Runs the length projection and then the velocity projection on the same nodes. Both work in
// place on endVelocity, so a copy is taken ahead of each one and the dense reference is computed
// from that copy.
TEST(PonytailProjectionTest, ProjectionsMatchADenseSolveOnRandomChains) {
    std::mt19937 random(80);
    std::uniform_real_distribution<float> length(2.0f, 10.0f);
    std::uniform_real_distribution<float> mass(0.1f, 2.0f);
    std::uniform_real_distribution<float> speed(-20.0f, 20.0f);
    const float h = 1.0f / 60.0f;
    for (int trial = 0; trial < 40; ++trial) {
        // Chains run from 2 to 16 nodes. Trials t and t + 15 share a length but differ in parity,
        // so each length is tested both free and pinned within the first 30 trials.
        const std::uint32_t n = 2 + static_cast<std::uint32_t>(trial % 15);
        const bool pinned = (trial & 1) != 0;
        std::vector<S_PONYTAIL_NODE> nodes = StraightChain(n, 1.0f);
        for (S_PONYTAIL_NODE& node : nodes) {
            const S_VECTOR4 axis = RandomUnit(random);
            // Only the axis row is replaced, so these frames are no longer rigid. The expected
            // values need just the axis, the lengths, the inverse masses and the velocities.
            node.frame.m[0][0] = axis.x;
            node.frame.m[0][1] = axis.y;
            node.frame.m[0][2] = axis.z;
            node.currentLength = length(random);
            node.restLength = length(random);
            node.inverseMass = mass(random);
            node.endVelocity = {speed(random), speed(random), speed(random), 0.0f};
        }
        const std::vector<S_PONYTAIL_NODE> before = nodes;
        std::vector<S_TRIDIAGONAL_ROW> rows(n);
        std::vector<S_VECTOR4> directions(n);

        // Lengths: each segment's predicted vector comes back to its rest length.
        std::vector<S_VECTOR4> dirs(n);
        std::vector<double> target(n);
        // The constraint direction is that of the predicted segment after one step, not the
        // current axis. Segment 0 starts at a fixed point, hence the zero previous velocity.
        for (std::uint32_t k = 0; k < n; ++k) {
            const S_VECTOR4 prev = k == 0 ? S_VECTOR4{0, 0, 0, 0} : before[k - 1].endVelocity;
            const S_VECTOR4& v = before[k].endVelocity;
            const S_VECTOR4 d = {before[k].frame.m[0][0] * before[k].currentLength + h * (v.x - prev.x),
                                 before[k].frame.m[0][1] * before[k].currentLength + h * (v.y - prev.y),
                                 before[k].frame.m[0][2] * before[k].currentLength + h * (v.z - prev.z), 0.0f};
            const float l = std::sqrt(zuno::Dot3(d, d));
            dirs[k] = {d.x / l, d.y / l, d.z / l, 0.0f};
            // The rate that closes the whole gap in one step: a predicted length of 12 against a
            // rest length of 10 at h = 1/60 asks for -120.
            target[k] = -(l - before[k].restLength) / h;
        }
        zuno::PonytailProjectLengths(n, nodes.data(), rows.data(), pinned, directions.data(), h);
        std::vector<S_VECTOR4> expected = DenseCorrection(before, dirs, target, pinned);
        for (std::uint32_t k = 0; k < n; ++k) {
            // The tolerance grows with the correction, since the corrections can be large, and
            // never falls below 0.001.
            const float scale = 1e-3f * (1.0f + std::fabs(expected[k].x) + std::fabs(expected[k].y));
            EXPECT_NEAR(nodes[k].endVelocity.x - before[k].endVelocity.x, expected[k].x, scale) << n << " " << k;
            EXPECT_NEAR(nodes[k].endVelocity.y - before[k].endVelocity.y, expected[k].y, scale) << n << " " << k;
            EXPECT_NEAR(nodes[k].endVelocity.z - before[k].endVelocity.z, expected[k].z, scale) << n << " " << k;
        }
        // A byte comparison of all four floats: the pinned end's velocity must not even be
        // rewritten with a changed w or the other sign of zero.
        if (pinned) {
            EXPECT_EQ(std::memcmp(&nodes[n - 1].endVelocity, &before[n - 1].endVelocity, 16), 0);
        }

        // Velocities: no relative end velocity is left along any segment (a pinned end counted at rest).
        const std::vector<S_PONYTAIL_NODE> projected = nodes;
        for (std::uint32_t k = 0; k < n; ++k) {
            dirs[k] = {projected[k].frame.m[0][0], projected[k].frame.m[0][1], projected[k].frame.m[0][2], 0.0f};
            // This differs from the length pass, which used the pinned end's stored velocity in
            // its prediction. Here the end counts as still, although the stored value has to
            // remain as it was.
            const bool held = pinned && k == n - 1;
            const S_VECTOR4 v = held ? S_VECTOR4{0, 0, 0, 0} : projected[k].endVelocity;
            const S_VECTOR4 prev = k == 0 ? S_VECTOR4{0, 0, 0, 0} : projected[k - 1].endVelocity;
            target[k] = -zuno::Dot3(dirs[k], {v.x - prev.x, v.y - prev.y, v.z - prev.z, 0.0f});
        }
        zuno::PonytailProjectVelocities(n, nodes.data(), rows.data(), pinned);
        expected = DenseCorrection(projected, dirs, target, pinned);
        for (std::uint32_t k = 0; k < n; ++k) {
            const float scale = 1e-3f * (1.0f + std::fabs(expected[k].x) + std::fabs(expected[k].y));
            EXPECT_NEAR(nodes[k].endVelocity.x - projected[k].endVelocity.x, expected[k].x, scale) << n << " " << k;
            EXPECT_NEAR(nodes[k].endVelocity.z - projected[k].endVelocity.z, expected[k].z, scale) << n << " " << k;
        }
        if (pinned) {
            EXPECT_EQ(std::memcmp(&nodes[n - 1].endVelocity, &before[n - 1].endVelocity, 16), 0);
        }
    }
}

// A chain of one node has its own rule. The velocity projection removes motion towards the start
// and keeps motion away from it, whereas in the longer chains above either sign is removed. A
// pinned single node is changed by neither projection.
TEST(PonytailProjectionTest, SingleNodeProjections) {
    struct Case {
        bool pinned;
        float along;  // end velocity along the axis
        float expectedAlong;
    };
    const Case cases[] = {{false, 5.0f, 5.0f}, {false, -5.0f, 0.0f}, {true, -5.0f, -5.0f}};
    for (const Case& c : cases) {
        std::vector<S_PONYTAIL_NODE> nodes = StraightChain(1, 10.0f);
        // The 3 across the axis must survive the velocity projection in all three cases.
        nodes[0].endVelocity = {c.along, 3.0f, 0.0f, 0.0f};
        S_TRIDIAGONAL_ROW row;
        zuno::PonytailProjectVelocities(1, nodes.data(), &row, c.pinned);
        EXPECT_EQ(nodes[0].endVelocity.x, c.expectedAlong);
        EXPECT_EQ(nodes[0].endVelocity.y, 3.0f);
        // Lengths: a pinned node is left alone; a free one is brought to its rest length.
        nodes[0].restLength = 8.0f;
        // Copied after the velocity projection, so it is the state the length projection starts
        // from.
        const S_VECTOR4 v = nodes[0].endVelocity;
        S_VECTOR4 direction;
        zuno::PonytailProjectLengths(1, nodes.data(), &row, c.pinned, &direction, 0.5f);
        const S_VECTOR4& w = nodes[0].endVelocity;
        if (c.pinned) {
            EXPECT_EQ(std::memcmp(&w, &v, sizeof(v)), 0);
        } else {
            // The start is at the origin, so this is the end after a step of 0.5. In the first
            // case the length projection has to bring (12.5, 1.5), about 12.59 long, back to 8.
            const float x = 10.0f + 0.5f * w.x;
            const float y = 0.5f * w.y;
            EXPECT_NEAR(std::sqrt(x * x + y * y), 8.0f, 1e-4f);
        }
    }
}

// The segments start out 14, 10 and 20 long: (0,0) to (14,0), to (20,8), to (40,8). The
// corrections go into the end velocities, so the rest lengths are looked for in the points
// advanced by h.
TEST(PonytailRestoreTest, OverstretchedFreeChainComesBackToRestLengths) {
    std::vector<S_PONYTAIL_NODE> nodes = StraightChain(3, 10.0f);
    // Node 0 stretched to 14 and bent; node 2's end far out.
    nodes[0].currentLength = 14.0f;
    nodes[1].frame.m[3][0] = 14.0f;
    nodes[2].frame.m[3][0] = 20.0f;
    nodes[2].frame.m[3][1] = 8.0f;
    const S_VECTOR4 end = {40.0f, 8.0f, 0.0f, 1.0f};
    const float h = 0.25f;
    zuno::PonytailRestoreLengths(3, nodes.data(), end, h);
    // Node k's end is node k+1's start, so endVelocity k moves point k+1. Point 0 is the fixed
    // root.
    const S_VECTOR4 points[4] = {{0, 0, 0, 1},
                                 {14.0f + h * nodes[0].endVelocity.x, h * nodes[0].endVelocity.y, 0, 1},
                                 {20.0f + h * nodes[1].endVelocity.x, 8.0f + h * nodes[1].endVelocity.y, 0, 1},
                                 {40.0f + h * nodes[2].endVelocity.x, 8.0f + h * nodes[2].endVelocity.y, 0, 1}};
    for (int k = 0; k < 3; ++k) {
        const S_VECTOR4 d = {points[k + 1].x - points[k].x, points[k + 1].y - points[k].y, 0, 0};
        EXPECT_NEAR(std::sqrt(zuno::Dot3(d, d)), 10.0f, 1e-4f) << k;
    }
    // A step of no length stops every end.
    zuno::PonytailRestoreLengths(3, nodes.data(), end, 0.0f);
    // With h = 0 no finite velocity could move a point, so zeros are expected here instead of an
    // infinite quotient.
    for (const S_PONYTAIL_NODE& node : nodes) {
        EXPECT_EQ(zuno::Dot3(node.endVelocity, node.endVelocity), 0.0f);
    }
}

TEST(PonytailCollisionTest, DiscretePassReaimsTheLastNodeEvenForAShapeOfNoType) {
    std::vector<S_PONYTAIL_NODE> nodes = StraightChain(2, 10.0f);
    // The last node turned a little off its end, shorter than its rest length.
    nodes[1].currentLength = 6.0f;
    MatrixPostRotateZ(&nodes[1].frame, &nodes[1].frame, 0.3f);
    // The end at rest length 10, not at the shortened 6. It is read after the turn, so the
    // expected point holds however the turn affected the node's start.
    const float ex = nodes[1].frame.m[3][0] + 10.0f * nodes[1].frame.m[0][0];
    const float ey = nodes[1].frame.m[3][1] + 10.0f * nodes[1].frame.m[0][1];
    zuno::S_CLOTH_COLLISION_SHAPE shape = {};
    shape.type = zuno::kClothShapeNone;
    // A positive activity is enough for the re-aiming although the shape's type offers nothing to
    // hit; the -1 further down switches the pass off, and the length then stays at 6.
    shape.activity = 1.0f;
    shape.poses[0].placement = kIdentity;
    shape.poses[0].inverse = kIdentity;
    shape.poses[1] = shape.poses[0];
    zuno::PonytailCollideDiscrete(2, nodes.data(), 1, &shape, false);
    EXPECT_NEAR(nodes[1].currentLength, 10.0f, 1e-4f);
    EXPECT_NEAR(nodes[1].frame.m[3][0] + 10.0f * nodes[1].frame.m[0][0], ex, 1e-4f);
    EXPECT_NEAR(nodes[1].frame.m[3][1] + 10.0f * nodes[1].frame.m[0][1], ey, 1e-4f);
    // A disabled shape does nothing at all.
    nodes[1].currentLength = 6.0f;
    shape.activity = -1.0f;
    zuno::PonytailCollideDiscrete(2, nodes.data(), 1, &shape, false);
    EXPECT_EQ(nodes[1].currentLength, 6.0f);
}

TEST(PonytailCollisionTest, ContinuousContactPutsTheAdvancedEndOnTheSurface) {
    std::vector<S_PONYTAIL_NODE> nodes = StraightChain(2, 10.0f);
    // In a step of 1/60 this carries the point from (10, 0, 0) by 5 down, right to the sphere's
    // centre. The surface lies on the way, at y = -2.
    nodes[0].endVelocity = {0.0f, -300.0f, 0.0f, 0.0f};
    // A still sphere of radius 3 centred where node 1's start would arrive.
    S_MATRIX44 placement = kIdentity;
    // The radius comes from the scale of the placement: a unit sphere scaled by 3.
    placement.m[0][0] = placement.m[1][1] = placement.m[2][2] = 3.0f;
    placement.m[3][0] = 10.0f;
    placement.m[3][1] = -5.0f;
    zuno::S_CLOTH_COLLIDER collider = {nullptr, nullptr, 1, placement};
    zuno::S_CLOTH_COLLISION_SHAPE shape;
    zuno::BuildCollisionShape(&collider, 1.0f, 1.0f, 1, &kIdentity, &placement, &shape, zuno::kClothShapeSphere);
    zuno::S_CLOTH_CONTACT contacts[2];
    S_VECTOR4 end = {20.0f, 0.0f, 0.0f, 1.0f};
    const float h = 1.0f / 60.0f;
    zuno::PonytailCollideContinuous(2, nodes.data(), 1, contacts, &shape, h, 0.0f, &end, true);
    // A nonzero w marks a contact. Without one, corrected holds nothing to compare with, so the
    // test stops here.
    ASSERT_NE(contacts[0].corrected.w, 0.0f);
    // Contact 0 belongs to node 0's end, which is node 1's start. The response is in the velocity,
    // so the point has to be advanced by h before it is compared with the surface.
    const float x = nodes[1].frame.m[3][0] + h * nodes[0].endVelocity.x;
    const float y = nodes[1].frame.m[3][1] + h * nodes[0].endVelocity.y;
    const float z = nodes[1].frame.m[3][2] + h * nodes[0].endVelocity.z;
    EXPECT_NEAR(x, contacts[0].corrected.x, 1e-4f);
    EXPECT_NEAR(y, contacts[0].corrected.y, 1e-4f);
    EXPECT_NEAR(z, contacts[0].corrected.z, 1e-4f);
    EXPECT_NEAR(std::sqrt((x - 10.0f) * (x - 10.0f) + (y + 5.0f) * (y + 5.0f) + z * z), 3.0f, 1e-3f);
    EXPECT_EQ(end.x, 20.0f) << "a pinned end is not swept";
}

TEST(PonytailAimTest, AimKeepsTheFrameRigid) {
    std::vector<S_PONYTAIL_NODE> nodes = StraightChain(1, 10.0f);
    // The target is 13 from the start, as 9 + 16 + 144 = 169. The current length takes that
    // distance although the rest length is 10.
    zuno::AimPonytailNode(&nodes[0], {3.0f, 4.0f, 12.0f, 1.0f});
    EXPECT_NEAR(nodes[0].currentLength, 13.0f, 1e-5f);
    const S_MATRIX44& f = nodes[0].frame;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Dot products of the rows: 1 on the diagonal for unit length, 0 elsewhere for right
            // angles.
            const float dot = f.m[r][0] * f.m[c][0] + f.m[r][1] * f.m[c][1] + f.m[r][2] * f.m[c][2];
            EXPECT_NEAR(dot, r == c ? 1.0f : 0.0f, 1e-5f) << r << c;
        }
    EXPECT_NEAR(f.m[0][2], 12.0f / 13.0f, 1e-6f);
    EXPECT_EQ(f.m[3][3], 1.0f);
}

}  // namespace
