/*
 * Tests how the shader state manager turns parameter values, views, lights and bones into device
 * constants. The fixture creates a manager on a test device and hands it to a shader; a test then
 * calls the manager and reads the table entries, dirty masks or constant buffers that changed.
 * Dirty masks link the steps: setters mark entries, binding a program marks entries whose
 * registers are new or moved, and a commit uploads what is both marked and enabled, then clears
 * the masks. Creating and binding already leave marks, so many tests clear the masks before
 * checking a call. The later tests bind programs and compare logged device calls with the marks.
 */
#include "engine/render/shader_state_manager.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "math/matrix_math.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_system.h"
#include "engine/render/shader.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_param_setters.h"
#include "tests/engine/render/constant_call_log.h"
#include "tests/engine/render/shader_constants_fixture.h"

namespace zuno_test {
namespace {

using zuno::CShader;
using zuno::CShaderParameterTable;
using zuno::CShaderStateManager;
using zuno::S_MATRIX44;
using zuno::S_SHADER_PARAMETER_DESC;
using zuno::S_SHADER_PARAMETER_DESC_NODE;
using zuno::S_SHADER_PARAMETER_ENTRY;
using zuno::S_VECTOR4;
using zuno::ShaderParamBit;

constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

void ExpectVector(const float* actual, const S_VECTOR4& expected) {
    EXPECT_FLOAT_EQ(actual[0], expected.x);
    EXPECT_FLOAT_EQ(actual[1], expected.y);
    EXPECT_FLOAT_EQ(actual[2], expected.z);
    EXPECT_FLOAT_EQ(actual[3], expected.w);
}

void ExpectVector(const S_VECTOR4& actual, const S_VECTOR4& expected) {
    ExpectVector(&actual.x, expected);
}

// Compares the first three integer words; the fourth is not checked.
void ExpectWords(const S_SHADER_PARAMETER_ENTRY& entry, std::int32_t a, std::int32_t b, std::int32_t c) {
    EXPECT_EQ(entry.value.ints[0], a);
    EXPECT_EQ(entry.value.ints[1], b);
    EXPECT_EQ(entry.value.ints[2], c);
}

// Puts a manager behind the shader so that a test can bind it straight away. The shader starts
// without an archive, and tests that need draw parameters enabled through one call GiveArchive
// themselves.
class StateManagerTest : public ShaderConstantsTest {
protected:
    void SetUp() override {
        ShaderConstantsTest::SetUp();
        manager = CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);
        shader.stateManager = manager;
    }

    // Returns a reference into the live table, so a read after a manager call sees the new value.
    S_SHADER_PARAMETER_ENTRY& Draw(std::int32_t index) { return manager->drawTable->Entry(index); }
    bool DrawDirty(std::int32_t index) { return (manager->drawTable->dirty & ShaderParamBit(index)) != 0; }
    // Empties the six masks but leaves values, sources and dirty spans as they are. A later check
    // of dirtyLength therefore means something only together with a check of the entry's bit.
    void ClearDirty() {
        for (CShaderParameterTable* table :
             {manager->objectTable, manager->materialTable, manager->lightTable, manager->cameraTable,
              manager->drawTable, manager->lightSourceTable}) {
            table->dirty = 0;
        }
    }

    // The shader lets go of its archive while the base fixture is still set up, so this must come
    // before the base teardown.
    void TearDown() override {
        GiveArchive(&shader, nullptr);
        ShaderConstantsTest::TearDown();
    }

