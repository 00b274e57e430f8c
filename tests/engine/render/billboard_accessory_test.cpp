/*
 * Checks the shader accessories that turn flat geometry towards a camera or a shadow map's light.
 * The creator reads a list of options, picks a class by type and decides how many parameters it
 * fills. Update then computes matrices and vectors from a view and writes them to the parameter
 * table, but only for parameters the programs use. Most tests call Update with a hand-made view
 * whose result can be worked out on paper. The last goes through Apply, which collects the view
 * from the state manager.
 */
#include "engine/render/billboard_accessory.h"

#include <cmath>
#include <cstdint>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/camera.h"
#include "engine/render/shader_param_setters.h"
#include "engine/render/shader_state_manager.h"
#include "tests/engine/render/shader_accessory_fixture.h"

namespace zuno_test {
namespace {

using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
constexpr float kHalfSqrt2 = 0.70710677f;

// A failure names the matrix, then row and column: "L2W 12" is row 1, column 2.
void ExpectMatrix(const S_MATRIX44& actual, const S_MATRIX44& expected, const char* what) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-6f) << what << " " << r << c;
    }
}

// The parameter count is checked even where creation fails, so it is given for those rows too.
struct SKindCase {
    std::vector<SAccessoryOption> options;
    std::int32_t parameters;
    const std::type_info* kind;  // null: creation fails
};

class BillboardAccessoryTest : public ShaderAccessoryTest {
protected:
    zuno::CBillboardAccessoryBase* Make(std::int32_t type, std::int32_t switchValue) {
        // Held in a member so that the entry stays alive after this method returns; the next call
        // replaces it.
        entry = std::make_unique<CAccessoryEntry>(
            "Billboard", std::vector<SAccessoryOption>{{"Type", type}, {"Switch", switchValue}, {"S3D", 1}});
        // Null tells the caller that the build failed, hence the assertion after each call in the
        // tests.
        if (!Build({entry.get()})) return nullptr;
        return static_cast<zuno::CBillboardAccessoryBase*>(Accessory(0));
    }

    // A camera turned a quarter about Y and moved, a model scaled (2, 3, 4), a projection with distinct
    // diagonal terms; view-projection and shadow identity unless a test says otherwise.
    static zuno::S_BILLBOARD_VIEW View() {
        zuno::S_BILLBOARD_VIEW view{};
        view.eye = {0, 0, 5, 1};
        view.target = {0, 0, 0, 1};
        // The offsets 1, 2 and 3 differ so that a swapped axis shows in the results. The same
        // holds for the scales 2, 3 and 4 below.
        view.view = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {1, 2, 3, 1}}};
        view.projection = kIdentity;
        view.projection.m[0][0] = 1.5f;
        view.projection.m[1][1] = 2.0f;
        view.projection.m[2][2] = 0.25f;
        view.projection.m[2][3] = 1.0f;
        view.viewProjection = kIdentity;
        // The position (5, 5, 5) is there to show that it is dropped: none of the expected
        // matrices contains it.
        view.world = {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {5, 5, 5, 1}}};
        view.shadow = kIdentity;
        return view;
    }

    zuno::CBillboardAccessoryCreator creator;
    std::unique_ptr<CAccessoryEntry> entry;
};

