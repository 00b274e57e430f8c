/*
 * Checks what CMeshShaderBinder sets up before it draws a primitive: the skinning request, bone
 * matrices, textures, character values, stencil and material parameters. The base fixture makes a
 * probe shader current, loads the sample model and points the binder at one sub-draw and one item.
 * Tests change these, call DrawSubMeshes and read the shader tables or the device. The binder
 * skips work it has already done, so tests plant foreign values or call ForgetShaderState to tell
 * a new binding from a kept one. The last fixture sends a character model through a whole pass and
 * reads the frame log.
 */
#include "game/render/mesh_shader_binder.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/motion_blur_shader.h"
#include "engine/render/shader.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_draw_group.h"
#include "engine/scene/scene.h"
#include "game/render/character_material_setup.h"
#include "game/render/character_shader_tables.h"
#include "game/render/frame_arenas.h"
#include "game/render/model_draw_pass.h"
#include "game/render/pooled_model_object.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/game/render/sample_shader_archive_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/model_writer.h"

namespace {

constexpr std::uint32_t kSkinAxis = 2;
constexpr std::uint32_t kMaterialAxis = 3;
// Device compare indices.
constexpr std::uint32_t kNotEqual = 5;
// Both indices are one less than the D3DCMPFUNC values, where NOTEQUAL is 6 and ALWAYS is 8.
constexpr std::uint32_t kAlways = 7;

// The order fixes the index that Own takes: 0 for cRim, 1 for maskScale, 2 for fBW, 3 for vTint.
constexpr zuno::S_SHADER_PARAMETER_DESC kOwnParameters[] = {
    {"cRim", 3, zuno::kShaderParamFloat4, 0},
    {"maskScale", 3, zuno::kShaderParamFloat, 0},
    {"fBW", 3, zuno::kShaderParamFloat, 0},
    {"vTint", 3, zuno::kShaderParamFloat4, 0},
};
constexpr zuno::S_SHADER_PARAMETER_DESC_NODE kOwnDescription = {nullptr, 0, 4, kOwnParameters};
constexpr zuno::S_SHADER_PARAMETER_DESC kBlurParameters[] = {
    {"mBones", 1, zuno::kShaderParamFloat4, 384},
    {"mPrev0", 1, zuno::kShaderParamMatrix, 1},
    {"mPrev1", 1, zuno::kShaderParamMatrix, 1},
    {"mPrev2", 1, zuno::kShaderParamMatrix, 1},
};
constexpr zuno::S_SHADER_PARAMETER_DESC_NODE kBlurDescription = {nullptr, 0, 4, kBlurParameters};

// Notes the skinning request it is asked to satisfy, the textures it is given and its commits.
class CProbeShader final : public zuno::CShader {
public:
    // The answer is the same for each request, so the copied words are the only trace of what the
    // binder asked for.
    zuno::S_VARIANT_PICK SelectSkinningVariant(const std::uint32_t* key) override {
        for (int i = 0; i < 4; ++i) skinKey[i] = key[i];
        return {0, true};
    }
    void SetEffectParameter(std::int32_t kind, const zuno::S_TEXTURE_RECORD*,
                            zuno::CDX9TexContext*) override {
        textureKinds.push_back(kind);
    }
    // The tests read one commit as one drawn primitive.
    bool CommitChanges() override {
        ++commits;
        return true;
    }

    std::uint32_t skinKey[4] = {};
    std::vector<std::int32_t> textureKinds;
    std::int32_t commits = 0;
};

// Row-vector form, with the translation in the fourth row. The rows sent to the shader are the
// transpose without its last row, so there the translation shows up in w.
zuno::S_MATRIX44 Translation(float x, float y, float z) {
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
}

class MeshShaderBinderTest : public zuno_test::GraphicsDeviceTest {
protected:
    static constexpr std::int64_t kHeap = 1 << 20;

    // Makes the probe shader current by hand, so that DrawSubMeshes can be called without
    // DrawMeshRange having begun a shader. The item has three output rows and no output stream
    // until a test sets one.
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        heap.Setup(buffer.get(), kHeap, 16);
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        scene = zuno::CScene::Create(device, &heap);
        ASSERT_NE(scene, nullptr);
        shader = std::make_unique<CProbeShader>();
        ASSERT_TRUE(shader->Setup(device, &heap, nullptr, &storage.table, &kOwnDescription, 0, nullptr,
                                  nullptr, nullptr, nullptr));
        state = shader->stateManager;
        // Every skinning request is one the current variant does not fit.
        shader->presence = zuno::CShader::Present(kSkinAxis) | zuno::CShader::Several(kSkinAxis) |
                           zuno::CShader::Present(kMaterialAxis);
        shader->skinRecord.skinCode = 99;
        scene->currentShader = shader.get();
        LoadModel(content::SampleModelContent());
        subDraw = data->meshGroups->ListGroup(0, 0)->Entries()[0];
        item.modelObject = &part;
        item.outputRows = 3;
        binder.subDraw = subDraw;
        binder.item = &item;
    }