    CShader shader;
};

TEST_F(StateManagerTest, OneManagerWithItsDefaults) {
    // A second CreateInstance hands back the same manager with one more reference, which is why
    // the count reads 2 and must be released once here.
    EXPECT_EQ(CShaderStateManager::CreateInstance(device, nullptr), manager);
    EXPECT_EQ(manager->GetRefCount(), 2);
    EXPECT_EQ(manager->Release(), 1);
    // A lower bound, because other allocations may carry the same tag.
    EXPECT_GE(system->GetAllocator()->BytesInUseByTag(6),
              static_cast<std::int32_t>(sizeof(CShaderStateManager)));

    const zuno::S_CAMERA& camera = manager->defaultCamera;
    EXPECT_EQ(manager->viewBlock, &manager->defaultView);
    EXPECT_EQ(manager->defaultView.camera, &camera);
    ExpectVector(camera.target, {0, 0, 1, 0});
    ExpectVector(camera.up, {0, 1, 0, 0});
    EXPECT_FLOAT_EQ(camera.nearClip, 0.01f);
    EXPECT_FLOAT_EQ(camera.farClip, 1.0f);
    EXPECT_FLOAT_EQ(camera.fieldOfView, 0.7853982f);
    EXPECT_EQ(camera.roll, 0.0f);
    EXPECT_EQ(camera.orthographicScale, 1.0f);
    EXPECT_EQ(camera.flags, 0u);
    EXPECT_EQ(camera.extraValue, 2.0f);
    // Looking down +Z with a right-handed look-at mirrors x and z.
    EXPECT_TRUE(CompareMatrix44(&camera.lookAt, &camera.view));
    EXPECT_FLOAT_EQ(camera.view.m[0][0], -1.0f);
    EXPECT_FLOAT_EQ(camera.view.m[2][2], -1.0f);
    // The field of view is a quarter turn halved, pi/4, so the vertical scale is cot(pi/8) =
    // 2.4142135.
    EXPECT_FLOAT_EQ(camera.projection.m[1][1], 2.4142135f);
    // This is far / (near - far) with near 0.01 and far 1, which maps view depth to the range 0 to
    // 1.
    EXPECT_FLOAT_EQ(camera.projection.m[2][2], 1.0f / (0.01f - 1.0f));
    // The view's -1 times the projection's 2.4142135. In the same way m[2][3] below is the view's
    // -1 times the projection's -1.
    EXPECT_FLOAT_EQ(camera.viewProjection.m[0][0], -2.4142135f);
    EXPECT_FLOAT_EQ(camera.viewProjection.m[2][3], 1.0f);

    ExpectVector(manager->materialTable->Entry(0).value.floats, {1, 1, 1, 1});
    ExpectVector(manager->materialTable->Entry(3).value.floats, {0, 0, 0, 1});
    ExpectVector(manager->materialTable->Entry(4).value.floats, {0, 0, 1, 1});
    EXPECT_EQ(manager->materialTable->Entry(5).source, zuno::kShaderSourceInline) << "vMatSrc: inline zeros";
    // 0x5F is binary 1011111: bits 0 to 4 and bit 6 are set, and bit 5, the inline zeros, is
    // clear.
    EXPECT_EQ(manager->materialTable->dirty, 0x5Fu) << "every default but vMatSrc";
    ExpectVector(Draw(zuno::kDrawTimer).value.floats, {0, 0, 3600.0f, 0});
    ExpectVector(Draw(zuno::kDrawJitter).value.floats, {1, 1, 1, 1});
    EXPECT_EQ(Draw(zuno::kDrawControl).source, zuno::kShaderSourceUnset);
    EXPECT_EQ(Draw(zuno::kDrawL2P).source, zuno::kShaderSourceBuffer4);
    EXPECT_EQ(Draw(zuno::kDrawScattering).source, zuno::kShaderSourceBuffer2);
    for (std::int32_t i = zuno::kLightDirections; i <= zuno::kLightCones; ++i) {
        EXPECT_EQ(manager->lightTable->Entry(i).source, zuno::kShaderSourcePacked);
    }
    // 384 vectors are 128 bones of three rows each.
    EXPECT_EQ(manager->objectTable->Entry(zuno::kObjectL2W).elementCount, 384);
    EXPECT_EQ(manager->objectTable->Entry(zuno::kObjectP2S).source, zuno::kShaderSourceBuffer4);
    EXPECT_TRUE(CompareMatrix44(&manager->constantBuffers->mW2P, &kIdentity));
    EXPECT_TRUE(CompareMatrix44(&manager->constantBuffers->mP2S[3], &kIdentity));
    ExpectVector(manager->constantBuffers->materialColorFactors[2], {1, 1, 1, 1});
    EXPECT_EQ(manager->shadowFilterSize, 32u);
    EXPECT_EQ(manager->fogMode, 1u);
    EXPECT_EQ(manager->fogEnabled, 1);
    EXPECT_EQ(manager->forceVertexRebind, 1);
}

// The manager holds one reference on the device and gives it back when its own count reaches 0. A
// new manager is created at the end so that the fixture's pointer is valid again at teardown.
TEST_F(StateManagerTest, DestroyingTheManagerDropsItsDeviceReference) {
    const std::int32_t withManager = device->GetRefCount();
    EXPECT_EQ(manager->Release(), 0);
    manager = nullptr;
    EXPECT_EQ(device->GetRefCount(), withManager - 1);
    manager = CShaderStateManager::CreateInstance(device, nullptr);
    EXPECT_EQ(manager->GetRefCount(), 1) << "a new manager after the last one went";
}

TEST_F(StateManagerTest, BindingAShaderTakesItsTablesAndUnbindingClearsThem) {
    // The first entry has count 0, a single inline value. The second is an array of 2 with no
    // buffer bound to it, so its source stays unset and binding must not mark it.
    const S_SHADER_PARAMETER_DESC own[] = {{"own", 3, zuno::kShaderParamFloat4, 0}, {"unset", 3, 4, 2}};
    const S_SHADER_PARAMETER_DESC_NODE node = {nullptr, 0, 2, own};
    zuno::TShaderParameterTableStorage<2> storage{};
    storage.table.Initialize(&node);
    shader.parameterTables[1] = &storage.table;
    // The two mask bits become the draw table's active count of 2 once the shader is bound.
    zuno::CShaderFile* archive =
        MaskArchive(ShaderParamBit(zuno::kDrawSkin) | ShaderParamBit(zuno::kDrawShadowLoop));
    GiveArchive(&shader, archive);
    // The test drops its own reference here; the bind below still reads the archive through the
    // shader.
    archive->Release();

    manager->BindShader(&shader);
    EXPECT_EQ(manager->currentShader, &shader);
    EXPECT_EQ(manager->shaderTables[1], &storage.table);
    EXPECT_EQ(storage.table.dirty, ShaderParamBit(0)) << "marked whole; the unset entry stays clean";
    EXPECT_EQ(manager->drawTable->activity->activeCount, 2u);
    EXPECT_EQ(manager->drawTable->vertexSlots, 1u);
    EXPECT_EQ(manager->drawTable->pixelSlots, 1u);

    // Cleared by hand, so that a repeated bind that marked the table again would show up.
    storage.table.dirty = 0;
    manager->BindShader(&shader);
    EXPECT_EQ(storage.table.dirty, 0u) << "binding the current shader again changes nothing";

    // Unbinding also takes the local table out of the manager, which must happen before the
    // storage goes out of scope.
    manager->BindShader(nullptr);
    EXPECT_EQ(manager->currentShader, nullptr);
    EXPECT_EQ(manager->shaderTables[1], nullptr);
    EXPECT_EQ(manager->drawTable->activity->activeCount, 0u);
    EXPECT_EQ(manager->drawTable->activity->lastMask, 0u);
    EXPECT_EQ(manager->drawTable->vertexSlots, 0u);
}

// Runs the same commit twice, first without an archive and then with one whose mask holds the bone
// loop bit. The material color goes out both times, while the bone loop integer needs the archive.
TEST_F(StateManagerTest, AShaderWithoutItsArchiveUploadsNoDrawParameter) {
    zuno::CDX9HLVertexShader* program =
        MakeVertexProgram({IntConstant("nBLoop", 3), VectorConstant("cDiff", 4)});
    zuno::CShaderFile* archive = MaskArchive(ShaderParamBit(zuno::kDrawBoneLoop));
    for (zuno::CShaderFile* source : {static_cast<zuno::CShaderFile*>(nullptr), archive}) {
        SCOPED_TRACE(source == nullptr ? "without archive" : "with archive");
        GiveArchive(&shader, source);
        manager->BindShader(&shader);
        auto binding = Bind(program, ManagerSlotNames(manager, shader.parameterTables, true));
        // The same program is bound in both passes; forcing the rebind makes its valued entries
        // dirty again, so the color is there to send.
        manager->forceVertexRebind = 1;
        manager->BindVertexProgram(&binding->list);
        // The count differs between the passes because a repeated count is ignored and would mark
        // nothing.
        manager->SetSkinWeightCount(source == nullptr ? 2 : 5);

        // The log starts after the binds, so what it holds comes from the commit.
        CConstantCallLog log;
        manager->CommitConstants();
        bool boneLoopSent = false;
        bool colorSent = false;
        for (const SConstantCall& call : log.Calls()) {
            boneLoopSent |= call.bank == EConstantBank::Int && call.start == 3;
            colorSent |= call.bank == EConstantBank::Float && call.start == 4;
        }
        EXPECT_EQ(boneLoopSent, source != nullptr);
        EXPECT_TRUE(colorSent);
        manager->BindShader(nullptr);
        manager->BindVertexProgram(nullptr);
    }
    // The shader gives up the archive first, then the test drops the reference it kept through
    // both passes.
    GiveArchive(&shader, nullptr);
    archive->Release();
}

// Binding compares the light counts the shader asks for with the counts last packed. Asking for 2
// points with 2 packed leaves the light sources clean; asking for 3 with 2 packed marks them for
// packing again.
TEST_F(StateManagerTest, OnlyChangedLightCountsAskForARepack) {
    // The view offers three points, so a demand of 2 and one of 3 can both be met.
    zuno::S_POINT_LIGHT points[3] = {};
    manager->defaultView.pointLights = points;
    manager->defaultView.lightCounts[zuno::kLightPoint] = 3;
    manager->BindPointLights(3);
    shader.presence = CShader::Present(0);
    shader.lightRecord.lightCounts[zuno::kLightPoint] = 2;
    manager->packedLightCounts[zuno::kLightPoint] = 2;
    ClearDirty();
    manager->BindShader(&shader);
    EXPECT_EQ(manager->lightSourceTable->dirty, 0u);

    CShader other;
    other.stateManager = manager;
    other.presence = CShader::Present(0);
    other.lightRecord.lightCounts[zuno::kLightPoint] = 3;
    manager->BindShader(&other);
    EXPECT_EQ(manager->lightSourceTable->dirty, ShaderParamBit(zuno::kLightDirectional));
    // The marked span starts at 0 and covers the entry in full, since a changed count can move
    // lights anywhere in the packed data.
    EXPECT_EQ(manager->lightSourceTable->Entry(0).dirtyFirst, 0);
    EXPECT_EQ(manager->lightSourceTable->Entry(0).dirtyLength, 16) << "the entry's whole count";
}

TEST_F(StateManagerTest, ViewConstantsComeFromTheViewBlockAndItsCamera) {
    zuno::S_CAMERA camera = manager->defaultCamera;
    camera.eye = {1, 2, 3, 1};
    camera.nearClip = 2.0f;
    camera.farClip = 10.0f;
    zuno::S_SHADER_VIEW view{};
    view.camera = &camera;
    view.ambient = {0.1f, 0.2f, 0.3f, 1};
    manager->viewBlock = &view;
    // Stored in advance so that the first call finds the view-projection unchanged and leaves the
    // object table's matrix unmarked.
    manager->constantBuffers->mW2P = camera.viewProjection;
    ClearDirty();

    manager->ApplyViewConstants();
    ExpectVector(manager->cameraTable->Entry(zuno::kCameraEye).value.floats, {1, 2, 3, 1});
    // With near 2 and far 10 the range is 8, giving 1/8, -2/8, 8 and 2. Depth times x plus y then
    // runs from 0 at the near plane to 1 at the far plane.
    ExpectVector(manager->cameraTable->Entry(zuno::kCameraDepth).value.floats, {0.125f, -0.25f, 8, 2});
    ExpectVector(manager->lightTable->Entry(zuno::kLightAmbient).value.floats, view.ambient);
    EXPECT_EQ(manager->objectTable->dirty & ShaderParamBit(zuno::kObjectW2P), 0u)
        << "unchanged view-projection";
    // The stored world-view matrix is the transpose of the camera's view. Three vectors are enough
    // to carry it, hence the span of 3 below.
    EXPECT_FLOAT_EQ(manager->constantBuffers->mWV.m[0][2], camera.view.m[2][0]);
    EXPECT_TRUE(DrawDirty(zuno::kDrawWorldView));
    EXPECT_EQ(Draw(zuno::kDrawWorldView).dirtyLength, 3);

    // One changed element is enough to have the matrix copied and marked.
    camera.viewProjection.m[3][0] = 5.0f;
    manager->ApplyViewConstants();
    EXPECT_NE(manager->objectTable->dirty & ShaderParamBit(zuno::kObjectW2P), 0u);
    EXPECT_EQ(manager->constantBuffers->mW2P.m[3][0], 5.0f);
    // The view and camera are locals, so the manager must go back to its own view before they
    // disappear.
    manager->viewBlock = &manager->defaultView;
}

TEST_F(StateManagerTest, SkinWeightCountsSetTheFlagsAndTheWeightMask) {
    manager->SetSkinWeightCount(3);
    // Three weights set the first two flags; six weights, tested further down, set the first and
    // the third.
    ExpectWords(Draw(zuno::kDrawSkin), 1, 1, 0);
    EXPECT_EQ(Draw(zuno::kDrawBoneLoop).value.ints[0], 3);
    const float expected[8] = {1, 1, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(manager->constantBuffers->wmask, expected, sizeof(expected)), 0);
    EXPECT_TRUE(DrawDirty(zuno::kDrawWeightMask));
    // The mask is eight floats, one per possible weight, so it takes two vectors.
    EXPECT_EQ(Draw(zuno::kDrawWeightMask).dirtyLength, 2);

    ClearDirty();
    // The count already in force, 8 and -1 are all ignored. If one of them were taken, the draw
    // table would be dirty below.
    manager->SetSkinWeightCount(3);
    manager->SetSkinWeightCount(8);
    manager->SetSkinWeightCount(-1);
    EXPECT_EQ(manager->drawTable->dirty, 0u);
    manager->SetSkinWeightCount(6);
    ExpectWords(Draw(zuno::kDrawSkin), 1, 0, 1);
}

// Each bone takes three vectors, so the bone count sets the element count, and a dirty span that
// reaches past the new end is cut.
TEST_F(StateManagerTest, BoneCountsCutTheBonePaletteSpan) {
    S_SHADER_PARAMETER_ENTRY& bones = manager->objectTable->Entry(zuno::kObjectL2W);
    // The span covers vectors 4 to 9. Two bones leave vectors 0 to 5, so the part from 4 to 5
    // remains, with length 2.
    zuno::MarkShaderConstantRangeDirty(manager->objectTable, zuno::kObjectL2W, 4, 6);
    manager->SetBoneCount(2);
    EXPECT_EQ(bones.elementCount, 6);
    EXPECT_EQ(bones.dirtyFirst, 4);
    EXPECT_EQ(bones.dirtyLength, 2);
    manager->SetBoneCount(0);
    EXPECT_EQ(bones.dirtyLength, 0);
    // A span cut to nothing also loses its dirty bit, so a commit finds no empty upload to make.
    EXPECT_EQ(manager->objectTable->dirty & ShaderParamBit(zuno::kObjectL2W), 0u);
    manager->SetBoneCount(1000);
    EXPECT_EQ(bones.elementCount, 384) << "no more bones than the palette holds";
}

TEST_F(StateManagerTest, ABoneMatrixGoesIntoThePaletteAsThreeTransposedRowsUnmarked) {
    zuno::S_MATRIX44 bone{};
    // Sixteen different values, so a swapped row or column cannot pass unnoticed.
    for (int i = 0; i < 16; ++i) bone.m[i / 4][i % 4] = static_cast<float>(i + 1);
    ClearDirty();
    manager->SetShaderMatrix3x4(5, &bone);
    // Bone 5 starts at vector 5 * 3 = 15. Its first stored row is the matrix's first column, 1, 5,
    // 9, 13; the fourth column, 4, 8, 12, 16, is dropped.
    const zuno::S_VECTOR4* rows = &manager->constantBuffers->mL2W[15];
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(rows[r].x, bone.m[0][r]);
        EXPECT_EQ(rows[r].y, bone.m[1][r]);
        EXPECT_EQ(rows[r].z, bone.m[2][r]);
        EXPECT_EQ(rows[r].w, bone.m[3][r]);
    }
    // The write does not mark the palette. The caller has to mark the range it filled, or a commit
    // will not send it.
    EXPECT_EQ(manager->objectTable->dirty, 0u);
    // Outside the 128-bone palette nothing is written.
    const zuno::S_SHADER_CONSTANT_BUFFERS before = *manager->constantBuffers;
    // Bone 128 would start at vector 384, just past the palette's end, and -1 would fall before
    // its start. Comparing the whole buffer block also catches a write that lands in a
    // neighbouring field.
    manager->SetShaderMatrix3x4(128, &bone);
    manager->SetShaderMatrix3x4(-1, &bone);
    EXPECT_EQ(std::memcmp(&before, manager->constantBuffers, sizeof(before)), 0);
}

