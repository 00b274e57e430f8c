/*
 * Checks the bone matrix work of a model object against the same results worked out in double
 * precision by the helpers below. The fixture loads a two-layer head and a sample body whose bones
 * the head's layer roots can hang from. Most tests fill the head's local matrices, keep a copy,
 * run an update that overwrites them in place, and compare with the reference built from the copy.
 * The locals therefore have to be set again before every further update. The last tests cover
 * constraint weights, slot numbering and the references an object holds.
 */
#include "engine/scene/model_object.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "math/matrix_math.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/resource.h"
#include "tests/engine/scene/model_fixture.h"

namespace {

using zuno::CModelData;
using zuno::S_MATRIX44;
using zuno::S_MODEL_OBJECT;
using zuno::S_VECTOR4;

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
// Bit 31 marks an index that refers to the linked set instead of the object's own; the low bits
// then hold the bone's global id. 0x80000002 is bone 2 of the body.
constexpr std::uint32_t kLinked = 0x80000000;

// ---- a plain double-precision reference ----

using Matrix = std::array<std::array<double, 4>, 4>;

// Going from float to double is exact, so the reference starts from the very numbers the tested
// code was given.
Matrix FromFloat(const S_MATRIX44& m) {
    Matrix out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out[r][c] = m.m[r][c];
    }
    return out;
}

// Matrices act on row vectors, so Mul(a, b) applies a first and b second, and a child's world
// matrix is Mul(local, parent). The result must start at zero because the products are summed into
// it.
Matrix Mul(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < 4; ++k) out[r][c] += a[r][k] * b[k][c];
        }
    }
    return out;
}

// The tolerance is absolute and allows for the float arithmetic of the tested code; callers narrow
// it for a single product and widen it where scales build up.
void ExpectNear(const S_MATRIX44& actual, const Matrix& expected, double tolerance = 1e-4) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected[r][c], tolerance) << r << "," << c;
    }
}

void ExpectNear(const S_VECTOR4& actual, const std::array<double, 4>& expected, double tolerance = 1e-4) {
    EXPECT_NEAR(actual.x, expected[0], tolerance);
    EXPECT_NEAR(actual.y, expected[1], tolerance);
    EXPECT_NEAR(actual.z, expected[2], tolerance);
    EXPECT_NEAR(actual.w, expected[3], tolerance);
}

// A rigid transform: a turn about an axis and a translation.
S_MATRIX44 Rigid(double ax, double ay, double az, double angle, float tx, float ty, float tz) {
    // The axis need not have unit length but must not be zero, since it is divided by its length.
    const double length = std::sqrt(ax * ax + ay * ay + az * az);
    const double x = ax / length, y = ay / length, z = az / length;
    // A quaternion holds the half angle: a turn by 0.5 uses the sine and cosine of 0.25.
    const double s = std::sin(angle / 2), w = std::cos(angle / 2);
    const S_VECTOR4 q = {static_cast<float>(x * s), static_cast<float>(y * s), static_cast<float>(z * s),
                         static_cast<float>(w)};
    const S_VECTOR4 t = {tx, ty, tz, 1};
    S_MATRIX44 m;
    zuno::MakeMatrixFromQuatTranslation(&m, &q, &t);
    return m;
}

// Quaternion of a rotation matrix (row vectors), w >= 0.
std::array<double, 4> QuaternionOf(const Matrix& m) {
    std::array<double, 4> q;
    const double trace = m[0][0] + m[1][1] + m[2][2];
    // Each branch solves for a component known to be large and divides by it, which avoids
    // dividing by something near zero. With the identity the trace is 3, s is 0.5 / 2 = 0.25 and w
    // is 0.25 / 0.25 = 1.
    if (trace > 0) {
        const double s = 0.5 / std::sqrt(trace + 1);
        q = {(m[1][2] - m[2][1]) * s, (m[2][0] - m[0][2]) * s, (m[0][1] - m[1][0]) * s, 0.25 / s};
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        // Reached for large turns. A half turn about x has the diagonal 1, -1, -1, so the trace is
        // -1, s is 2 x 2 = 4 and x is 1, while w is 0.
        const double s = 2 * std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]);
        q = {0.25 * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] - m[2][1]) / s};
    } else if (m[1][1] > m[2][2]) {
        const double s = 2 * std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]);
        q = {(m[0][1] + m[1][0]) / s, 0.25 * s, (m[1][2] + m[2][1]) / s, (m[2][0] - m[0][2]) / s};
    } else {
        const double s = 2 * std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]);
        q = {(m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25 * s, (m[0][1] - m[1][0]) / s};
    }
    // q and -q are the same rotation; fixing the sign makes the result unique unless w is 0.
    if (q[3] < 0) {
        for (double& v : q) v = -v;
    }
    return q;
}