TEST_F(BillboardAccessoryTest, TheTypeChoosesTheKindAndTheSwitchAddsParameters) {
    using namespace zuno;
    // Types 0 to 9 each give a class, with 4 and 5 sharing one. Types outside that range, a
    // missing type and a missing "S3D" all fail. A switch adds parameters to some kinds only: type
    // 0 goes from 3 to 4 or 5, while type 3 stays at 2 with switch 4.
    const std::vector<SKindCase> cases = {
        {{{"Type", 0}, {"S3D", 0}}, 3, &typeid(CSpriteAccessoryImplement)},
        {{{"Type", 0}, {"Switch", 1}, {"S3D", 0}}, 4, &typeid(CSpriteAccessoryImplement)},
        {{{"Type", 0}, {"Switch", 4}, {"S3D", 0}}, 5, &typeid(CSpriteAccessoryImplement)},
        {{{"Type", 1}, {"Switch", 2}, {"S3D", 0}}, 3, &typeid(CBillboardAccessoryImplement)},
        {{{"Type", 2}, {"Switch", 4}, {"S3D", 1}}, 5, &typeid(CEyeOrientBillboardAccessoryImplement)},
        {{{"Type", 3}, {"Switch", 4}, {"S3D", 0}}, 2, &typeid(CSpriteShadowAccessoryImplement)},
        {{{"Type", 4}, {"S3D", 0}}, 2, &typeid(CBillboardShadowAccessoryImplement)},
        {{{"Type", 5}, {"S3D", 0}}, 2, &typeid(CBillboardShadowAccessoryImplement)},
        {{{"Type", 6}, {"S3D", 0}}, 2, &typeid(CSpriteShadowTypeCAccessoryImplement)},
        {{{"Type", 7}, {"Switch", 1}, {"S3D", 0}}, 2, &typeid(CBillboardShadowTypeCAccessoryImplement)},
        {{{"Type", 8}, {"S3D", 0}}, 3, &typeid(CEyeOrientBillboardShadowTypeCAccessoryImplement)},
        {{{"Type", 9}, {"S3D", 0}}, 0, &typeid(CNoRotationBillboardAccessoryImplement)},
        {{{"Type", 10}, {"S3D", 0}}, 0, nullptr},
        {{{"Type", -1}, {"S3D", 0}}, 0, nullptr},
        {{{"S3D", 0}}, 2, nullptr},
        {{{"Type", 0}}, 3, nullptr},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SKindCase& c = cases[i];
        const CAccessoryEntry kindEntry("Billboard", c.options);
        EXPECT_EQ(creator.CountParameters(kindEntry.Head()), c.parameters) << "case " << i;
        // The 16 spare bytes leave room to move the start up to a 16-byte boundary.
        std::vector<std::byte> buffer(static_cast<std::size_t>(creator.GetSize(kindEntry.Head())) + 16);
        // The outer remainder turns a full 16 into 0. An address 8 past a boundary moves on by 8,
        // and one already on it stays.
        void* at = buffer.data() + (16 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 16) % 16;
        CShaderAccessory* accessory = creator.Create(at, kindEntry.Head());
        if (c.kind == nullptr) {
            EXPECT_EQ(accessory, nullptr) << "case " << i;
            continue;
        }
        ASSERT_NE(accessory, nullptr) << "case " << i;
        // The accessory is polymorphic, so typeid gives the class that was really built and not
        // the base.
        EXPECT_EQ(typeid(*accessory), *c.kind) << "case " << i;
        EXPECT_LE(sizeof(*accessory), static_cast<std::size_t>(creator.GetSize(kindEntry.Head())));
        // The object was built inside the buffer, so only its destructor runs; the vector frees
        // the memory.
        accessory->~CShaderAccessory();
    }
}

TEST_F(BillboardAccessoryTest, SetUpBindsIdentityMatricesAndTheSwitchDefaults) {
    auto* sprite = static_cast<zuno::CSpriteAccessoryImplement*>(Make(0, 4));
    ASSERT_NE(sprite, nullptr);
    ExpectMatrix(sprite->localToWorld, kIdentity, "L2W");
    const zuno::S_SHADER_PARAMETER_ENTRY& l2p = Table()->Entry(1);
    // The table points at the matrix inside the accessory, so the accessory must live as long as
    // the table is read.
    EXPECT_EQ(l2p.value.buffer.data, &sprite->localToProjection);
    EXPECT_EQ(l2p.value.buffer.bytes, 48u) << "three rows";
    ExpectVector(Value(2), {1, 1, 1, 1}, "BbScl");
    ExpectVector(Value(3), {0, 0, 0, 0}, "BbDir");
    ExpectVector(Value(4), {3, 3, 3, 3}, "BbStep");

    // Type 2 without a switch has no matrices, only the position, up axis and scale vectors.
    ASSERT_NE(Make(2, 0), nullptr);
    ExpectVector(Value(0), {0, 0, 0, 0}, "BbPos");
    ExpectVector(Value(1), {0, 1, 0, 0}, "BbAxisY");
    ExpectVector(Value(2), {1, 1, 1, 0}, "BbL2WScl");
}