    // The shader has to go before the heap is checked, since its Setup was given that heap. The
    // character tables and the material setup are released here for the derived fixtures too, and
    // also after tests that created neither.
    void TearDown() override {
        // The binder's index-buffer reference goes before the device does.
        if (binder.boundIndices != nullptr) binder.boundIndices->Release();
        binder.boundIndices = nullptr;
        part.ReleaseModel();
        scene->currentShader = nullptr;
        scene->Release();
        shader.reset();
        FreeCharacterShaderTables();
        ReleaseCharacterMaterialSetup();
        EXPECT_EQ(heap.BytesInUse(), 0);
        GraphicsDeviceTest::TearDown();
    }

    // Replaces the part's model. The part's reference is what keeps data valid afterwards, so data
    // lasts until the next LoadModel or ReleaseModel. subDraw still points into the old model, and
    // the caller has to fetch it again.
    void LoadModel(const content::SModelContent& model) {
        part.ReleaseModel();
        const std::vector<std::uint8_t> bytes = content::WriteModel(content::ModelFileOf(model));
        zuno::CByteArrayInputStream stream;
        stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        data = zuno::CModelData::CreateModelData(&stream, device, &heap, nullptr);
        ASSERT_NE(data, nullptr);
        part.SetModel(data, nullptr);
        data->Release();
    }

    const zuno::S_SHADER_PARAMETER_ENTRY& Bones() const {
        return state->objectTable->Entry(zuno::kObjectL2W);
    }
    const float* Own(std::int32_t index) { return storage.table.Entry(index).value.floats; }

    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CScene* scene = nullptr;
    zuno::TShaderParameterTableStorage<4> storage{};
    std::unique_ptr<CProbeShader> shader;
    zuno::CShaderStateManager* state = nullptr;
    zuno::CModelData* data = nullptr;
    const zuno::S_MESH_ENTRY* subDraw = nullptr;
    CPooledModelObject part;
    SDrawBatchRecord item{};
    CMeshShaderBinder binder;
};

TEST_F(MeshShaderBinderTest, TheSkinningModeFollowsTheItemsModeAndOutputRows) {
    struct SCase {
        const char* what;
        std::uint8_t skinningMode;
        std::uint8_t rows;
        std::uint32_t primitiveFlags;
        std::uint32_t expected[4];
    };
    // Mode 1 splits by row count: three rows ask for 96 in the first word and six for 160. Mode 2
    // with six rows gets the same 32 as mode 0. The no-count flag changes only the third word,
    // from 3 to 0.
    const SCase cases[] = {
        {"palettes", 0, 3, 0, {32, 0, 3, 0}},
        {"dual quaternions", 1, 3, 0, {96, 0, 3, 0}},
        {"scaled dual quaternions", 1, 6, 0, {160, 0, 3, 0}},
        {"another mode byte", 2, 6, 0, {32, 0, 3, 0}},
        {"no explicit matrix count", 0, 3, zuno::S_SUBMESH::kNoMatrixCount, {32, 0, 0, 0}},
    };
    zuno::S_SUBMESH& primitive = *(*data->submeshes)[0];
    for (const SCase& c : cases) {
        item.skinningMode = c.skinningMode;
        item.outputRows = c.rows;
        primitive.flags = c.primitiveFlags;
        // The shader and the palette are the same in all cases, so the remembered state is dropped
        // to have each request made afresh.
        binder.ForgetShaderState();
        binder.DrawSubMeshes(scene);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(shader->skinKey[i], c.expected[i]) << c.what << " word " << i;
    }
    EXPECT_EQ(shader->commits, 5);
}

TEST_F(MeshShaderBinderTest, OutputMatricesAreBoundInPlaceOncePerItemPaletteAndShader) {
    // Three entries of three rows, the sub-draw's palette from entry 0.
    std::vector<zuno::S_VECTOR4> output(2 * 3 * 3);
    // Of the 18 rows, the first nine are this frame's, and the rest leave room for the later draw
    // that takes the previous frame's matrices too.
    item.outputStream = output.data();
    item.listCount = 3;
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(Bones().value.buffer.data, output.data());
    // Three matrices of three 16-byte rows are 3 * 48 = 144 bytes. The dirty length counts the
    // same data in rows, 3 * 3 = 9.
    EXPECT_EQ(Bones().value.buffer.bytes, 3u * 48);
    EXPECT_EQ(Bones().dirtyLength, 9);

    // The same item, palette and shader: nothing is bound again, until the shader changes.
    zuno::S_VECTOR4 other[3] = {};
    // A foreign array goes into the entry, so that a binding made by the next draw would replace
    // it and show up.
    state->objectTable->BindArrayKind4(zuno::kObjectL2W, other, sizeof other);
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(Bones().value.buffer.data, other);
    binder.ForgetShaderState();
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(Bones().value.buffer.data, output.data());

    // A variant that takes the previous frame's matrices too binds twice as many.
    shader->skinRecord.flags = 0x80;
    item.skinningMode = 1;
    item.outputRows = 6;
    binder.ForgetShaderState();
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(Bones().value.buffer.bytes, 6u * 48);
    EXPECT_EQ(Bones().dirtyLength, 18);
}