// Quaternion product a x b with w stored last, used to build the dual part from a translation and
// a rotation.
std::array<double, 4> Hamilton(const std::array<double, 4>& a, const std::array<double, 4>& b) {
    return {a[3] * b[0] + b[3] * a[0] + a[1] * b[2] - a[2] * b[1],
            a[3] * b[1] + b[3] * a[1] + a[2] * b[0] - a[0] * b[2],
            a[3] * b[2] + b[3] * a[2] + a[0] * b[1] - a[1] * b[0],
            a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// Compares a written quaternion with the reference, either sign.
void ExpectQuaternion(const S_VECTOR4& actual, std::array<double, 4> expected, double* sign) {
    *sign =
        actual.w * expected[3] + actual.x * expected[0] + actual.y * expected[1] + actual.z * expected[2] < 0
            ? -1
            : 1;
    // The sign is handed back because the dual part has to be flipped together with the rotation;
    // the two halves describe one transform only when their signs agree.
    for (double& v : expected) v *= *sign;
    ExpectNear(actual, expected);
}

// ---- the models ----

// A head of two layers, (3, 1): bones 0 (root), 1-3, 4 (root), 5. Layer roots hang from the body's bones
// 1 and 2 (bit 31 and the body's global id in their parent fields). Global id 6 is absent.
content::SModelContent Head() {
    // Starts from the sample content and replaces what the tests depend on: the skeleton, bind
    // matrices, palettes, submeshes and groups.
    content::SModelContent model = content::SampleModelContent();
    content::SModelSkeleton skeleton;
    skeleton.flags = 1 | (1 << 1);
    // Maps global ids to bone indices, with 0xFFFF for an absent bone. Id 6 is inside the map but
    // has no bone, and larger ids are outside it, so both kinds of miss can be tested.
    skeleton.idMap = {0, 1, 2, 3, 4, 5, 0xFFFF};
    // Each entry counts the bones below one layer root: 1 + 3 and 1 + 1 make the six bones.
    skeleton.layerTable = {3, 1};
    skeleton.bones.resize(6);
    // Parents come before their children, so one pass in index order can build world matrices.
    const std::int32_t parents[6] = {static_cast<std::int32_t>(kLinked | 1), 0, 1, 0,
                                     static_cast<std::int32_t>(kLinked | 2), 4};
    for (int i = 0; i < 6; ++i) {
        skeleton.bones[i].parent = parents[i];
        skeleton.bones[i].scale = {1.0f + 0.1f * i, 1.0f, 2.0f - 0.1f * i};
        skeleton.bones[i].translation = {1.0f * i, 2.0f, -1.0f * i, 1.0f};
        // Sine and cosine of 0.1 x i are half-angle values, so bone i turns by 0.2 x i about y.
        const float s = std::sin(0.1f * i);
        skeleton.bones[i].rotation = {0.0f, s, 0.0f, std::cos(0.1f * i)};
    }
    model.skeletons = {skeleton};
    model.bindMatrices.clear();
    for (int i = 0; i < 6; ++i) {
        const S_MATRIX44 m = Rigid(1, 2, 3, 0.2 * i, -1.0f * i, 0.5f, 3.0f);
        content::SModelMatrix written;
        std::memcpy(written.data(), &m, sizeof(m));
        model.bindMatrices.push_back(written);
    }
    // Palette 0 serves entries 0 and 1 (written once), palette 1 entry 2.
    model.geometry.palettes = {{{0, 0, 0}, {2, 9, 3}, {kLinked | 1, 9, kLinked | 2}}, {{5, 9, 5}, {4, 4, 4}}};
    // Entries A and B draw the first submesh and C the second, so palette 0 is met twice in a row.
    // Written once, it gives 3 items, and palette 1 adds 2.
    model.geometry.submeshes = {model.geometry.submeshes[0], model.geometry.submeshes[0]};
    model.geometry.submeshes[1].palette = 1;
    model.geometry.groups = {
        {0, 0, {}, {{"A", 0, 0, 0, 0, {0}}, {"B", 0, 0, 0, 0, {0}}, {"C", 0, 0, 0, 0, {1}}}, {}}};
    return model;
}

// Holds the two models and the matrix storage the records point into. The records are filled by
// hand, so the tests can alter single fields without going through CModelObject.
class ModelObjectTest : public CModelTest {
protected:
    void SetUp() override {
        CModelTest::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // checked for here before its heap and loader are used.
        if (HasFatalFailure()) return;
        content::SModelFile headFile = content::ModelFileOf(Head());
        // Both constraints run between bones 0 and 1. The last two numbers are the outer and then
        // the inner distance; the second entry has them the wrong way round on purpose, outer 1
        // and inner 2.
        content::SModelExtraBone near = {0, 1, {0, 0, 0}, {0, 0, 0}, 3.0f, 1.0f};
        content::SModelExtraBone edgeless = {0, 1, {0, 0, 0}, {0, 0, 0}, 1.0f, 2.0f};
        headFile.chunks.push_back(content::WriteExtraChunk({near, edgeless}));
        headModel = Load(content::WriteModel(headFile));
        bodyModel = Load(content::WriteSampleModel());
        ASSERT_NE(headModel, nullptr);
        ASSERT_NE(bodyModel, nullptr);
        head.modelData = headModel;
        // The root matrix sits in the slot just before bone 0, hence seven matrices for six bones.
        // Lookups that find no bone answer with that slot.
        head.boneMatrices = headMatrices + 1;
        body.modelData = bodyModel;
        body.boneMatrices = bodyMatrices + 1;
        for (S_MATRIX44& m : headMatrices) m = kIdentity;
        for (S_MATRIX44& m : bodyMatrices) m = kIdentity;
        // Index 0 is the body's root matrix and i is bone i - 1, each with its own turn and
        // offset. Bone 2 is at x = 30, so a root hung from the wrong bone lands visibly elsewhere.
        for (int i = 0; i < 4; ++i) bodyMatrices[i] = Rigid(0, 1, 0, 0.3 * i, 10.0f * i, 1, 0);
    }

    void TearDown() override {
        // Set-up may have stopped before one of the models was loaded, so each is checked.
        if (headModel != nullptr) headModel->Release();
        if (bodyModel != nullptr) bodyModel->Release();
        CModelTest::TearDown();
    }

    // Local matrices of the head: a different rigid transform per bone.
    void SetHeadLocals() {
        // The values are the same on every call, so a copy kept once stays valid after the locals
        // are set again.
        for (int i = 0; i < 6; ++i)
            head.boneMatrices[i] = Rigid(1, 1, 0, 0.25 * (i + 1), 1.0f, 2.0f * i, 0.5f);
    }

    // The reference world matrices of the head for a root per layer.
    std::vector<Matrix> ReferenceWorld(const Matrix& firstRoot, const Matrix& secondRoot) const {
        // Works from the kept copy, not from the live matrices, which by now hold world
        // transforms. KeepLocals must have run after the locals were set.
        std::vector<Matrix> local;
        for (int i = 0; i < 6; ++i) local.push_back(FromFloat(headLocals[i]));
        std::vector<Matrix> world(6);
        world[0] = Mul(local[0], firstRoot);
        world[1] = Mul(local[1], world[0]);
        world[2] = Mul(local[2], world[1]);
        world[3] = Mul(local[3], world[0]);
        // Bone 4 starts the second layer, so it takes the second root and nothing from bones 0 to
        // 3.
        world[4] = Mul(local[4], secondRoot);
        world[5] = Mul(local[5], world[4]);
        return world;
    }

    // Must run before an update, which replaces the locals with world matrices in the same
    // storage.
    void KeepLocals() {
        for (int i = 0; i < 6; ++i) headLocals[i] = head.boneMatrices[i];
    }

    CModelData* headModel = nullptr;
    CModelData* bodyModel = nullptr;
    S_MODEL_OBJECT head;
    S_MODEL_OBJECT body;
    S_MATRIX44 headMatrices[7];
    S_MATRIX44 bodyMatrices[4];
    S_MATRIX44 headLocals[6];
};

TEST_F(ModelObjectTest, LayerRootsTakeTheRootAndTheRestTheirParents) {
    SetHeadLocals();
    KeepLocals();
    const S_MATRIX44 root = Rigid(0, 0, 1, 0.5, 100, 0, 0);
    // No set is linked here, so both layer roots take this matrix even though their parent fields
    // carry bit 31.
    head.UpdateWorldMatrices(&root);
    const std::vector<Matrix> world = ReferenceWorld(FromFloat(root), FromFloat(root));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ExpectNear(head.boneMatrices[i], world[i]);
    }

    // A null root is the identity for that call only.
    SetHeadLocals();
    head.UpdateWorldMatrices(nullptr);
    // The identity stood in for this call alone and was not stored in the record.
    EXPECT_EQ(head.rootMatrix, nullptr);
    const Matrix identity = FromFloat(kIdentity);
    ExpectNear(head.boneMatrices[4], ReferenceWorld(identity, identity)[4]);
    // The record's own root pointer wins over the argument.
    SetHeadLocals();
    head.rootMatrix = &root;
    // The identity passed here must lose to the stored root, so bone 5 has to match the first
    // result again.
    head.UpdateWorldMatrices(&kIdentity);
    ExpectNear(head.boneMatrices[5], world[5]);
}

TEST_F(ModelObjectTest, UnderALinkedSetLayerRootsHangFromItsBones) {
    head.linked = &body;
    SetHeadLocals();
    KeepLocals();
    // Without a link index each root's parent field names the body bone (global ids 1 and 2).
    head.UpdateWorldMatrices(nullptr);
    // Bone 0 names body bone 1 and bone 4 names body bone 2, so the two layers get different
    // roots.
    std::vector<Matrix> world =
        ReferenceWorld(FromFloat(body.boneMatrices[1]), FromFloat(body.boneMatrices[2]));
    for (int i = 0; i < 6; ++i) ExpectNear(head.boneMatrices[i], world[i]);

    // A link index hangs every root from that one bone.
    SetHeadLocals();
    // From here on the parent fields of the roots are overruled: both layers follow body bone 2,
    // where before the first followed bone 1.
    head.linkIndex = 2;
    head.UpdateWorldMatrices(nullptr);
    world = ReferenceWorld(FromFloat(body.boneMatrices[2]), FromFloat(body.boneMatrices[2]));
    ExpectNear(head.boneMatrices[0], world[0]);
    ExpectNear(head.boneMatrices[5], world[5]);

    // A bone the body lacks gives the body's root matrix.
    SetHeadLocals();
    // The body has no bone with id 7, so the slot before its first bone is used.
    head.linkIndex = 7;
    head.UpdateWorldMatrices(nullptr);
    ExpectNear(head.boneMatrices[0],
               ReferenceWorld(FromFloat(bodyMatrices[0]), FromFloat(bodyMatrices[0]))[0]);
}

TEST_F(ModelObjectTest, ScaledHierarchiesMatchTheReference) {
    S_VECTOR4 scales[6];
    for (int i = 0; i < 6; ++i) scales[i] = {1.0f + 0.25f * i, 2.0f, 0.5f, 1.0f};
    SetHeadLocals();
    KeepLocals();
    // With a null root and no linked set the roots keep their locals, which is why the reference
    // copies them unchanged.
    head.UpdateWorldMatricesScaled(nullptr, scales);
    // Each child's translation is scaled by its parent's scale before the product; then every bone's rows.
    std::vector<Matrix> local;
    for (int i = 0; i < 6; ++i) local.push_back(FromFloat(headLocals[i]));
    const int parents[6] = {-1, 0, 1, 0, -1, 4};
    std::vector<Matrix> world(6);
    for (int i = 0; i < 6; ++i) {
        if (parents[i] < 0) {
            world[i] = local[i];
            continue;
        }
        const S_VECTOR4& s = scales[parents[i]];
        // Only the direct parent's scale enters. Bone 1 has the translation (1, 2, 0.5) and its
        // parent the scale (1, 2, 0.5), so it moves to (1, 4, 0.25) before the product.
        local[i][3][0] *= s.x;
        local[i][3][1] *= s.y;
        local[i][3][2] *= s.z;
        world[i] = Mul(local[i], world[parents[i]]);
    }
    // The scales are applied in a second pass because the children above must be multiplied by
    // unscaled parents; otherwise a scale would also stretch and skew everything below it.
    for (int i = 0; i < 6; ++i) {
        const double factors[3] = {scales[i].x, scales[i].y, scales[i].z};
        // Only the three axis rows are scaled; the translation in row 3 stays as computed.
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) world[i][r][c] *= factors[r];
        }
        SCOPED_TRACE(i);
        ExpectNear(head.boneMatrices[i], world[i]);
    }
}