TEST_F(BillboardAccessoryTest, ASpriteFacesTheCameraWithTheModelsScale) {
    zuno::CBillboardAccessoryBase* sprite = Make(0, 1);
    ASSERT_NE(sprite, nullptr);
    auto* matrices = static_cast<zuno::CMatrixBillboardAccessory*>(sprite);
    // Cleared so that any bit found later was set by Update itself.
    Table()->dirty = 0;
    sprite->Update(Table(), View());
    ExpectMatrix(matrices->localToWorld, kIdentity, "nothing while the programs use none of it");
    EXPECT_EQ(Table()->dirty, 0u);

    Use(2);  // "BbScl" alone is enough for a sprite
    Use(3);
    sprite->Update(Table(), View());
    // The view's rotation transposed has the rows (0, 0, -1), (0, 1, 0) and (1, 0, 0). Scaling the
    // columns by 2, 3 and 4 gives -4, 3 and 2. The view's offset (1, 2, 3) lands in the fourth
    // column because the whole matrix is transposed, not inverted.
    const S_MATRIX44 expected = {{{0, 0, -4, 1}, {0, 3, 0, 2}, {2, 0, 0, 3}, {0, 0, 0, 1}}};
    ExpectMatrix(matrices->localToWorld, expected, "L2W: the view's transpose, columns scaled");
    ExpectMatrix(matrices->localToProjection, expected, "L2P through an identity view-projection");
    EXPECT_EQ(Table()->Entry(0).dirtyFirst, 0u);
    EXPECT_EQ(Table()->Entry(1).dirtyLength, 3u);
    // Model scale times the projection's diagonal: 2 * 1.5 = 3 and 3 * 2 = 6.
    ExpectVector(Value(2), {3, 6, 1, 1}, "BbScl");
    // The view's third column (1, _, 0) on the ground, turned a quarter: (0, 1).
    ExpectVector(Value(3), {0, 0, 1, 0}, "BbDir");
}

TEST_F(BillboardAccessoryTest, ABillboardTurnsAboutTheModelsUpAxisTowardsTheEye) {
    zuno::CBillboardAccessoryBase* billboard = Make(1, 2);
    ASSERT_NE(billboard, nullptr);
    auto* matrices = static_cast<zuno::CMatrixBillboardAccessory*>(billboard);
    Use(1);
    Use(2);
    zuno::S_BILLBOARD_VIEW view = View();
    view.eye = {5, 0, 0, 1};
    view.viewProjection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 7, 1}}};
    billboard->Update(Table(), view);
    // The eye lies along +X from the target, so the third row is (1, 0, 0). Up cross that row
    // gives the first, (0, 0, -1). With the columns scaled by 2, 3 and 4 these become 2 and -4.
    const S_MATRIX44 expected = {{{0, 0, -4, 0}, {0, 3, 0, 0}, {2, 0, 0, 0}, {0, 0, 0, 1}}};
    ExpectMatrix(matrices->localToWorld, expected, "L2W");
    S_MATRIX44 moved = expected;
    // Only the last row has a w of 1, so it alone picks up the projection's offset of 7.
    moved.m[3][2] = 7;
    ExpectMatrix(matrices->localToProjection, moved, "L2P");
    // The third row on the ground is (2, 0): turned 135 degrees.
    ExpectVector(Value(2), {-kHalfSqrt2, kHalfSqrt2, kHalfSqrt2, 0}, "BbDir", 1e-6f);
}

// When used is false the step is still written to the table, but the programs do not read it.
struct SStepCase {
    bool used;
    float step;
    S_VECTOR4 direction;
};

TEST_F(BillboardAccessoryTest, SwitchFourTurnsByTheStepItsProgramsUse) {
    // Sine and cosine of 22.5 degrees. The expected directions have the form (-s, s, c) for some
    // angle: step 2 gives 90 degrees, step 4 gives 135, and a step of 0.707 gives 157.5, where s
    // is k3 and c is -k4.
    const float k3 = 0.38268343f;
    const float k4 = 0.9238795f;
    const SStepCase cases[] = {
        {true, 3, {0, 0, 1, 0}},  // the default step leaves the direction as it is
        {true, 2, {-1, 1, 0, 0}},
        {true, 4, {-kHalfSqrt2, kHalfSqrt2, -kHalfSqrt2, 0}},
        {true, kHalfSqrt2, {-k3, k3, -k4, 0}},
        {false, 2, {0, 0, 1, 0}},
    };
    for (const SStepCase& c : cases) {
        zuno::CBillboardAccessoryBase* eye = Make(2, 4);
        ASSERT_NE(eye, nullptr);
        Use(0);
        Use(3);
        if (c.used) Use(4);
        const S_VECTOR4 step = {c.step, c.step, c.step, c.step};
        // Set before Update, which reads the step from the table; this replaces the default of 3.
        zuno::SetShaderParamFloat4(Table(), 4, &step);
        eye->Update(Table(), View());
        ExpectVector(Value(3), c.direction, "BbDir", 1e-6f);
        ExpectVector(Value(0), {0, 0, 5, 0}, "BbPos: the eye");
        ExpectVector(Value(1), {0, 1, 0, 0}, "BbAxisY: the model's up axis normalised");
        ExpectVector(Value(2), {1, 1, 1, 0}, "BbL2WScl unused: kept");
    }
}