// Binding would read past the end: the palette needs 3 * 3 = 9 rows and the output has only 2 * 3
// = 6. The binder leaves the stream unbound and draws all the same.
TEST_F(MeshShaderBinderTest, APaletteLargerThanTheItemsOutputIsNotBound) {
    std::vector<zuno::S_VECTOR4> output(2 * 3);
    item.outputStream = output.data();
    item.listCount = 2;  // the primitive's palette has three
    binder.DrawSubMeshes(scene);
    EXPECT_NE(Bones().value.buffer.data, output.data());
    EXPECT_EQ(shader->commits, 1) << "the primitive is still drawn";
}

TEST_F(MeshShaderBinderTest, WithoutOutputThePaletteIsComposedIntoTheBoneBlock) {
    // Palette 0 of the sample: bone 0 alone, then bones 1 and 2 times their inverse bind matrices (which move
    // them down by 50 and 90).
    const zuno::S_MATRIX44 bones[3] = {Translation(1, 2, 3), Translation(10, 70, 0), Translation(0, 90, 5)};
    item.matrixBlock = bones;
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(Bones().value.buffer.data, state->constantBuffers->mL2W);
    // The whole block of 128 matrices is bound, 128 * 48 = 6144 bytes, while only the nine rows
    // just composed count as dirty.
    EXPECT_EQ(Bones().value.buffer.bytes, 6144u);
    EXPECT_EQ(Bones().dirtyLength, 9);
    const zuno::S_VECTOR4* rows = state->constantBuffers->mL2W;
    // Slot 1 is bone 1 at height 70 moved down by 50, which gives 20. Slot 2 is bone 2 at height
    // 90 moved down by 90, which gives 0.
    const float translations[3][3] = {{1, 2, 3}, {10, 20, 0}, {0, 0, 5}};
    for (int slot = 0; slot < 3; ++slot) {
        for (int r = 0; r < 3; ++r) {
            const zuno::S_VECTOR4& row = rows[3 * slot + r];
            EXPECT_EQ(row.w, translations[slot][r]) << "slot " << slot << " row " << r;
            EXPECT_EQ((&row.x)[r], 1.0f) << "slot " << slot << " row " << r;
        }
    }
}

TEST_F(MeshShaderBinderTest, BonesOutsideTheSetAreTheIdentityAndPalettesStopAt128) {
    content::SModelContent model = content::SampleModelContent();
    // Two entries more than the 128 matrices that are composed. In each entry the first number
    // picks the inverse bind matrix and the third the bone.
    model.geometry.palettes[0].assign(130, {1, 0, 2});
    LoadModel(model);
    subDraw = data->meshGroups->ListGroup(0, 0)->Entries()[0];
    binder.subDraw = subDraw;
    // An entry naming a bone the part lacks, and a bind matrix the model lacks.
    auto& palette = *(*data->palettes)[0];
    // Bone 7 is past the three bones, so this slot becomes the identity. In the next entry bone 1
    // exists but bind matrix 40 does not, so the bone matrix is used alone.
    palette[0] = {0, 7, 7};
    palette[1] = {40, 0, 1};
    // A filler that no expected value equals, so a slot left unwritten cannot pass for the
    // identity.
    for (zuno::S_VECTOR4& row : state->constantBuffers->mL2W) row = {9, 9, 9, 9};
    const zuno::S_MATRIX44 bones[3] = {Translation(0, 0, 0), Translation(4, 0, 0), Translation(0, 6, 0)};
    item.matrixBlock = bones;
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(Bones().dirtyLength, 384) << "128 matrices";
    const zuno::S_VECTOR4* rows = state->constantBuffers->mL2W;
    EXPECT_EQ(rows[0].x, 1.0f);
    EXPECT_EQ(rows[0].w, 0.0f) << "the identity";
    EXPECT_EQ(rows[3].w, 4.0f) << "bone 1 without a bind matrix";
    // Row 3 * 127 + 1 = 382 holds the y part of the last slot: 6 from bone 2 minus 50 from bind
    // matrix 1.
    EXPECT_EQ(rows[3 * 127 + 1].w, -44.0f) << "bone 2 times bind matrix 1 in the last slot";
}