TEST_F(ModelObjectTest, SeparatedScaleComposesRotationsAndScalesApart) {
    // Locals with scale: S(k) x R x T.
    for (int i = 0; i < 6; ++i) {
        // Scale stands in front of the rotation, so it multiplies the rows, and the length of a
        // row gives the scale back exactly when the update splits them.
        S_MATRIX44 scale;
        const S_VECTOR4 k = {1.0f + 0.5f * i, 2.0f, 1.0f, 1.0f};
        MakeScaleMatrix(&scale, &k);
        const S_MATRIX44 rigid = Rigid(0, 1, 1, 0.3 * (i + 1), 1.0f * i, 1.0f, 0.0f);
        const Matrix product = Mul(FromFloat(scale), FromFloat(rigid));
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) head.boneMatrices[i].m[r][c] = static_cast<float>(product[r][c]);
        }
    }
    KeepLocals();
    const S_MATRIX44 root = Rigid(1, 0, 0, 0.4, 0, 0, 5);
    // Selects the path that carries rotation and scale separately; it is the same field that
    // selects the split skinning output.
    head.skinningSubMode = 1;
    head.UpdateWorldMatrices(&root);
    // Reference: rotations compose alone, translations carry the parent's accumulated scale, and each
    // bone's rows end scaled by its accumulated scale.
    const auto split = [](Matrix m, std::array<double, 3>* scale) {
        // The length of each axis row is its scale, and dividing by it leaves a pure rotation.
        // This needs rows that are not zero and stand at right angles, as they do for a scale in
        // front of a rigid transform.
        for (int r = 0; r < 3; ++r) {
            (*scale)[r] = std::sqrt(m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2]);
            for (int c = 0; c < 3; ++c) m[r][c] /= (*scale)[r];
        }
        return m;
    };
    std::array<double, 3> rootScale;
    const Matrix rootRotation = split(FromFloat(root), &rootScale);
    const int parents[6] = {-1, 0, 1, 0, -1, 4};
    std::vector<Matrix> world(6);
    std::vector<std::array<double, 3>> accumulated(6);
    for (int i = 0; i < 6; ++i) {
        std::array<double, 3> own;
        Matrix m = split(FromFloat(headLocals[i]), &own);
        // A root starts from the scale of the root matrix, which is 1 here as that matrix is
        // rigid; other bones start from what their parent has accumulated.
        const std::array<double, 3>& carried = parents[i] < 0 ? rootScale : accumulated[parents[i]];
        for (int c = 0; c < 3; ++c) m[3][c] *= carried[c];
        world[i] = Mul(m, parents[i] < 0 ? rootRotation : world[parents[i]]);
        // Scales multiply down the chain. For bone 2 the x scales 1, 1.5 and 2 give 3, and the y
        // scales 2, 2 and 2 give 8.
        for (int c = 0; c < 3; ++c) accumulated[i][c] = carried[c] * own[c];
    }
    for (int i = 0; i < 6; ++i) {
        Matrix expected = world[i];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) expected[r][c] *= accumulated[i][r];
        }
        SCOPED_TRACE(i);
        // The looser tolerance allows for accumulated scales of up to 8, which enlarge the
        // rounding error of the floats.
        ExpectNear(head.boneMatrices[i], expected, 2e-4);
    }
}