// Runs the filter modes against their three flags, loop count and jitter z. Where a mode sets the
// loop count it is 8 * mode - 28: 4 for mode 4, 12 for mode 5 and 28 for mode 7.
TEST_F(StateManagerTest, ShadowFilterModesSetTheirConstants) {
    struct SCase {
        std::uint32_t mode;
        std::int32_t flags[3];
        std::int32_t loop;  // "nSSLoop", -1 when the mode leaves it
        float jitterZ;
    };
    const SCase cases[] = {
        {0, {0, 0, 0}, -1, 1.0f},      {1, {1, 0, 0}, -1, 1.0f},     {2, {1, 1, 0}, -1, 1.0f},
        {3, {1, 0, 1}, -1, 1.0f},      {4, {1, 1, 1}, 4, 1.0f / 16}, {5, {1, 1, 1}, 12, 1.0f / 32},
        {7, {1, 1, 1}, 28, 1.0f / 64}, {8, {1, 1, 1}, -1, 1.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.mode);
        // Both constants are reset for each case, because modes that leave them alone would
        // otherwise show the previous case's values: mode 8 would read 28 and 1/64 from mode 7.
        zuno::SetShaderParamInt(manager->drawTable, zuno::kDrawShadowLoop, -1);
        const S_VECTOR4 jitter = {1, 1, 1, 1};
        zuno::SetShaderParamFloat4(manager->drawTable, zuno::kDrawJitter, &jitter);
        manager->shadowFilterMode = c.mode;
        manager->ApplyShadowFilterMode();
        ExpectWords(Draw(zuno::kDrawShadowMap), c.flags[0], c.flags[1], c.flags[2]);
        EXPECT_EQ(Draw(zuno::kDrawShadowLoop).value.ints[0], c.loop);
        ExpectVector(Draw(zuno::kDrawJitter).value.floats, {1, 1, c.jitterZ, 1});
    }
}