TEST_F(MeshShaderBinderTest, TheMotionBlurShaderAlsoGetsLastFramesMatrices) {
    zuno::TShaderParameterTableStorage<4> blurStorage{};
    auto blur = std::make_unique<zuno::CMotionBlurShader>();
    ASSERT_TRUE(blur->Setup(device, &heap, nullptr, &blurStorage.table, &kBlurDescription, 0, nullptr,
                            nullptr, nullptr, nullptr));
    scene->currentShader = blur.get();
    // Two entries of three rows for this frame, then last frame's copy behind them.
    std::vector<zuno::S_VECTOR4> output(2 * 3 * 3);
    item.outputStream = output.data();
    item.listCount = 3;
    item.keepPrevious = 1;
    // With the copy present, last frame's rows start after this frame's nine, at output[9].
    // Without it this frame's rows serve for both, so the previous and the current matrices are
    // equal.
    for (std::uint8_t copied : {0, 1}) {
        item.previousCopied = copied;
        binder.ForgetShaderState();
        binder.DrawSubMeshes(scene);
        EXPECT_EQ(Bones().value.buffer.data, output.data());
        EXPECT_EQ(blurStorage.table.Entry(0).value.buffer.data, copied != 0 ? &output[9] : output.data());
    }
    item.keepPrevious = 0;
    // Puts the shader's own array into the entry, so that the check can tell whether the draw
    // bound something else.
    blurStorage.table.BindArrayKind4(0, blur->boneMatrices, sizeof blur->boneMatrices);
    binder.ForgetShaderState();
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(blurStorage.table.Entry(0).value.buffer.data, blur->boneMatrices) << "without keep-previous";
    scene->currentShader = shader.get();
}

// A batched part of a draw group with two textures at stages 3 and 5, in two variants.
class MeshShaderBinderBatchTest : public MeshShaderBinderTest {
protected:
    // The pass 0 count makes the item a batch, without which the group's textures are not bound.
    // The records and the group are members because the device and the part keep pointers to them.
    void SetUp() override {
        MeshShaderBinderTest::SetUp();
        d3d = device->GetD3DDevice();
        for (d3d9::IDirect3DTexture9*& texture : d3dTextures) {
            ASSERT_EQ(d3d->CreateTexture(4, 4, 1, 0, d3d9::D3DFMT_A8R8G8B8, d3d9::D3DPOOL_MANAGED, &texture,
                                         nullptr),
                      d3d9::D3D_OK);
        }
        records[0].texture = d3dTextures[0];
        records[1].texture = d3dTextures[1];
        records[1].sampler.addressWord = 0x11;
        group.textures.count = 2;
        group.textures.stages[0] = 3;
        group.textures.stages[1] = 5;
        // The list is flat with two textures per variant: variant v starts at 2 * v, so variant 1
        // uses entries 2 and 3.
        group.textures.variants = variants;
        group.textures.variantCount = 2;
        part.drawGroup = &group;
        item.counts[SDrawBatchRecord::kPass0Count] = 1;
    }

    // The device must let go of both stages before the textures are released and the records go
    // away.
    void TearDown() override {
        device->SetTexture(3, nullptr);
        device->SetTexture(5, nullptr);
        for (d3d9::IDirect3DTexture9* texture : d3dTextures) texture->Release();
        MeshShaderBinderTest::TearDown();
    }

    std::uint32_t SrgbRead(std::uint32_t stage) {
        d3d9::DWORD value = 9;
        d3d->GetSamplerState(stage, d3d9::D3DSAMP_SRGBTEXTURE, &value);
        return value;
    }

    d3d9::IDirect3DDevice9* d3d = nullptr;
    d3d9::IDirect3DTexture9* d3dTextures[2] = {};
    zuno::S_TEXTURE_RECORD records[2] = {};
    // Variant 0: texture 0 read as sRGB, texture 1; variant 1: texture 1 read as sRGB at both stages.
    const zuno::S_DRAW_GROUP_TEXTURE variants[4] = {
        {&records[0], 0x80}, {&records[1], 0}, {&records[1], 0x80}, {&records[1], 0x80}};
    zuno::CModelDrawGroup group;
};

TEST_F(MeshShaderBinderBatchTest, TheGroupsTexturesAreBoundWhereTheDeviceHasOthersWithTheirGammaBit) {
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(device->GetTexture(3), &records[0]);
    EXPECT_EQ(device->GetTexture(5), &records[1]);
    EXPECT_EQ(device->GetGammaMask(), 1u << 3);
    EXPECT_EQ(SrgbRead(3), 1u);
    EXPECT_EQ(SrgbRead(5), 0u);

    // The device's textures are those of the group: nothing is bound again, so a gamma bit cleared behind
    // the binder's back stays clear.
    device->SetSamplerGamma(3, false);
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(device->GetGammaMask(), 0u);
    EXPECT_EQ(SrgbRead(3), 0u);

    // Variant 1 changes stage 3 only: its gamma bit follows the texture's flag, stage 5 keeps its own.
    group.textures.currentVariant = 1;
    // Both variants have records[1] at stage 5, so that stage is not bound again, and flag 0x80 of
    // variant 1 has no effect there yet.
    device->SetSamplerGamma(5, false);
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(device->GetTexture(3), &records[1]);
    EXPECT_EQ(device->GetGammaMask(), 1u << 3);
    EXPECT_EQ(SrgbRead(3), 1u);
    // Another sampler part at a stage is another binding.
    records[1].sampler.filterWord = 0x111;
    binder.DrawSubMeshes(scene);
    // Both stages hold records[1], so its changed sampler word makes both bind again, and now
    // stage 5 takes its flag as well.
    EXPECT_EQ(device->GetGammaMask(), (1u << 3) | (1u << 5));
    EXPECT_EQ(SrgbRead(5), 1u);
    EXPECT_EQ(shader->commits, 4);
}