TEST_F(ModelObjectTest, AttachPointsAnswerTheRootForMissingBones) {
    zuno::CModelObject object;
    object.record.modelData = headModel;
    object.record.boneMatrices = head.boneMatrices;
    object.record.linked = &body;
    headMatrices[0] = Rigid(0, 0, 1, 1.0, 7, 0, 0);  // the root matrix
    head.boneMatrices[3] = Rigid(0, 1, 0, 0.5, 0, 3, 0);
    S_MATRIX44 out;
    // Id 6 is in the map but absent and id 100 lies beyond its end; both answer with the object's
    // root matrix instead of failing.
    object.GetMatrix(6, &out);
    ExpectNear(out, FromFloat(headMatrices[0]));
    object.GetMatrix(100, &out);
    ExpectNear(out, FromFloat(headMatrices[0]));
    object.GetMatrix(3, &out);
    ExpectNear(out, FromFloat(head.boneMatrices[3]));
    object.GetMatrix(kLinked | 2, &out);
    ExpectNear(out, FromFloat(body.boneMatrices[2]));
    // The pointer leads to the matrix itself, in the body or in the head, so it shows later
    // changes to the bone.
    EXPECT_EQ(object.GetMatrixPointer(kLinked | 1), &body.boneMatrices[1]);
    EXPECT_EQ(object.GetMatrixPointer(3), &head.boneMatrices[3]);

    S_MATRIX44 in = Rigid(1, 0, 0, 0.2, 1, 1, 1);
    // The argument is applied first and the bone second, which puts something given relative to
    // the bone into the bone's space.
    object.MultiplyMatrix(3, &out, &in);
    ExpectNear(out, Mul(FromFloat(in), FromFloat(head.boneMatrices[3])));
    object.GetInverseMatrix(3, &out);
    S_MATRIX44 product;
    // The rotation product puts 0, 0, 0, 1 in the last row, so this compares the inverse of the
    // turn.
    MatrixMultiplyRotation(&product, &out, &head.boneMatrices[3]);
    ExpectNear(product, FromFloat(kIdentity));

    // A singular bone leaves the output as it was.
    head.boneMatrices[1] = {};
    // The output is filled with a known matrix first, so that an untouched result can be told from
    // a written one. An all-zero bone has no inverse.
    out = in;
    object.GetInverseMatrix(1, &out);
    ExpectNear(out, FromFloat(in));
}