TEST_F(StateManagerTest, TheShadowFilterSetterStoresSizeThenMode) {
    manager->SetShadowFilter(2, 24);
    EXPECT_EQ(manager->shadowFilterMode, 2u);
    // Mode 2 sets no loop count of its own, so the size passed in stays.
    EXPECT_EQ(Draw(zuno::kDrawShadowLoop).value.ints[0], 24);
    ExpectWords(Draw(zuno::kDrawShadowMap), 1, 1, 0);
    manager->SetShadowFilter(6, 24);
    // Mode 6 gives 8 * 6 - 28 = 20, which replaces the 24 just stored.
    EXPECT_EQ(Draw(zuno::kDrawShadowLoop).value.ints[0], 20) << "the mode's loop count wins";
    ClearDirty();
    // The entry now holds 20, not 24, so the repeat has to be recognised from the stored mode and
    // size, not from the entry's value.
    manager->SetShadowFilter(6, 24);
    EXPECT_EQ(manager->drawTable->dirty, 0u);
}

// UpdateObjectMatrices rebuilds two matrices from bone 0: local to projection, which depends on
// the bone and on mW2P, and the inverse transpose, which depends on the bone alone. The object
// table's dirty bits decide which of them is rebuilt.
TEST_F(StateManagerTest, ObjectMatricesFollowTheFirstBone) {
    // Bone 0: scale (2, 4, 8), translation (1, 2, 3), stored as the first three rows of its transpose.
    zuno::S_VECTOR4* bones = manager->constantBuffers->mL2W;
    bones[0] = {2, 0, 0, 1};
    bones[1] = {0, 4, 0, 2};
    bones[2] = {0, 0, 8, 3};
    // The matrix starts as identity, so this is a plain shift of 7 along z.
    manager->constantBuffers->mW2P.m[3][2] = 7.0f;
    ClearDirty();
    manager->drawTable->enabled = ShaderParamBit(zuno::kDrawL2P) | ShaderParamBit(zuno::kDrawL2WT);
    manager->objectTable->dirty = ShaderParamBit(zuno::kObjectL2W);
    manager->UpdateObjectMatrices();

    const S_MATRIX44& l2p = manager->constantBuffers->mL2P;
    EXPECT_FLOAT_EQ(l2p.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(l2p.m[3][1], 2.0f);
    // The bone's z translation 3 plus the shift 7 gives 10.
    EXPECT_FLOAT_EQ(l2p.m[3][2], 3.0f + 7.0f);
    EXPECT_TRUE(DrawDirty(zuno::kDrawL2P));
    const S_MATRIX44& l2wt = manager->constantBuffers->mL2WT;
    // Inverting the scale 2, 4, 8 gives 1/2, 1/4, 1/8.
    EXPECT_FLOAT_EQ(l2wt.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(l2wt.m[1][1], 0.25f);
    EXPECT_FLOAT_EQ(l2wt.m[2][2], 0.125f);
    EXPECT_FLOAT_EQ(l2wt.m[3][3], 1.0f);
    EXPECT_EQ(Draw(zuno::kDrawL2WT).dirtyLength, 3);

    // Only the view-projection changed: mL2P follows, mL2WT does not.
    ClearDirty();
    manager->objectTable->dirty = ShaderParamBit(zuno::kObjectW2P);
    // The bone changes without its palette being marked. The first matrix picks up the 4 as it is
    // rebuilt for mW2P, while the second keeps 0.5 instead of 0.25: it follows the dirty bit, not
    // the contents.
    bones[0].x = 4.0f;
    manager->UpdateObjectMatrices();
    EXPECT_FLOAT_EQ(l2p.m[0][0], 4.0f);
    EXPECT_FLOAT_EQ(l2wt.m[0][0], 0.5f);
    EXPECT_FALSE(DrawDirty(zuno::kDrawL2WT));
}

TEST(StateManagerMatrices, InvertingA3x3AndThePerspectiveProjection) {
    // The nines lie outside the 3x3 part and must not affect the result. The 3x3 determinant is 8,
    // so an inverse exists.
    const S_MATRIX44 m = {{{2, 1, 0, 9}, {0, 1, 0, 9}, {1, 0, 4, 9}, {9, 9, 9, 9}}};
    S_MATRIX44 inverse;
    zuno::InvertMatrix3x3(&inverse, &m);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            float sum = 0;
            for (int k = 0; k < 3; ++k) sum += inverse.m[r][k] * m.m[k][c];
            EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-6f) << r << c;
        }
    }
    // The fourth row and column come out as in an identity matrix, not copied from the source's
    // nines.
    EXPECT_EQ(inverse.m[3][3], 1.0f);
    EXPECT_EQ(inverse.m[0][3], 0.0f);

    // The second row is twice the first, so the determinant is 0. The output must then keep what
    // it held before, its fourth row and column included, so callers need a usable matrix in it
    // beforehand.
    const S_MATRIX44 singular = {{{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    S_MATRIX44 untouched = m;
    zuno::InvertMatrix3x3(&untouched, &singular);
    EXPECT_TRUE(CompareMatrix44(&untouched, &m));

    S_MATRIX44 projection;
    // A field of view of pi/2 gives cot(pi/4) = 1. One of the 2.0 arguments halves m[1][1] to 0.5
    // and the other halves m[0][0] again to 0.25. Near 1 and far 3 give 3 / (1 - 3) = -1.5.
    zuno::MakePerspectiveProjection(&projection, 1.5707964f, 2.0f, 1.0f, 3.0f, 2.0f);
    EXPECT_FLOAT_EQ(projection.m[1][1], 0.5f);
    EXPECT_FLOAT_EQ(projection.m[0][0], 0.25f);
    EXPECT_FLOAT_EQ(projection.m[2][2], -1.5f);
    EXPECT_FLOAT_EQ(projection.m[2][3], -1.0f);
    EXPECT_FLOAT_EQ(projection.m[3][2], -1.5f);
    EXPECT_EQ(projection.m[3][3], 0.0f);
}

TEST_F(StateManagerTest, TheShadowPlaneComesFromTheDepthRange) {
    manager->UpdateShadowProjectionConstants();
    ExpectVector(Draw(zuno::kDrawShadowPlane).value.floats, {0, 0, 0, 1});

    // The fourth column of mW2P, 2, 4, 6, 5, is the plane that yields clip w for a world position.
    S_MATRIX44& w = manager->constantBuffers->mW2P;
    w.m[0][3] = 2;
    w.m[1][3] = 4;
    w.m[2][3] = 6;
    w.m[3][3] = 5;
    manager->constantBuffers->mW2S[0] = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}};
    manager->shadowNear = 1;
    manager->shadowFar = 3;
    manager->UpdateShadowProjectionConstants();
    // Undoing the shadow matrix's scale of 2 turns the plane into 1, 2, 3, 5. Subtracting it from
    // far 3 and dividing by the range 2 gives -1/2, -2/2, -3/2 and (3 - 5) / 2 = -1.
    ExpectVector(Draw(zuno::kDrawShadowPlane).value.floats, {-0.5f, -1.0f, -1.5f, -1.0f});
}