TEST_F(MeshShaderBinderBatchTest, APartIsSkippedInTheRangeItsBatchHasNoInstancesIn) {
    struct SCase {
        const char* what;
        std::uint32_t rangeFlag;
        // Place 0 counts for range 0, places 2 and 3 for range 1. A part with counts only for the
        // other range is skipped, while all zeros mean no batch: the part is drawn, but without
        // the group's textures.
        std::uint16_t counts[4];
        std::uint32_t variant;
        bool drawn;
        bool textured;
    };
    const SCase cases[] = {
        {"range 0 with instances", 0, {1, 0, 0, 0}, 0, true, true},
        {"range 1 without", 1, {1, 0, 0, 0}, 0, false, false},
        {"range 1 with instances", 1, {0, 0, 2, 1}, 0, true, true},
        {"range 0 without", 0, {0, 0, 2, 1}, 0, false, false},
        {"no batch", 0, {0, 0, 0, 0}, 0, true, false},
        {"a variant the group lacks", 0, {1, 0, 0, 0}, 2, true, false},
    };
    for (const SCase& c : cases) {
        device->SetTexture(3, nullptr);
        group.textures.currentVariant = c.variant;
        binder.rangeFlag = c.rangeFlag;
        for (int i = 0; i < 4; ++i) item.counts[i] = c.counts[i];
        const std::int32_t commits = shader->commits;
        binder.DrawSubMeshes(scene);
        EXPECT_EQ(shader->commits - commits, c.drawn ? 1 : 0) << c.what;
        EXPECT_EQ(device->GetTexture(3), c.textured ? &records[0] : nullptr) << c.what;
    }
}

// The character hook on a part whose primitive has its 64-byte parameter record.
class MeshShaderBinderCharacterTest : public MeshShaderBinderTest {
protected:
    // The base SetUp has already loaded the plain sample, so the model with the record replaces it
    // and subDraw is taken again from the new one.
    void SetUp() override {
        MeshShaderBinderTest::SetUp();
        content::SModelContent model = content::SampleModelContent();
        content::SModelMatrix record{};
        record[7] = std::bit_cast<float>(0x1000u);  // the feature word: group 3 taken from the record
        record[12] = 7.0f;
        record[13] = 8.0f;
        record[14] = 9.0f;
        record[15] = 10.0f;
        model.geometry.matrices = {record};
        LoadModel(model);
        subDraw = data->meshGroups->ListGroup(0, 0)->Entries()[0];
        binder.subDraw = subDraw;
        tables = CreateCharacterShaderTables(&heap, &heap);
        ASSERT_NE(tables, nullptr);
        tables->parameterRows[1] = {0.1f, 0.2f, 0.3f, 0.0f};
        tables->rimColours[1] = {1.0f, 0.5f, 0.0f, 1.0f};
        setup = CreateCharacterMaterialSetup(&heap);
        ASSERT_NE(setup, nullptr);
        part.objectFlags = CPooledModelObject::kObjectCharacter;
        SPartDrawSettings& s = part.settings;
        s.pattern = 1;
        s.patternStrength = 2.0f;
        s.drawMode = 1;
        s.blinkAlpha = 0.5f;
        s.textureChoice = 2;
        s.exposureGroup = 2;
        s.maskScale = 30.0f;
    }

    // Entry 3 of the material table, whose values come from places 12 to 15 of the record or
    // partly from a pattern row.
    const float* Group3() { return state->materialTable->Entry(3).value.floats; }

    CCharacterShaderTables* tables = nullptr;
    CCharacterMaterialSetup* setup = nullptr;
};

TEST_F(MeshShaderBinderCharacterTest, RowsRimMaskAndExposureComeFromThePart) {
    device->SetStencilFunc(3, 0, 1);
    binder.DrawSubMeshes(scene);
    // The pattern row is scaled by the strength: 0.1 * 2 = 0.2, 0.2 * 2 = 0.4, 0.3 * 2 = 0.6. The
    // fourth value stays the record's 10.
    EXPECT_FLOAT_EQ(Group3()[0], 0.2f);
    EXPECT_FLOAT_EQ(Group3()[1], 0.4f);
    EXPECT_FLOAT_EQ(Group3()[2], 0.6f);
    EXPECT_EQ(Group3()[3], 10.0f);
    // The rim colour is scaled by the blink alpha, 1 * 0.5 = 0.5 and 0.5 * 0.5 = 0.25, but its own
    // alpha stays 1.
    EXPECT_EQ(Own(0)[0], 0.5f);
    EXPECT_EQ(Own(0)[1], 0.25f);
    EXPECT_EQ(Own(0)[2], 0.0f);
    EXPECT_EQ(Own(0)[3], 1.0f);
    EXPECT_EQ(Own(1)[0], 30.0f);
    EXPECT_EQ(device->GetStencilFunc(), kAlways);
    EXPECT_EQ(device->GetStencilReference(), 2u);
    EXPECT_EQ(device->GetStencilMask(), 0xFFu);
    EXPECT_TRUE(shader->textureKinds.empty()) << "texture choice 2 binds no alternate texture";

    // Pattern 0 and draw mode 0: the record as it stands and no rim; choice 0 and 1 give kind 6.
    part.settings.pattern = 0;
    part.settings.drawMode = 0;
    part.settings.textureChoice = 1;
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(Group3()[0], 7.0f);
    EXPECT_EQ(Group3()[2], 9.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Own(0)[i], 0.0f);
    EXPECT_EQ(shader->textureKinds, std::vector<std::int32_t>{6});
}