TEST_F(ModelObjectTest, BindMatricesComposeUpTheParentsAndIntoTheLinkedSet) {
    // Writes each bone's own scale, rotation and translation as a local matrix, without composing
    // it with the parent.
    head.SetBindPose();
    const zuno::S_MESH_GROUP& set = *head.GetBoneSet();
    S_MATRIX44 local[6];
    for (int i = 0; i < 6; ++i) {
        const zuno::S_SKELETON_BONE& bone = set.bones[i];
        const S_VECTOR4 scale = {bone.scale[0], bone.scale[1], bone.scale[2], 1};
        MakeMatrixFromScaleQuatTranslation(&local[i], &scale, &bone.rotation, &bone.translation);
        ExpectNear(head.boneMatrices[i], FromFloat(local[i]), 1e-6);
    }
    S_MATRIX44 bind;
    EXPECT_TRUE(head.GetBindMatrix(2, &bind));
    // The chain runs 2, 1, 0 and stops at the root, because no set is linked yet.
    ExpectNear(bind, Mul(Mul(FromFloat(local[2]), FromFloat(local[1])), FromFloat(local[0])));

    // The quaternion pose scales the rotation's rows (S x R).
    zuno::S_POSE_BONE quarter[6] = {};
    // A quarter turn about y sends x to -z and z to x. With the scale in front, row 0 becomes 2 x
    // (0, 0, -1) and row 2 becomes 4 x (1, 0, 0).
    quarter[1] = {{2, 3, 4, 0}, {0, 0.7071068f, 0, 0.7071068f}, {5, 6, 7, 1}};
    head.SetLocalPose(quarter);
    ExpectNear(head.boneMatrices[1], {{{0, 0, -2, 0}, {0, 3, 0, 0}, {4, 0, 0, 0}, {5, 6, 7, 1}}});

    // Linked: the chain goes on from the body bone that the root's parent field names (body id 1).
    head.linked = &body;
    S_MATRIX44 bodyBind;
    ASSERT_TRUE(body.GetBindMatrix(1, &bodyBind));
    // The pose set just above has changed the bone matrices, yet the bind matrix still comes out
    // of the skeleton's values: bone 3, then 0, then body bone 1.
    EXPECT_TRUE(head.GetBindMatrix(3, &bind));
    ExpectNear(bind, Mul(Mul(FromFloat(local[3]), FromFloat(local[0])), FromFloat(bodyBind)));
    // A missing bone gives false and also sets the output to the identity, unlike the inverse
    // lookup, which leaves its output alone.
    EXPECT_FALSE(head.GetBindMatrix(6, &bind));
    ExpectNear(bind, FromFloat(kIdentity));
}