// Provides two vertex programs that differ in known ways: cDiff sits in register 0 in both, vEye
// moves from 5 to 6, and mW2P appears in the first alone.
class ProgramBindingTest : public StateManagerTest {
protected:
    void SetUp() override {
        StateManagerTest::SetUp();
        first = MakeVertexProgram(
            {VectorConstant("cDiff", 0), MatrixConstant("mW2P", 1), VectorConstant("vEye", 5)});
        second = MakeVertexProgram({VectorConstant("cDiff", 0), VectorConstant("vEye", 6)});
        manager->BindShader(&shader);
        firstList = Bind(first, ManagerSlotNames(manager, shader.parameterTables, true));
        secondList = Bind(second, ManagerSlotNames(manager, shader.parameterTables, true));
    }

    zuno::CDX9HLVertexShader* first = nullptr;
    zuno::CDX9HLVertexShader* second = nullptr;
    // The manager keeps the address of the bound list, so a binding must live for as long as it is
    // bound.
    std::unique_ptr<SProgramBinding> firstList;
    std::unique_ptr<SProgramBinding> secondList;
};

TEST_F(ProgramBindingTest, ProgramsRebindOnlyWhenTheyChangeOrARebindIsForced) {
    ClearDirty();
    manager->BindVertexProgram(&firstList->list);
    EXPECT_EQ(device->GetVertexShader(), first);
    EXPECT_EQ(manager->forceVertexRebind, 0);
    EXPECT_EQ(manager->vertexBinding, &firstList->list);
    EXPECT_NE(manager->materialTable->dirty & ShaderParamBit(0), 0u)
        << "the forced first bind marks valued entries";
    // A nonzero handle means that the bound program uses the entry; 0 means that it does not.
    EXPECT_NE(manager->objectTable->Entry(zuno::kObjectW2P).vertexHandle, 0u);

    ClearDirty();
    manager->BindVertexProgram(&firstList->list);
    EXPECT_EQ(manager->materialTable->dirty | manager->cameraTable->dirty | manager->objectTable->dirty, 0u);

    // vEye moves to another register: only it is marked.
    manager->BindVertexProgram(&secondList->list);
    EXPECT_EQ(device->GetVertexShader(), second);
    EXPECT_EQ(manager->cameraTable->dirty, ShaderParamBit(zuno::kCameraEye));
    // cDiff keeps register 0, so the value already on the device is still right and need not be
    // sent again.
    EXPECT_EQ(manager->materialTable->dirty, 0u);
    EXPECT_EQ(manager->objectTable->Entry(zuno::kObjectW2P).vertexHandle, 0u);

    manager->BindVertexProgram(nullptr);
    EXPECT_EQ(device->GetVertexShader(), nullptr);
    EXPECT_EQ(manager->materialTable->Entry(0).vertexHandle, 0u);
}