// The checks plant a value that the binder would not produce, then draw. A planted value that
// survives shows that nothing was bound, and one that is overwritten shows a new binding.
TEST_F(MeshShaderBinderCharacterTest, NothingIsBoundAgainUntilSomethingChangesOrThePartAsks) {
    binder.DrawSubMeshes(scene);
    // Values and states changed behind the binder's back stay as they are while nothing changed.
    state->materialTable->Entry(3).value.floats[0] = 9.0f;
    storage.table.Entry(0).value.floats[0] = 9.0f;
    device->SetStencilFunc(3, 1, 1);
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(Group3()[0], 9.0f);
    EXPECT_EQ(Own(0)[0], 9.0f);
    EXPECT_EQ(device->GetStencilFunc(), 3u);

    // Flag 0x1 binds the values again; the stencil only follows a change of the exposure group.
    part.settings.partFlags = CPooledModelObject::kPartRebindAlways;
    binder.DrawSubMeshes(scene);
    EXPECT_FLOAT_EQ(Group3()[0], 0.2f);
    EXPECT_EQ(Own(0)[0], 0.5f);
    EXPECT_EQ(device->GetStencilFunc(), 3u);
    part.settings.exposureGroup = 3;
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(device->GetStencilFunc(), kAlways);
    EXPECT_EQ(device->GetStencilReference(), 3u);
    // Group 0 leaves the stencil as it was.
    device->SetStencilFunc(3, 1, 1);
    part.settings.exposureGroup = 0;
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(device->GetStencilFunc(), 3u);
}

TEST_F(MeshShaderBinderCharacterTest,
       TheOutlineShaderDrawsWhereTheExposureGroupIsNotAndPartsWithoutTheFlagAreSkipped) {
    // Having the current shader registered as the outline shader turns the stencil test from
    // always to not-equal, with the same group number as reference.
    setup->shaderSet.shaders[CCharacterMaterialSetup::kOutlineShader] = shader.get();
    binder.DrawSubMeshes(scene);
    // TearDown destroys the probe shader before it releases the setup, so the setup must not keep
    // the pointer.
    setup->shaderSet.shaders[CCharacterMaterialSetup::kOutlineShader] = nullptr;
    EXPECT_EQ(device->GetStencilFunc(), kNotEqual);
    EXPECT_EQ(device->GetStencilReference(), 2u);

    part.objectFlags = 0;
    // Draw mode 0 would clear the rim to zeros on a character part, so the 0.5 left from the first
    // draw shows that the character values were not touched.
    part.settings.drawMode = 0;
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(Own(0)[0], 0.5f) << "a part that is no character part keeps the last values";
}

TEST(FindParameterIndexTest, TriesTheHintThenThePlaceInEachNode) {
    static constexpr zuno::S_SHADER_PARAMETER_DESC kLow[] = {{"a", 3, zuno::kShaderParamFloat, 0},
                                                             {"b", 3, zuno::kShaderParamFloat, 0}};
    static constexpr zuno::S_SHADER_PARAMETER_DESC kHigh[] = {{"c", 3, zuno::kShaderParamFloat, 0},
                                                              {"d", 3, zuno::kShaderParamFloat, 0}};
    static constexpr zuno::S_SHADER_PARAMETER_DESC_NODE kLowNode = {nullptr, 0, 2, kLow};
    // The child node covers indices 2 and 3 and refers to the node of 0 and 1, so c is 2 and d is
    // 3.
    static constexpr zuno::S_SHADER_PARAMETER_DESC_NODE kHighNode = {&kLowNode, 2, 2, kHigh};
    zuno::TShaderParameterTableStorage<4> storage{};
    storage.table.Initialize(&kHighNode);
    struct SCase {
        std::uint32_t key;
        const char* name;
        std::int32_t expected;
    };
    // The low byte is a table index tried first, the next byte a place tried in each node. 0x01FF
    // has no entry 255, so place 1 gives d, index 3, in the high node or b, index 1, in the low
    // one. 0x0003 with the name a meets d at index 3, then c at place 0, then a at place 0 of the
    // low node. Without a name the index is taken as it is, or fails when out of range. 0x3F02
    // fails although a exists, because place 63 is in neither node.
    const SCase cases[] = {
        {0x0001, "b", 1}, {0x0001, nullptr, 1},  {0x0103, "d", 3},  {0x01FF, "d", 3},  {0x01FF, "b", 1},
        {0x0003, "a", 0}, {0x00FF, nullptr, -1}, {0x0000, "e", -1}, {0x3F02, "a", -1},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(FindParameterIndex(&storage.table, c.key, c.name), c.expected)
            << std::hex << c.key << " " << (c.name != nullptr ? c.name : "(none)");
    }
    EXPECT_EQ(FindParameterIndex(nullptr, 0, "a"), -1);
}