TEST_F(ModelObjectTest, RotationVectorPosesTurnAboutTheirAxis) {
    zuno::S_POSE_BONE pose[6] = {};
    // The vector's direction is the axis and its length the angle in radians. Here the scale
    // follows the rotation and multiplies columns, so row 0 is (0, 0, -1) times (2, 3, 4) = (0, 0,
    // -4); the quaternion pose gives -2 in that place.
    pose[1].rotation = {0, 1.5707963f, 0, 0};
    pose[1].scale = {2, 3, 4, 0};
    pose[1].translation = {5, 6, 7, 1};
    // Finding the axis means dividing by the angle, so a vector close to zero length needs a case
    // of its own.
    pose[2].rotation = {1e-6f, 0, 0, 0};
    pose[2].scale = {1, 1, 1, 0};
    pose[2].translation = {0, 0, 0, 1};
    head.SetLocalPoseFromRotationVectors(pose);
    // A quarter turn about y, then the scale (R x S).
    ExpectNear(head.boneMatrices[1], {{{0, 0, -4, 0}, {0, 3, 0, 0}, {2, 0, 0, 0}, {5, 6, 7, 1}}});
    // An angle this small is no turn.
    ExpectNear(head.boneMatrices[2], FromFloat(kIdentity));
}

TEST_F(ModelObjectTest, CombiningAndEditingBoneMatrices) {
    // The two transforms turn about different axes, so m x a and a x m differ and a swapped order
    // is caught.
    const S_MATRIX44 m = Rigid(1, 2, 3, 0.7, 1, 2, 3);
    const S_MATRIX44 a = Rigid(3, 2, 1, 0.4, -4, 5, 6);
    S_MATRIX44 rotation;
    MatrixMultiplyRotation(&rotation, &a, &m);
    Matrix scaled = FromFloat(m);
    // Mode 4 multiplies the two translation rows component by component and keeps the bone's
    // rotation: (1, 2, 3) with (-4, 5, 6) gives (-4, 10, 18).
    for (int c = 0; c < 4; ++c) scaled[3][c] *= a.m[3][c];
    const struct {
        std::int32_t mode;
        Matrix expected;
    } cases[] = {
        {0, Mul(FromFloat(m), FromFloat(a))},
        {1, FromFloat(rotation)},
        {2, Mul(FromFloat(a), FromFloat(m))},
        {3, FromFloat(a)},
        {4, scaled},
        {5, FromFloat(m)},
    };
    S_MATRIX44 matrices[6];
    for (S_MATRIX44& each : matrices) each = a;
    for (const auto& c : cases) {
        // The combination is done in place, so each mode needs fresh bones. Mode 5 matches none of
        // the operations and must leave them as they are.
        for (int i = 0; i < 6; ++i) head.boneMatrices[i] = m;
        head.CombineBoneMatrices(c.mode, matrices);
        SCOPED_TRACE(c.mode);
        ExpectNear(head.boneMatrices[5], c.expected);
        EXPECT_EQ(head.boneMatrices[1].m[3][3], head.boneMatrices[5].m[3][3]);
    }
    // Mode 1 multiplies rotations only: both translations are dropped and the last row is that of
    // an identity.
    EXPECT_EQ(rotation.m[3][0], 0.0f);
    EXPECT_EQ(rotation.m[3][3], 1.0f);

    for (int i = 0; i < 6; ++i) head.boneMatrices[i] = m;
    // Each edit is a global id, a mode and a matrix, and the modes mean the same as above: 3
    // replaces the bone and 2 multiplies the matrix in front of it.
    const zuno::S_BONE_EDIT edits[] = {{2, 3, &a}, {6, 3, &a}, {4, 2, &a}};
    head.EditBoneMatrices(3, edits);
    ExpectNear(head.boneMatrices[2], FromFloat(a));
    ExpectNear(head.boneMatrices[4], Mul(FromFloat(a), FromFloat(m)));
    // Id 6 is absent and skipped.
    ExpectNear(head.boneMatrices[0], FromFloat(m));
}