TEST_F(BillboardAccessoryTest, ShadowKindsFaceTheShadowMapsLight) {
    struct SCase {
        std::int32_t type;
        S_MATRIX44 shadow;
        S_MATRIX44 localToWorld;
        S_MATRIX44 localToProjection;
    };
    // A shadow matrix that doubles depth; its inverse looks down -Z. A swap of z and w leaves the inverse
    // without a w term, where the depth term itself is taken.
    const S_MATRIX44 deep = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}};
    const S_MATRIX44 swapped = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}}};
    // Looking down -Z the third row is (0, 0, -1), and up cross it gives (-1, 0, 0) as the first.
    // Scaled by the model, these are -4 and -2.
    const S_MATRIX44 facing = {{{-2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, -4, 0}, {0, 0, 0, 1}}};
    // The same matrix as for the sprite that faces the camera, since this kind builds its world
    // matrix from the view.
    const S_MATRIX44 sprite = {{{0, 0, -4, 1}, {0, 3, 0, 2}, {2, 0, 0, 3}, {0, 0, 0, 1}}};
    // The view truly inverted, then scaled. Its offset (1, 2, 3) taken back through the rotation
    // is (-3, -2, 1), and times 2, 3 and 4 that is (-6, -6, 4).
    const S_MATRIX44 cameraToWorld = {{{0, 0, -4, 0}, {0, 3, 0, 0}, {2, 0, 0, 0}, {-6, -6, 4, 1}}};
    // The model's scale with neither turn nor position.
    const S_MATRIX44 axis = {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}};
    const SCase cases[] = {
        {zuno::kBillboardSpriteShadow,
         deep,
         facing,
         {{{-2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, -8, 0}, {0, 0, 0, 1}}}},
        {zuno::kBillboardSpriteShadow,
         swapped,
         facing,
         {{{-2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 0, -4}, {0, 0, 1, 0}}}},
        {zuno::kBillboardAxisShadow,
         deep,
         facing,
         {{{-2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, -8, 0}, {0, 0, 0, 1}}}},
        {zuno::kBillboardSpriteShadowTypeC, kIdentity, sprite, cameraToWorld},
        {zuno::kBillboardAxisShadowTypeC,
         deep,
         axis,
         {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 8, 0}, {0, 0, 0, 1}}}},
    };
    for (const SCase& c : cases) {
        zuno::CBillboardAccessoryBase* accessory = Make(c.type, 0);
        ASSERT_NE(accessory, nullptr);
        // Only the world matrix is marked as used, yet both matrices are checked: one of them in
        // use is enough to compute the pair.
        Use(0);
        zuno::S_BILLBOARD_VIEW view = View();
        // Each expected projection is the world matrix times this one. With the doubled depth the
        // -4 becomes -8; with z and w swapped it moves to the fourth column.
        view.shadow = c.shadow;
        accessory->Update(Table(), view);
        const auto* matrices = static_cast<zuno::CMatrixBillboardAccessory*>(accessory);
        ExpectMatrix(matrices->localToWorld, c.localToWorld, "L2W");
        ExpectMatrix(matrices->localToProjection, c.localToProjection, "L2P");
    }
}

TEST_F(BillboardAccessoryTest, ApplyTakesTheViewFromTheStateManager) {
    zuno::CBillboardAccessoryBase* eye = Make(2, 0);
    ASSERT_NE(eye, nullptr);
    Use(0);
    Use(2);
    zuno::S_CAMERA* camera = &manager->defaultCamera;
    // The eye is set on the default camera, which has an effect only while the view block points
    // to it.
    ASSERT_EQ(manager->viewBlock->camera, camera);
    camera->eye = {1, 2, 3, 1};
    // The first bone's slot: the world matrix's columns, here a scale of (2, 3, 4).
    zuno::S_VECTOR4* columns = manager->constantBuffers->mL2W;
    columns[0] = {2, 0, 0, 0};
    columns[1] = {0, 3, 0, 0};
    columns[2] = {0, 0, 4, 0};
    // Apply has no view argument, so both results below can only come from the manager's camera
    // and constant buffers.
    eye->Apply(&shader);
    // The eye's w of 1 is not copied; the parameter keeps 0 there.
    ExpectVector(Value(0), {1, 2, 3, 0}, "BbPos");
    ExpectVector(Value(2), {2, 3, 4, 0}, "BbL2WScl");
}

}  // namespace
}  // namespace zuno_test