TEST_F(MeshShaderBinderTest, ParametersAreSetInTheOwnOrAnExtraTableAndUnknownKeysChangeNothing) {
    static constexpr zuno::S_SHADER_PARAMETER_DESC kExtra[] = {{"fExtra", 3, zuno::kShaderParamFloat, 0}};
    static constexpr zuno::S_SHADER_PARAMETER_DESC_NODE kExtraNode = {nullptr, 0, 1, kExtra};
    zuno::TShaderParameterTableStorage<1> extra{};
    extra.table.Initialize(&kExtraNode);
    shader->parameterTables[1] = &extra.table;
    const float value = 4.5f;
    // Bit 0x4000 sends the key to the extra tables first, and the low byte is still the index
    // hint, here 0.
    EXPECT_TRUE(SetShaderParameter(shader.get(), 0x4000, zuno::kShaderParamFloat, 1, &value, "fExtra"));
    EXPECT_EQ(extra.table.Entry(0).value.floats[0], 4.5f);
    EXPECT_TRUE(SetShaderParameter(shader.get(), 0x0002, zuno::kShaderParamFloat, 1, &value, "fBW"));
    EXPECT_EQ(Own(2)[0], 4.5f);
    EXPECT_TRUE(SetShaderParameter(shader.get(), 0x4001, zuno::kShaderParamFloat, 1, &value, "maskScale"))
        << "a tagged key the extra tables lack falls back to the own table";
    EXPECT_EQ(Own(1)[0], 4.5f);
    EXPECT_FALSE(SetShaderParameter(shader.get(), 0x0001, zuno::kShaderParamFloat, 1, &value, "nothing"));
    shader->parameterTables[1] = nullptr;
}

TEST_F(MeshShaderBinderTest, MaterialParametersBindTheirValuesButNeverReadPastThem) {
    // The sample's "fBW" (kind 2) is bound to the own table's entry 2; a float4 "vTint" with a 4-byte value
    // is not read.
    content::SModelContent model = content::SampleModelContent();
    content::SModelParameter tint;
    tint.name = "vTint";
    tint.type = zuno::kShaderParamFloat4;
    // These four bytes are 1.0 as a little-endian float, while a float4 needs sixteen.
    tint.value = {0, 0, 0x80, 0x3F};
    model.geometry.parameterSets[0].push_back(tint);
    LoadModel(model);
    binder.subDraw = data->meshGroups->ListGroup(0, 0)->Entries()[0];
    shader->BindSamplerNames((*data->parameterSets)[0]);
    // Differs from the 1.0 of the short value, so a write of that value to the entry would show.
    storage.table.Entry(3).value.floats[0] = 2.0f;
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(Own(2)[0], 1.0f);
    EXPECT_EQ(Own(3)[0], 2.0f);

    // The same set on the same shader is not set again, until the shader changes.
    storage.table.Entry(2).value.floats[0] = 5.0f;
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(Own(2)[0], 5.0f);
    binder.ForgetShaderState();
    binder.DrawSubMeshes(scene);
    EXPECT_EQ(Own(2)[0], 1.0f);
}

}  // namespace

// The sample character model, whose material asks for "STD", queued in a main pass and drawn through the
// sample character shaders.
class MeshShaderBinderSampleTest : public CSampleShaderArchiveFixture {
protected:
    MeshShaderBinderSampleTest() : CSampleShaderArchiveFixture("bnd_") {}

    void SetUp() override {
        CSampleShaderArchiveFixture::SetUp();
        heap.Setup(heapBlock.get(), kHeap, 16);
        state = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(state, nullptr);
        scene = zuno::CScene::Create(device, nullptr);
        ASSERT_NE(scene, nullptr);
        scene->pass = 1;
        StartReading();
        if (HasFatalFailure()) return;
        setup = CreateCharacterMaterialSetup(GetPool(1));
        ASSERT_NE(setup, nullptr);
        ASSERT_EQ(setup->Setup(scene), 1) << setup->shaderSet.failedFileId;
        // The size is given in bytes: 1024 words of 8 bytes are 8192.
        arena.Init(arenaBlock.data(), arenaBlock.size() * 8);
    }

    // SetUp may have stopped early, hence the null checks. A shader still begun is ended before
    // the setup goes, because it comes from the setup's shader set.
    void TearDown() override {
        part.ReleaseModel();
        if (scene != nullptr && scene->currentShader != nullptr) {
            scene->currentShader->End();
            scene->currentShader = nullptr;
        }
        ReleaseCharacterMaterialSetup();
        if (scene != nullptr) scene->Release();
        if (state != nullptr) state->Release();
        ReleaseCharacterAccessoryCreators();
        EXPECT_EQ(heap.BytesInUse(), 0);
        CSampleShaderArchiveFixture::TearDown();
    }