TEST_F(ModelObjectTest, SkinningMatchesTheReferenceAndWritesEachRunOfAPaletteOnce) {
    head.linked = &body;
    const zuno::S_MODEL_MATRIX_TABLE& bind = *headModel->matrices;
    const zuno::S_MODEL_MATRIX_TABLE& bodyBind = *bodyModel->matrices;
    // Three items of palette 0 and two of palette 1. Counting palette 0 for both entries that use
    // it would give 8.
    ASSERT_EQ(head.GetBoneSet()->paletteTotal, 5u);

    for (const std::uint8_t mode : {0, 1}) {
        for (const std::uint8_t subMode : {0, 1}) {
            // The split into rigid part and scale is tested for dual quaternion output only.
            if (mode == 0 && subMode == 1) continue;
            SCOPED_TRACE(mode * 10 + subMode);
            // Set again on each round because the split case below stretches bone 3.
            SetHeadLocals();
            if (subMode == 1) {
                // A scaled bone: the rigid part and the scale go apart.
                for (int c = 0; c < 3; ++c) {
                    // Rows 0 and 2 are scaled, so bone 3 has the row lengths 2, 1 and 0.5. The
                    // uneven scale shows up any exchange of axes.
                    head.boneMatrices[3].m[0][c] *= 2.0f;
                    head.boneMatrices[3].m[2][c] *= 0.5f;
                }
            }
            // The palettes' items {g, d, e} in order: palette 0 (entries A and B), then palette 1 (entry C);
            // d = e uses the bone matrix alone, a bit-31 index the body's.
            const struct {
                // The reference inputs of one item: the posed bone, the bind matrix that goes in
                // front of it, and whether the bone is used without one.
                Matrix bone;
                Matrix g;
                bool own;
            } items[5] = {
                {FromFloat(head.boneMatrices[0]), {}, true},
                {FromFloat(head.boneMatrices[3]), FromFloat(bind.Matrices()[2]), false},
                {FromFloat(body.boneMatrices[2]), FromFloat(bodyBind.Matrices()[1]), false},
                {FromFloat(head.boneMatrices[5]), FromFloat(bind.Matrices()[5]), false},
                {FromFloat(head.boneMatrices[4]), {}, true},
            };
            // Room for six items of the largest size, filled with a marker value. Five are
            // written, so the first vector after them shows whether the update ran on.
            std::vector<S_VECTOR4> out(6 * 6, S_VECTOR4{-7, -7, -7, -7});
            head.skinningOutput = out.data();
            head.skinningMode = mode;
            head.skinningSubMode = subMode;
            head.UpdateSkinning();
            // Vectors per item: three for matrix columns, three for a dual quaternion with its
            // translation, and six when the scale is written as well.
            const std::size_t size = mode == 1 && subMode == 1 ? 6 : 3;
            for (int i = 0; i < 5; ++i) {
                SCOPED_TRACE(i);
                const S_VECTOR4* element = out.data() + i * size;
                const Matrix m = items[i].own ? items[i].bone : Mul(items[i].g, items[i].bone);
                if (mode == 0) {
                    // The matrix is written transposed: vector c holds column c, with the
                    // translation in w. The fourth column is 0, 0, 0, 1 and is left out.
                    for (int c = 0; c < 3; ++c) ExpectNear(element[c], {m[0][c], m[1][c], m[2][c], m[3][c]});
                    continue;
                }
                Matrix rigid = m;
                Matrix stretch = {};
                if (subMode == 1) {
                    // The scale is taken from the bone before the bind matrix is multiplied in, as
                    // the product's rows would mix the two.
                    Matrix normalised = items[i].bone;
                    double lengths[3];
                    for (int r = 0; r < 3; ++r) {
                        lengths[r] = std::sqrt(normalised[r][0] * normalised[r][0] +
                                               normalised[r][1] * normalised[r][1] +
                                               normalised[r][2] * normalised[r][2]);
                        for (int c = 0; c < 3; ++c) normalised[r][c] /= lengths[r];
                    }
                    const Matrix scale = {
                        {{lengths[0], 0, 0, 0}, {0, lengths[1], 0, 0}, {0, 0, lengths[2], 0}, {0, 0, 0, 1}}};
                    // The rotation and translation without any scale; only such a matrix can be
                    // turned into a dual quaternion.
                    rigid = items[i].own ? normalised : Mul(items[i].g, normalised);
                    stretch = scale;
                    if (!items[i].own) {
                        // G x S x the rigid inverse of G.
                        Matrix inverse{};
                        // The inverse of a rotation is its transpose, and the inverse translation
                        // is the old one negated and turned back by it.
                        for (int r = 0; r < 3; ++r) {
                            for (int c = 0; c < 3; ++c) inverse[r][c] = items[i].g[c][r];
                        }
                        for (int c = 0; c < 3; ++c) {
                            for (int k = 0; k < 3; ++k) inverse[3][c] -= items[i].g[3][k] * items[i].g[c][k];
                        }
                        inverse[3][3] = 1;
                        // Stretch followed by the rigid part gives back the full transform: G x S
                        // x inverse(G) x G x R = G x S x R, where S x R is the bone.
                        stretch = Mul(Mul(items[i].g, scale), inverse);
                    }
                }
                double sign;
                const std::array<double, 4> q = QuaternionOf(rigid);
                ExpectQuaternion(element[0], q, &sign);
                // The dual part is half the translation, taken as a quaternion with w = 0, times
                // the rotation.
                std::array<double, 4> dual =
                    Hamilton({0.5 * rigid[3][0], 0.5 * rigid[3][1], 0.5 * rigid[3][2], 0}, q);
                // Flipped by the sign found for the rotation, so both halves are compared under
                // the same choice.
                for (double& v : dual) v *= sign;
                ExpectNear(element[1], dual);
                if (subMode == 1) {
                    for (int c = 0; c < 3; ++c) {
                        ExpectNear(element[2 + c],
                                   {stretch[0][c], stretch[1][c], stretch[2][c], stretch[3][c]});
                    }
                    // The last vector repeats the translation of the rigid part; the stretch has
                    // its own in the w of the three vectors before it.
                    ExpectNear(element[5], {rigid[3][0], rigid[3][1], rigid[3][2], rigid[3][3]});
                } else {
                    ExpectNear(element[2], {m[3][0], m[3][1], m[3][2], m[3][3]});
                }
            }
            // Vector 15 for the three-vector forms and vector 30 for the six-vector form.
            EXPECT_EQ(out[5 * size].x, -7.0f) << "nothing past the group's palette total";
        }
    }
}