TEST_F(ProgramBindingTest, CommitsUploadDirtyEnabledEntriesAndClearEveryMask) {
    zuno::CDX9HLPixelShader* pixel = MakePixelProgram({VectorConstant("cDiff", 2)});
    auto pixelList = Bind(pixel, ManagerSlotNames(manager, shader.parameterTables, false));
    manager->BindVertexProgram(&firstList->list);
    manager->BindPixelProgram(&pixelList->list);

    CConstantCallLog log;
    // The flush sends the vertex side alone, yet the five table masks come out empty.
    manager->FlushVertexConstants();
    for (const SConstantCall& call : log.Calls()) EXPECT_TRUE(call.vertex);
    EXPECT_FALSE(log.Calls().empty());
    for (CShaderParameterTable* table : {manager->objectTable, manager->materialTable, manager->lightTable,
                                         manager->cameraTable, manager->drawTable}) {
        EXPECT_EQ(table->dirty, 0u);
    }

    log.Clear();
    const S_VECTOR4 color = {0.5f, 0.25f, 1, 1};
    zuno::SetShaderParamFloat4(manager->materialTable, 0, &color);
    // Marks an entry that no bound program reads; it must cost no device call and still lose its
    // bit.
    zuno::SetShaderParamFloat4(manager->materialTable, 5, &color);  // declared by neither program
    manager->CommitConstants();
    // One call for the vertex register 0 and one for the pixel register 2.
    ASSERT_EQ(log.Calls().size(), 2u);
    EXPECT_EQ(manager->materialTable->dirty, 0u) << "the unused entry's bit is dropped too";
    ExpectVector(VertexFloat(0), color);
    ExpectVector(PixelFloat(2), color);
}