    static constexpr std::int64_t kHeap = 1 << 18;
    std::unique_ptr<std::uint8_t[]> heapBlock{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    zuno::CShaderStateManager* state = nullptr;
    zuno::CScene* scene = nullptr;
    CCharacterMaterialSetup* setup = nullptr;
    std::vector<std::uint64_t> arenaBlock = std::vector<std::uint64_t>(1024);
    CWordStackArena arena;
    CPooledModelObject part;
};

// Follows one model through the whole path: bind its shaders, queue the part, execute the pass,
// then read the draw back from the frame log with its constants, textures and sampler states.
TEST_F(MeshShaderBinderSampleTest, AnStdMaterialDrawsThroughCharacterShaderSevenWithItsBonesAndRecord) {
    const std::vector<std::uint8_t> bytes = content::WriteSampleCharacterModel();
    zuno::CByteArrayInputStream stream;
    stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    zuno::CModelData* model = zuno::CModelData::CreateModelData(&stream, device, nullptr, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(scene->BindModelShaders(model));
    part.SetModel(model, nullptr);
    model->Release();
    part.objectFlags = CPooledModelObject::kObjectCharacter;
    part.settings.textureChoice = 2;
    const zuno::S_MATRIX44 bones[3] = {Translation(1, 2, 3), Translation(10, 70, 0), Translation(0, 90, 5)};
    // The part only borrows the matrices, so bones has to live until the pass has been drawn.
    part.record.boneMatrices = const_cast<zuno::S_MATRIX44*>(bones);

    CModelStatePass main;
    ASSERT_TRUE(main.Init(&heap, 512, 16, 16));
    ASSERT_TRUE(main.Begin(&arena));
    ASSERT_TRUE(main.QueueMesh(1.0f, &part, CModelDrawPass::kKindMixed, 0, nullptr));
    main.End();
    // Drawn as a batch of its draw group, whose texture is read as sRGB at stage 6.
    d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
    d3d9::IDirect3DTexture9* d3dTexture = nullptr;
    ASSERT_EQ(
        d3d->CreateTexture(4, 4, 1, 0, d3d9::D3DFMT_A8R8G8B8, d3d9::D3DPOOL_MANAGED, &d3dTexture, nullptr),
        d3d9::D3D_OK);
    zuno::S_TEXTURE_RECORD record{};
    record.texture = d3dTexture;
    const zuno::S_DRAW_GROUP_TEXTURE texture = {&record, zuno::S_DRAW_GROUP_TEXTURE::kFlagGamma};
    zuno::CModelDrawGroup group;
    group.textures = {1, {6}, &texture, 1, 0};
    part.drawGroup = &group;
    ASSERT_EQ(main.batchesInUse, 1u);
    // Set after queueing, because the batch record is filled only then. The count makes the draw
    // take the group's textures.
    main.batchRecords[0].counts[SDrawBatchRecord::kPass0Count] = 1;
    ASSERT_EQ(d3d->BeginScene(), d3d9::D3D_OK);
    // Counts the draws already in this frame, so that the check below sees only those of Execute.
    const std::size_t before = d3d9::GetCurrentFrameLog(d3d).Draws().size();
    main.Execute(scene);
    ASSERT_EQ(d3d->EndScene(), d3d9::D3D_OK);
    main.ReleaseBuffer();
    EXPECT_EQ(scene->currentShader, setup->shaderSet.GetShader(7));

    const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(d3d);
    ASSERT_EQ(log.Draws().size(), before + 1) << "one primitive";
    const d3d9::SDrawRecord& draw = log.Draws().back();
    EXPECT_EQ(draw.primitiveCount, 2u);
    auto constants = std::make_unique<d3d9::SShaderConstants>();
    log.GetConstants(draw, constants.get());
    // Bone 0 alone, then bones 1 and 2 after their inverse bind matrices, as 3 x 4 rows from register 12.
    const float translations[3][3] = {{1, 2, 3}, {10, 20, 0}, {0, 0, 5}};
    for (int slot = 0; slot < 3; ++slot) {
        for (int r = 0; r < 3; ++r) {
            // The bones take nine registers, 12 to 20. Slot 2, row 1, for example, is 12 + 6 + 1 =
            // 19.
            const float* row = constants->vertexFloat[12 + 3 * slot + r];
            EXPECT_EQ(row[r], 1.0f) << "slot " << slot << " row " << r;
            EXPECT_EQ(row[3], translations[slot][r]) << "slot " << slot << " row " << r;
        }
    }
    // The parameter record's fourth group of values.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(constants->pixelFloat[1][i], content::kSampleCharacterValues[i]) << i;
    // The part's texture, read as sRGB.
    EXPECT_EQ(log.Textures(draw).textures[6], d3dTexture);
    EXPECT_EQ(log.StageStates(draw).sampler[6][d3d9::D3DSAMP_SRGBTEXTURE], 1u);
    // The texture record is a local and the texture is released below, so the stage has to be
    // emptied first.
    device->SetTexture(6, nullptr);
    device->SetSamplerGamma(6, false);
    d3dTexture->Release();
}