TEST_F(ModelObjectTest, ConstraintWeightsFallBetweenTheInnerAndOuterDistances) {
    std::vector<S_VECTOR4> weights(2);
    head.constraintOutput = weights.data();
    const struct {
        float distance;
        float weight;    // inner 1, outer 3
        float edgeless;  // inner 2, outer 1: full weight up to the inner distance, none past it
    } cases[] = {{2.0f, 0.5f, 1.0f}, {0.5f, 1.0f, 1.0f}, {3.5f, 0.0f, 0.0f}, {2.5f, 0.25f, 0.0f}};
    // Between the distances the weight is (outer - distance) / (outer - inner), held to 0 and 1:
    // at 2.5 this is (3 - 2.5) / 2 = 0.25. With outer below inner there is no slope, so the second
    // entry is a step at distance 2, which itself still counts as inside.
    for (const auto& c : cases) {
        const S_VECTOR4 at = {c.distance, 0, 0, 1};
        MakeTranslationMatrix(&head.boneMatrices[1], &at);
        // Bone 0 stays at the origin and bone 1 moves along x, so the distance between them is
        // exactly the case's number.
        head.boneMatrices[0] = kIdentity;
        head.ApplyConstraintTable();
        EXPECT_NEAR(weights[0].x, c.weight, 1e-6f) << c.distance;
        EXPECT_EQ(weights[1].x, c.edgeless) << c.distance;
        EXPECT_EQ(weights[0].y, 0.0f);
    }
}

TEST_F(ModelObjectTest, SlotRangesFollowOneAnother) {
    std::uint16_t counter = 65530;
    zuno::S_SLOT_RANGES ranges{};
    // Every range starts where the one before ended. With counts 0, 1, 2 and 3 the bases run
    // 65530, 65530, 65531, 65533, and the next one, 65536, wraps to 0. The counts add up to 120,
    // so the counter ends at 114.
    for (int i = 0; i < 16; ++i) ranges.counts[i] = static_cast<std::uint16_t>(i);
    ranges.counter = &counter;
    zuno::AllocateSlotRanges(&ranges);
    EXPECT_EQ(ranges.bases[0], 65530);
    EXPECT_EQ(ranges.bases[1], 65530);
    EXPECT_EQ(ranges.bases[2], 65531);
    EXPECT_EQ(ranges.bases[4], 0) << "16-bit arithmetic";
    EXPECT_EQ(counter, static_cast<std::uint16_t>(65530 + 120));
}

// Records the call to Destroy instead of freeing anything, which lets the resource live on the
// stack and lets the test ask whether its last reference went.
class CCountedProbe : public zuno::CCountedResource {
public:
    void Destroy() override { destroyed = true; }
    bool destroyed = false;
};

TEST_F(ModelObjectTest, SetModelKeepsTheModelAndItsResourceUntilReleased) {
    zuno::CModelObject object;
    EXPECT_EQ(object.record.linkIndex, -1);
    CCountedProbe resource;
    object.SetModel(headModel, &resource);
    // Both counts go from 1 to 2: the creator's reference and the one the object takes.
    EXPECT_EQ(headModel->GetRefCount(), 2);
    EXPECT_EQ(resource.GetRefCount(), 2);
    EXPECT_EQ(object.record.resources[1], &resource);

    // A per-instance copy of the vertex buffers, freed through the owner's allocator.
    object.record.ownerModelData = bodyModel;
    // ReleaseModel gives up one reference on the owner model, so one is added here to match;
    // otherwise the fixture's own would be lost.
    bodyModel->AddRef();
    const zuno::S_ALLOCATION_INFO info = {7, 0};
    // The table is a header followed by its entries, so the block is sized for the header and one
    // vertex buffer.
    auto* copy = static_cast<zuno::TModelTable<zuno::S_VERTEX_BUFFER>*>(heap.Allocate(
        sizeof(zuno::TModelTable<zuno::S_VERTEX_BUFFER>) + sizeof(zuno::S_VERTEX_BUFFER), &info));
    ASSERT_NE(copy, nullptr);
    // The copied entry shares its stream with the body's buffer and therefore takes its own
    // reference, which ReleaseModel drops again.
    copy->count = 1;
    (*copy)[0] = (*bodyModel->vertexBuffers)[0];
    (*copy)[0].stream->AddRef();
    object.record.instanceVertexBuffers = copy;
    object.record.linked = &body;
    object.record.rootMatrix = &kIdentity;

    object.ReleaseModel();
    // Each count is back to the one reference held outside the object, and the resource has not
    // been destroyed.
    EXPECT_EQ(headModel->GetRefCount(), 1);
    EXPECT_EQ(bodyModel->GetRefCount(), 1);
    EXPECT_EQ(resource.GetRefCount(), 1);
    EXPECT_FALSE(resource.destroyed);
    EXPECT_EQ((*bodyModel->vertexBuffers)[0].stream->GetRefCount(), 1);
    EXPECT_EQ(object.record.modelData, nullptr);
    // The linked set and the root matrix belong to others and are not counted; their pointers are
    // simply cleared.
    EXPECT_EQ(object.record.linked, nullptr);
    EXPECT_EQ(object.record.rootMatrix, nullptr);
}

}  // namespace