// After a commit every dirty and enabled entry was sent exactly once over its span, on each side that
// uses it, and no mask is left dirty.
TEST_F(StateManagerTest, CommitSendsEachDirtyEnabledEntryOnceOverItsSpan) {
    constexpr std::uint32_t kEntries = 12;
    // A fixed seed makes the sequence repeat on each run, so a failing round number can be
    // reproduced.
    std::mt19937 random(20240611);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        static const char* const kNames[kEntries] = {"p0", "p1", "p2", "p3", "p4",  "p5",
                                                     "p6", "p7", "p8", "p9", "p10", "p11"};
        S_SHADER_PARAMETER_DESC desc[kEntries];
        for (std::uint32_t i = 0; i < kEntries; ++i) {
            // About half of the entries have count 0, a single inline value; the others are arrays
            // of 1 to 6 vectors.
            desc[i] = {kNames[i], static_cast<std::uint8_t>(1 + random() % 3), zuno::kShaderParamFloat4,
                       static_cast<std::uint16_t>(random() % 2 == 0 ? 0 : 1 + random() % 6)};
        }
        const S_SHADER_PARAMETER_DESC_NODE node = {nullptr, 0, kEntries, desc};
        zuno::TShaderParameterTableStorage<kEntries> storage{};
        CShaderParameterTable& table = storage.table;
        table.Initialize(&node);
        S_VECTOR4 buffers[kEntries][8] = {};
        for (std::uint32_t i = 0; i < kEntries; ++i) {
            // An array entry needs a buffer as its source, or it stays unset and is not marked.
            // Eight vectors are more than the largest count of 6.
            if (desc[i].count > 0)
                table.BindArrayKind2(static_cast<std::int32_t>(i), buffers[i], sizeof(buffers[i]));
        }

        // Each program declares a random part of the entries, each at its own registers from 40 up.
        std::vector<content::SShaderConstant> vertexConstants;
        std::vector<content::SShaderConstant> pixelConstants;
        std::uint16_t reg = 40;
        std::uint16_t registerOf[kEntries] = {};
        for (std::uint32_t i = 0; i < kEntries; ++i) {
            registerOf[i] = reg;
            // A program may declare fewer registers than the table has elements, so the commit has
            // to cut the upload at the program's size.
            const auto elements =
                static_cast<std::uint16_t>(desc[i].count == 0 ? 1 : 1 + random() % desc[i].count);
            if (random() % 4 != 0) vertexConstants.push_back(VectorConstant(kNames[i], reg, elements));
            if (random() % 4 != 0) pixelConstants.push_back(VectorConstant(kNames[i], reg, elements));
            // Steps of 8 exceed the largest declaration of 6 registers, so ranges never overlap
            // and the start register alone identifies the entry in the log.
            reg = static_cast<std::uint16_t>(reg + 8);
        }
        shader.parameterTables[0] = &table;
        manager->BindShader(&shader);
        auto vertexList =
            Bind(MakeVertexProgram(vertexConstants), ManagerSlotNames(manager, shader.parameterTables, true));
        auto pixelList =
            Bind(MakePixelProgram(pixelConstants), ManagerSlotNames(manager, shader.parameterTables, false));
        manager->BindVertexProgram(&vertexList->list);
        manager->BindPixelProgram(&pixelList->list);
        // Sends what the binds marked, so that the logged commit below deals with the marks made
        // next.
        manager->CommitConstants();

        for (std::uint32_t i = 0; i < kEntries; ++i) {
            const auto index = static_cast<std::int32_t>(i);
            if (random() % 2 == 0) continue;
            if (desc[i].count == 0) {
                const S_VECTOR4 value = {static_cast<float>(round), static_cast<float>(i), 0, 1};
                zuno::SetShaderParamFloat4(&table, index, &value);
            } else {
                // first lies inside the array and the length runs from 1 to what remains after it,
                // so the span is neither empty nor too long.
                const std::uint32_t first = random() % desc[i].count;
                zuno::MarkShaderConstantRangeDirty(&table, index, first,
                                                   1 + random() % (desc[i].count - first));
            }
        }
        // Mask and entries are copied before the commit, which clears the mask.
        const std::uint64_t sent = table.dirty & table.enabled;
        S_SHADER_PARAMETER_ENTRY expected[kEntries];
        std::memcpy(expected, table.Entries(), sizeof(expected));

        CConstantCallLog log;
        manager->CommitConstants();
        for (std::uint32_t i = 0; i < kEntries; ++i) {
            for (const bool vertex : {true, false}) {
                const S_SHADER_PARAMETER_ENTRY& e = expected[i];
                const std::uint32_t handle = vertex ? e.vertexHandle : e.pixelHandle;
                const std::uint32_t registers = vertex ? e.vertexRegisterCount : e.pixelRegisterCount;
                std::uint32_t want = 0;
                if ((sent & ShaderParamBit(static_cast<std::int32_t>(i))) != 0 && handle != 0) {
                    // An upload starts at the entry's first register, not at dirtyFirst, and runs
                    // to the end of the dirty span or of the declaration. With first 2 and length
                    // 3, a program with 6 registers gets 5 and one with 4 gets 4.
                    want =
                        registers == 0 ? 1 : std::min<std::uint32_t>(e.dirtyFirst + e.dirtyLength, registers);
                }
                std::vector<std::uint32_t> counts;
                for (const SConstantCall& call : log.Calls()) {
                    if (call.vertex == vertex && call.start == registerOf[i]) counts.push_back(call.count);
                }
                SCOPED_TRACE(::testing::Message() << "entry " << i << (vertex ? " vertex" : " pixel"));
                if (want == 0) {
                    EXPECT_TRUE(counts.empty());
                } else {
                    ASSERT_EQ(counts.size(), 1u);
                    EXPECT_EQ(counts[0], want);
                }
            }
        }
        for (CShaderParameterTable* t : {manager->objectTable, manager->materialTable, manager->lightTable,
                                         manager->cameraTable, manager->drawTable, &table}) {
            EXPECT_EQ(t->dirty, 0u);
        }
        // Bindings, table and buffers are locals of this round, so manager and shader must drop
        // them before the next one starts.
        manager->BindVertexProgram(nullptr);
        manager->BindPixelProgram(nullptr);
        manager->BindShader(nullptr);
        shader.parameterTables[0] = nullptr;
    }
}

}  // namespace
}  // namespace zuno_test
