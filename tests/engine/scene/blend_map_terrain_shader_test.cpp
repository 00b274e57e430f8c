// The terrain shader over the sample terrain shader archive on the headless device: what each pass and
// batch leaves in the frame log (render states, constants, textures), the states End gives back, and the
// physically based variant's textures.
#include "engine/scene/blend_map_terrain_shader.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/camera.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/dx9_vertex_declaration.h"
#include "engine/core/dx9_vertex_stream.h"
#include "engine/core/input_stream.h"
#include "engine/render/shader_accessory.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shader_view.h"
#include "engine/scene/terrain_format.h"
#include "platform/d3d9/d3dx9_math.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/shader_file_writer.h"
#include "tools/content/texture_writer.h"

namespace zuno_test {
namespace {

using zuno::CBlendMapTerrainShader;
using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

constexpr d3d9::DWORD kCompareGreater = 5;
constexpr S_MATRIX44 kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Blocks of the sample archive, in order, and the sampler stages its binding gives the roles.
enum : std::uint16_t { kBaseBlock = 0, kTwoLayerBlock = 1, kThirdLayerBlock = 2, kRenderTargetBlock = 3 };
// The stage numbers have a gap, because they follow the archive's binding and not the order of the
// roles.
enum : std::uint32_t {
    kStageDetail0 = 0,
    kStageLayer0 = 1,
    kStageLayer1 = 2,
    kStageExtra = 3,
    kStageTarget2 = 6
};
// Vertex registers of the sample archive's constants.
constexpr std::uint32_t kRegisterW2P = 4;
constexpr std::uint32_t kRegisterScale = 8;
constexpr std::uint32_t kRegisterTexSize0 = 10;
constexpr std::uint32_t kRegisterTexSize1 = 11;
constexpr std::uint32_t kRegisterEye = 17;
constexpr std::uint32_t kPixelAmbientParameters = 3;

// A texture index of -1 stands for no texture, and a tiling of 1 leaves the coordinates as they
// are.
struct SLayer {
    std::int16_t texture = -1;
    std::int16_t secondTexture = -1;
    std::uint8_t flags = 0;
    float tilingU = 1.0f;
    float tilingV = 1.0f;
};

template <class T>
void Put(std::uint8_t* at, T value) {
    // Copies bytes instead of writing through a cast pointer, because the fields lie at byte
    // offsets that need not be aligned for their type.
    std::memcpy(at, &value, sizeof(value));
}

// Layer descriptors and layer sets as the terrain file lays them out.
std::vector<std::uint8_t> LayerTable(const std::vector<SLayer>& layers) {
    using L = zuno::STerrainLayerLayout;
    // The table starts as zeros, so descriptor bytes that no field below covers have a fixed
    // value.
    std::vector<std::uint8_t> table(layers.size() * L::kBytes);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        std::uint8_t* at = table.data() + i * L::kBytes;
        Put(at + L::kTexture, layers[i].texture);
        Put(at + L::kSecondTexture, layers[i].secondTexture);
        at[L::kFlags] = layers[i].flags;
        Put(at + L::kTilingU, layers[i].tilingU);
        Put(at + L::kTilingV, layers[i].tilingV);
    }
    return table;
}

std::array<std::uint8_t, zuno::STerrainLayerSetLayout::kBytes> LayerSet(float heightScale,
                                                                        float heightOffset) {
    using S = zuno::STerrainLayerSetLayout;
    std::array<std::uint8_t, S::kBytes> set{};
    Put(set.data() + S::kHeightScale, heightScale);
    Put(set.data() + S::kHeightOffset, heightOffset);
    // The index is set to -1 explicitly, because the zero fill would otherwise name pack 0.
    Put(set.data() + S::kPackIndex, std::int16_t{-1});
    return set;
}

// A draw batch whose key field holds the parameter block index.
std::array<std::uint8_t, zuno::STerrainBatchLayout::kBytes> Batch(std::uint16_t block, std::uint8_t flags,
                                                                  std::vector<std::uint8_t> layers) {
    using B = zuno::STerrainBatchLayout;
    std::array<std::uint8_t, B::kBytes> batch{};
    Put(batch.data() + B::kKey, block);
    batch[B::kFlags] = flags;
    // The layer numbers are copied without a bounds check, so callers must pass no more than the
    // batch has room for. These tests pass three at most.
    batch[B::kLayerCount] = static_cast<std::uint8_t>(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) batch[B::kLayers + i] = layers[i];
    return batch;
}

// Sets up a device inside an open frame, a camera with its constants applied, a small mesh and a
// pack of four textures. A test makes a shader, brackets its draws with BeginPass and EndPass, and
// then reads back what the frame log kept for a given draw.
class TerrainShaderTest : public GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);

        const d3d9::D3DXVECTOR3 eye = {0, 10, -20};
        const d3d9::D3DXVECTOR3 at = {0, 0, 0};
        const d3d9::D3DXVECTOR3 up = {0, 1, 0};
        camera.eye = {0, 10, -20, 1};
        camera.nearClip = 1.0f;
        camera.farClip = 1000.0f;
        d3d9::D3DXMatrixLookAtRH(AsD3D(&camera.view), &eye, &at, &up);
        zuno::MakePerspectiveProjection(&camera.projection, 0.8f, 4.0f / 3.0f, camera.nearClip,
                                        camera.farClip, 1.0f);
        d3d9::D3DXMatrixMultiply(AsD3D(&camera.viewProjection), AsD3D(&camera.view),
                                 AsD3D(&camera.projection));
        view.camera = &camera;
        // The manager reads the camera through the view block, so both have to be complete before
        // the view constants are applied.
        manager->viewBlock = &view;
        manager->ApplyViewConstants();

        // Four corners of a unit square, three floats each, which is where the stride of 12 bytes
        // in Draw comes from.
        const float corners[] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
        const std::uint16_t strip[] = {0, 1, 2, 3};
        const zuno::S_DX9_VERTEX_ELEMENT position[] = {{0, 0, 2, 0, 0, 0}};
        declaration = device->CreateVertexDeclaration(position, 1);
        vertices = device->CreateVertexStream(corners, sizeof(corners), 0);
        indices = device->CreateIndexStream(strip, sizeof(strip), 1, 0, 0);
        ASSERT_TRUE(declaration != nullptr && vertices != nullptr && indices != nullptr);

        content::STextureImage image;
        image.kind = 0;
        image.log2Width = 2;
        image.log2Height = 2;
        image.levelData.assign(content::TextureLevelDataSize(image), 0x40);
        // The pack repeats one 4 x 4 image four times. The tests tell the textures apart by their
        // device pointers and not by their contents.
        const std::vector<std::uint8_t> file =
            content::WriteTextureFile("0200", {image, image, image, image});
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        pack1 = device->CreateTextureFromStream(&stream, 0, 0xFFFFFFFFu);
        ASSERT_NE(pack1, nullptr);
        // The frame stays open for the whole test, so draw numbers keep counting across passes and
        // across shaders.
        ASSERT_TRUE(device->BeginFrame(zuno::kClearAll, 0, 1.0f));
    }

    void TearDown() override {
        // Release only drops the count. When it reaches 0 the caller has to call Destroy as well.
        // Tests that destroy the shader themselves set the pointer to null so that this line skips
        // it.
        if (shader != nullptr && shader->Release() == 0) shader->Destroy();
        if (device != nullptr && device->IsInScene()) device->EndFrame();
        for (zuno::CDX9Texture* target : targets) target->Release();
        if (pack1 != nullptr) pack1->Release();
        if (declaration != nullptr) declaration->Release();
        if (vertices != nullptr) vertices->Release();
        if (indices != nullptr) indices->Release();
        if (manager != nullptr) manager->Release();
        GraphicsDeviceTest::TearDown();
    }

    // The cast relies on both types being sixteen floats in the same row order.
    static d3d9::D3DXMATRIX* AsD3D(S_MATRIX44* m) { return reinterpret_cast<d3d9::D3DXMATRIX*>(m); }

    zuno::CShaderFile* Archive(const content::SShaderFile& file) {
        // These bytes and the stream over them end with this function, while the returned archive
        // goes on. The caller owns the reference it gets.
        const std::vector<std::uint8_t> image = content::WriteShaderFile(file);
        zuno::CByteArrayInputStream stream;
        stream.SetData(image.data(), static_cast<std::uint32_t>(image.size()));
        return zuno::CShaderFile::CreateShaderFile(&stream, system->GetAllocator(), system->GetAllocator());
    }

    // The decorated terrain shader (or its physically based variant) over the sample archive as edited.
    void Make(const content::SShaderFile& file = content::SampleTerrainShaderFile(),
              bool physicallyBased = false) {
        zuno::CShaderFile* archive = Archive(file);
        ASSERT_NE(archive, nullptr);
        if (physicallyBased) {
            shader = zuno::CreatePhysicallyBasedBlendMapTerrainShader(device, archive, nullptr);
        } else {
            shader = zuno::CreateBlendMapTerrainShader(device, archive, nullptr);
        }
        // The test's reference goes as soon as the shader has been made, before the null check, so
        // a failed creation does not leak the archive. From here on the archive lives by whatever
        // reference the shader holds.
        archive->Release();
        ASSERT_NE(shader, nullptr);
    }

    // The mode and the textures are set only once the pass has begun. A failed ASSERT in here
    // leaves this helper alone, and the test that called it carries on.
    void BeginPass(std::int32_t mode) {
        ASSERT_TRUE(shader->Begin());
        ASSERT_TRUE(shader->BeginPass(0));
        shader->SetPassMode(device, mode);
        // The table's length is turned into a layer count with 32 bytes a descriptor, so three
        // layers are 96 bytes. The division must follow the descriptor size used by LayerTable.
        shader->SetTerrainTextures(pack1, layers.data(), static_cast<std::uint32_t>(layers.size() / 32));
    }

    void Draw(const std::array<std::uint8_t, 24>& batch) {
        // The batch chooses the block and its textures, and CommitChanges then sends the result
        // on, so both have to come before the draw call.
        shader->SetBatchMaterial(batch.data(), layerSet.data());
        ASSERT_TRUE(shader->CommitChanges());
        device->SetVertexDeclaration(declaration);
        device->SetStreamSource(0, vertices, 12, 0);
        device->SetIndices(indices);
        device->DrawIndexed(4, 0, 4, 0, 4);
    }

    void EndPass() {
        shader->EndPass();
        shader->End();
        // The shader is left without pointers to the textures and layer table, so one pass hands
        // nothing over to the next.
        shader->SetTerrainTextures(nullptr, nullptr, 0);
        shader->SetPassTextures(nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    const d3d9::CFrameLog& Frame() const { return d3d9::GetCurrentFrameLog(device->GetD3DDevice()); }

    // Reads the constants as they stood at the given draw, so a test can finish its passes first
    // and compare afterwards. A draw number past the end throws.
    std::unique_ptr<d3d9::SShaderConstants> Constants(std::size_t draw) const {
        auto constants = std::make_unique<d3d9::SShaderConstants>();
        Frame().GetConstants(Frame().Draws().at(draw), constants.get());
        return constants;
    }

    static S_VECTOR4 Register(const float (&reg)[4]) { return {reg[0], reg[1], reg[2], reg[3]}; }

    // The view-projection a draw's programs received, one column per register.
    S_MATRIX44 DrawnViewProjection(std::size_t draw) const {
        const auto constants = Constants(draw);
        S_MATRIX44 m;
        for (int c = 0; c < 4; ++c) {
            // A register holds one column of the matrix, so the row index runs inside the register
            // and the copy transposes.
            for (int r = 0; r < 4; ++r) m.m[r][c] = constants->vertexFloat[kRegisterW2P + c][r];
        }
        return m;
    }

    d3d9::IDirect3DBaseTexture9* DrawnTexture(std::size_t draw, std::uint32_t stage) const {
        return Frame().Textures(Frame().Draws().at(draw)).textures[stage];
    }
    d3d9::IDirect3DBaseTexture9* PackTexture(std::uint32_t index) const {
        return pack1->GetRecord(index)->texture;
    }

    // The fixture keeps the target and releases it in TearDown, after the frame has ended, so
    // tests must not release it themselves.
    zuno::CDX9Texture* Target() {
        zuno::CDX9Texture* target = device->CreateRenderTarget(16, 16, 1, 1, 0, 0);
        EXPECT_NE(target, nullptr);
        targets.push_back(target);
        return target;
    }

    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CShaderStateManager* manager = nullptr;
    zuno::S_CAMERA camera{};
    zuno::S_SHADER_VIEW view{};
    zuno::CDX9VertexDeclaration* declaration = nullptr;
    zuno::CDX9VertexStream* vertices = nullptr;
    zuno::CDX9IndexStream* indices = nullptr;
    zuno::CDX9TexContext* pack1 = nullptr;
    std::vector<zuno::CDX9Texture*> targets;
    CBlendMapTerrainShader* shader = nullptr;
    // The six tiling values all differ, so a swapped pair or a mixed-up layer shows in the
    // constants. The third layer has no second texture.
    std::vector<std::uint8_t> layers =
        LayerTable({{0, 3, 0, 2.0f, 3.0f}, {1, 3, 0, 5.0f, 7.0f}, {2, -1, 0, 11.0f, 13.0f}});
    std::array<std::uint8_t, 48> layerSet = LayerSet(1.0f, 0.0f);
};

bool SameMatrix(const S_MATRIX44& a, const S_MATRIX44& b) {
    // Compares bits and not values, so even a rounding difference counts as a change.
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST_F(TerrainShaderTest, LayerTilingReachesTexSizeWithLayerOnesPairReversed) {
    Make();
    BeginPass(0);
    shader->SetPatchConstants(1.0f, layerSet.data(), kIdentity);
    Draw(Batch(kThirdLayerBlock, 0, {0, 1, 2}));
    EndPass();
    const auto constants = Constants(0);
    const S_VECTOR4 size0 = Register(constants->vertexFloat[kRegisterTexSize0]);
    EXPECT_EQ(size0.x, 2.0f);
    EXPECT_EQ(size0.y, 3.0f);
    // The first layer's tiling arrives as (2, 3), but the second layer's (5, 7) arrives as (7, 5).
    // The third layer's pair goes to the next register in plain order.
    EXPECT_EQ(size0.z, 7.0f) << "layer 1's v first";
    EXPECT_EQ(size0.w, 5.0f);
    EXPECT_EQ(constants->vertexFloat[kRegisterTexSize1][0], 11.0f);
    EXPECT_EQ(constants->vertexFloat[kRegisterTexSize1][1], 13.0f);
}

// The third layer's texture takes the extra sampler only in the third-layer variant; the render-target
// variant puts render-target texture 1 on that same sampler.
TEST_F(TerrainShaderTest, TheExtraSamplerTakesWhatTheBlockKeyAsksFor) {
    Make();
    zuno::CDX9Texture* target = Target();
    struct SCase {
        const char* what;
        std::uint16_t block;
        d3d9::IDirect3DBaseTexture9* extra;
    };
    const SCase cases[] = {
        {"third layer", kThirdLayerBlock, PackTexture(2)},
        {"two layers", kTwoLayerBlock, nullptr},
        {"render targets", kRenderTargetBlock, target->GetRecord()->texture},
    };
    for (const SCase& c : cases) {
        BeginPass(0);
        shader->SetPassTextures(nullptr, nullptr, target, nullptr, nullptr);
        shader->SetPatchConstants(1.0f, layerSet.data(), kIdentity);
        // The three batches have the same layers and the same flag, so only the block can account
        // for a different texture on the extra stage.
        Draw(Batch(c.block, zuno::STerrainBatchLayout::kFlagRenderTarget, {0, 1, 2}));
        EndPass();
    }
    // The checks can wait until the three passes are over, because the log keeps the bindings for
    // each draw.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(DrawnTexture(i, kStageLayer0), PackTexture(0));
        EXPECT_EQ(DrawnTexture(i, kStageLayer1), PackTexture(1));
        EXPECT_EQ(DrawnTexture(i, kStageExtra), cases[i].extra);
    }
}

// Variants that light in terrain space (render-target and set textures) see the eye brought into it by the
// inverse world; the others, and whatever draws after End, see the world eye.
TEST_F(TerrainShaderTest, RenderTargetVariantsSeeTheEyeInTerrainSpace) {
    Make();
    S_MATRIX44 world = kIdentity;
    // The terrain is moved by 3 along x, so its inverse moves the eye by -3, from (0, 10, -20) to
    // (-3, 10, -20).
    world.m[3][0] = 3.0f;
    BeginPass(0);
    shader->SetPatchConstants(1.0f, layerSet.data(), world);
    Draw(Batch(kTwoLayerBlock, 0, {0, 1}));
    // Both variants are drawn in one pass, so the eye constant has to follow the switch of block
    // between batches.
    Draw(Batch(kRenderTargetBlock, 0, {0, 1}));
    EndPass();
    const S_VECTOR4 local = Register(Constants(1)->vertexFloat[kRegisterEye]);
    EXPECT_EQ(local.x, -3.0f);
    EXPECT_EQ(local.y, 10.0f);
    EXPECT_EQ(local.z, -20.0f);
    const S_VECTOR4 worldEye = Register(Constants(0)->vertexFloat[kRegisterEye]);
    EXPECT_EQ(worldEye.x, 0.0f);
    EXPECT_EQ(worldEye.z, -20.0f);
    const float* kept = manager->cameraTable->Entry(zuno::kCameraEye).value.floats;
    EXPECT_EQ(kept[0], 0.0f) << "the world eye again after End";
}

TEST_F(TerrainShaderTest, TheBlendedPassDrawsItsFirstBatchOpaqueAndAddsTheOthersWithAnAlphaTest) {
    // An alpha test setting that the pass does not use is put in place first, so the values
    // checked below must come from the pass itself.
    device->SetAlphaTest(7, 99);
    Make();
    BeginPass(1);
    shader->SetDepthBias(0.0f);
    shader->SetPatchConstants(1.0f, layerSet.data(), kIdentity);
    for (std::int32_t position = 0; position < 2; ++position) {
        // The position decides the blend and depth states, so this has to run before the batch is
        // drawn.
        EXPECT_TRUE(shader->PrepareBlendBatch(device, position));
        Draw(Batch(kTwoLayerBlock, 0, {0, 1}));
    }
    EXPECT_EQ(device->GetBlendState(), 0x111100u);
    const d3d9::CFrameLog& frame = Frame();
    ASSERT_EQ(frame.Draws().size(), 2u);
    // The columns are alpha blending, alpha testing and depth writing. The first batch lays down
    // colour and depth, and the later one adds to the colour without touching the depth.
    const d3d9::DWORD expected[2][3] = {{0, 0, 1}, {1, 1, 0}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const d3d9::SDrawRecord& draw = frame.Draws()[i];
        EXPECT_EQ(frame.RenderState(draw, d3d9::D3DRS_ALPHABLENDENABLE), expected[i][0]);
        EXPECT_EQ(frame.RenderState(draw, d3d9::D3DRS_ALPHATESTENABLE), expected[i][1]);
        EXPECT_EQ(frame.RenderState(draw, d3d9::D3DRS_ZWRITEENABLE), expected[i][2]);
        // The factors, the operation and the alpha comparison are the same for both draws. Going
        // from the opaque batch to the added one changes only the three switches above.
        EXPECT_EQ(frame.RenderState(draw, d3d9::D3DRS_SRCBLEND), d3d9::D3DBLEND_ONE);
        EXPECT_EQ(frame.RenderState(draw, d3d9::D3DRS_DESTBLEND), d3d9::D3DBLEND_ONE);
        EXPECT_EQ(frame.RenderState(draw, d3d9::D3DRS_BLENDOP), d3d9::D3DBLENDOP_ADD);
        EXPECT_EQ(frame.RenderState(draw, d3d9::D3DRS_ALPHAFUNC), kCompareGreater);
        EXPECT_EQ(frame.RenderState(draw, d3d9::D3DRS_ALPHAREF), 0u);
    }
    EndPass();
}

// The first blend batch of a patch draws with the biased projection, which only a positive bias moves
// off the camera's (in its depth column); later batches always draw unbiased.
TEST_F(TerrainShaderTest, OnlyAPositiveDepthBiasMovesTheFirstBlendBatchsDepth) {
    Make();
    // The third bias is 3500 / 2^24, about 0.0002, small but enough to alter the matrix bits.
    const float biases[] = {0.0f, 0.0f, 3500.0f / 16777216.0f};
    const std::int32_t positions[] = {0, 1, 0};
    // A separate pass for each case makes the draw number equal to the case number.
    for (std::size_t i = 0; i < std::size(biases); ++i) {
        BeginPass(1);
        shader->SetDepthBias(biases[i]);
        shader->SetPatchConstants(1.0f, layerSet.data(), kIdentity);
        shader->PrepareBlendBatch(device, positions[i]);
        Draw(Batch(kTwoLayerBlock, 0, {0, 1}));
        EndPass();
    }
    EXPECT_TRUE(SameMatrix(DrawnViewProjection(0), camera.viewProjection)) << "bias 0, first batch";
    EXPECT_TRUE(SameMatrix(DrawnViewProjection(1), camera.viewProjection)) << "bias 0, later batch";
    const S_MATRIX44 biased = DrawnViewProjection(2);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        bool same = true;
        for (int r = 0; r < 4; ++r) same = same && biased.m[r][c] == camera.viewProjection.m[r][c];
        // Column 2 produces the clip-space depth and is the only one that must change. With x, y
        // or w altered, the first batch would no longer cover the same pixels as the later ones.
        EXPECT_EQ(same, c != 2);
    }
}

// A technique named with "Rtt2" blends into the second render target too, and binds render-target
// texture 2 only for a physically based terrain.
TEST_F(TerrainShaderTest, AnRtt2TechniqueBlendsTheSecondTargetAndBindsItsTextureWhenPhysicallyBased) {
    struct SCase {
        const char* technique;
        bool physicallyBased;
        std::uint8_t secondTargetBlends;
        bool secondTextureBound;
    };
    const SCase cases[] = {
        {"Terrain", true, 0, false},
        {"TerrainRtt2", false, 1, false},
        {"TerrainRtt2", true, 1, true},
    };
    zuno::CDX9Texture* first = Target();
    zuno::CDX9Texture* second = Target();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].technique);
        content::SShaderFile file = content::SampleTerrainShaderFile();
        file.techniqueName = cases[i].technique;
        Make(file);
        BeginPass(1);
        // Read while the blending mode is still on, because the next call switches to mode 0 for
        // the draw that checks the textures.
        EXPECT_EQ(device->GetAlphaBlendEnable(1), cases[i].secondTargetBlends);
        shader->SetPassMode(device, 0);
        shader->SetPhysicallyBasedTerrain(cases[i].physicallyBased);
        shader->SetPassTextures(nullptr, nullptr, first, second, nullptr);
        shader->SetPatchConstants(1.0f, layerSet.data(), kIdentity);
        // The same block and flag are used in the three cases, so the binding on the second
        // target's stage depends only on the technique name and the physically based switch.
        Draw(Batch(kRenderTargetBlock, zuno::STerrainBatchLayout::kFlagRenderTarget, {0, 1}));
        EndPass();
        EXPECT_EQ(device->GetAlphaBlendEnable(1), 0) << "restored";
        EXPECT_EQ(DrawnTexture(i, kStageTarget2),
                  cases[i].secondTextureBound ? second->GetRecord()->texture : nullptr);
        // The next round's Make overwrites the pointer, so the shader has to be gone by then.
        // Setting it to null keeps TearDown from releasing it a second time.
        ASSERT_EQ(shader->Release(), 0);
        shader->Destroy();
        shader = nullptr;
    }
}

TEST_F(TerrainShaderTest, EndRestoresEveryStateItChangedAndUnbindsItsTextures) {
    // The starting states are deliberately unlike the ones the pass sets, such as depth writing
    // off where the first blend batch turns it on. Restoring plain defaults would therefore fail
    // the comparison.
    device->SetBlendState(0x223300);
    device->SetAlphaTest(7, 99);
    device->SetAlphaBlendEnable(0, 0);
    device->SetAlphaBlendEnable(1, 1);
    device->SetAlphaTestEnable(1);
    device->SetDepthWriteEnable(0);
    // Collects the device's own record of the states together with what Direct3D holds, so a
    // restore that updates only one of the two is caught.
    const auto states = [this] {
        return std::vector<std::uint32_t>{device->GetBlendState(),
                                          device->GetAlphaFunc(),
                                          device->GetAlphaReference(),
                                          device->GetAlphaBlendEnable(0),
                                          device->GetAlphaBlendEnable(1),
                                          device->GetAlphaTestEnable(),
                                          device->GetDepthWriteEnable(),
                                          RenderState(device, d3d9::D3DRS_SRCBLEND),
                                          RenderState(device, d3d9::D3DRS_ALPHAFUNC),
                                          RenderState(device, d3d9::D3DRS_ALPHAREF),
                                          RenderState(device, d3d9::D3DRS_ALPHABLENDENABLE),
                                          RenderState(device, d3d9::D3DRS_ALPHATESTENABLE),
                                          RenderState(device, d3d9::D3DRS_ZWRITEENABLE)};
    };
    const std::vector<std::uint32_t> before = states();
    content::SShaderFile file = content::SampleTerrainShaderFile();
    file.techniqueName = "TerrainRtt2";
    Make(file);
    BeginPass(1);
    // The bias is positive so that the projection really is changed and its return to the camera's
    // matrix means something.
    shader->SetDepthBias(1.0f / 1024.0f);
    shader->SetPatchConstants(1.0f, layerSet.data(), kIdentity);
    shader->PrepareBlendBatch(device, 0);
    Draw(Batch(kTwoLayerBlock, 0, {0, 1}));
    // These three checks make sure that the pass changed states, matrix and register table.
    // Without them the comparisons after EndPass could pass although nothing had happened.
    ASSERT_NE(states(), before);
    ASSERT_FALSE(SameMatrix(manager->constantBuffers->mW2P, camera.viewProjection));
    ASSERT_NE(manager->registerTable, nullptr) << "the blended pass's register set";
    EndPass();
    EXPECT_EQ(manager->registerTable, nullptr) << "left to the next shader";
    EXPECT_EQ(states(), before);
    EXPECT_TRUE(SameMatrix(manager->constantBuffers->mW2P, camera.viewProjection)) << "unbiased again";
    // A draw after the pass finds none of the terrain's textures.
    ASSERT_EQ(DrawnTexture(0, kStageLayer0), PackTexture(0));
    // Drawn without a new pass, so the log shows what the terrain shader left bound on its stages.
    device->DrawIndexed(4, 0, 4, 0, 4);
    EXPECT_EQ(DrawnTexture(1, kStageLayer0), nullptr);
    EXPECT_EQ(DrawnTexture(1, kStageLayer1), nullptr);
}

TEST_F(TerrainShaderTest, BlocksAreFoundByKeyAndAnIndexOutsideThemSelectsNothing) {
    Make();
    EXPECT_FALSE(shader->IsPhysicallyBasedKind());
    EXPECT_EQ(shader->FindBlockByKey(0x10000000), 0);
    // The archive has four blocks, numbered 0 to 3. An unknown key gives -1, and an index on
    // either side of that range gives the key 0xFFFF.
    EXPECT_EQ(shader->FindBlockByKey(0x2110), 3);
    EXPECT_EQ(shader->FindBlockByKey(0x3000), -1);
    EXPECT_EQ(shader->GetBlockKey(2), 0x1000u);
    EXPECT_EQ(shader->GetBlockKey(4), 0xFFFFu);
    EXPECT_EQ(shader->GetBlockKey(-1), 0xFFFFu);
    EXPECT_TRUE(shader->IsParameterBlockCompatible(content::SampleTerrainShaderFile().blocks[2].data(),
                                                   content::SampleTerrainShaderFile().blocks[2].data()));

    BeginPass(0);
    // The batch is a temporary that ends with this statement, so the check on the next line must
    // not depend on its bytes.
    shader->SetBatchMaterial(Batch(kThirdLayerBlock, 0, {0}).data(), layerSet.data());
    // The slot after the shader axes holds the index of the chosen parameter block, which
    // GetBlockKey turns into its key.
    EXPECT_EQ(shader->GetBlockKey(shader->selected[zuno::kShaderAxisCount]), 0x1000u);
    // The batch field is an index and not a key. 0x1000 is also the key of block 2, but as an
    // index it is 4096, far past the four blocks, so the earlier choice remains.
    shader->SetBatchMaterial(Batch(0x1000, 0, {0}).data(), layerSet.data());
    EXPECT_EQ(shader->GetBlockKey(shader->selected[zuno::kShaderAxisCount]), 0x1000u) << "kept";
    // Setting the pass mode goes back to block 0, so a mode change has to come before the batch
    // material and not after it.
    shader->SetPassMode(device, 0);
    EXPECT_EQ(shader->GetBlockKey(shader->selected[zuno::kShaderAxisCount]), 0x10000000u);
    EndPass();
}

// Archives built for content before "1000" take the layer set's height scale and offset into the world
// matrix; later ones leave the world matrix to the programs.
TEST_F(TerrainShaderTest, OlderArchivesScaleTheWorldMatrixByTheLayerSetsHeights) {
    layerSet = LayerSet(2.0f, 5.0f);
    S_MATRIX44 world = kIdentity;
    world.m[3][0] = 3.0f;
    S_MATRIX44 scaled = world;
    // The height scale goes on the y axis and the offset into the y translation: a height of 1
    // becomes 1 x 2 + 5 = 7, while the shift of 3 along x stays.
    scaled.m[1][1] = 2.0f;
    scaled.m[3][1] = 5.0f;
    struct SCase {
        std::uint32_t version;
        const S_MATRIX44* expected;
    };
    // The two versions lie on either side of the limit, and "1000" itself already counts as new.
    const SCase cases[] = {{zuno::ShaderFourCC("0900"), &scaled}, {zuno::ShaderFourCC("1000"), &world}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].version);
        content::SShaderFile file = content::SampleTerrainShaderFile();
        file.contentVersion = cases[i].version;
        Make(file);
        BeginPass(0);
        shader->SetPatchConstants(4.0f, layerSet.data(), world);
        Draw(Batch(kTwoLayerBlock, 0, {0, 1}));
        EndPass();
        S_MATRIX44 localToProjection;
        // A copy is needed because the matrix helper takes a pointer to non-const.
        S_MATRIX44 expected = *cases[i].expected;
        d3d9::D3DXMatrixMultiply(AsD3D(&localToProjection), AsD3D(&expected), AsD3D(&camera.viewProjection));
        const auto constants = Constants(i);
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r)
                EXPECT_FLOAT_EQ(constants->vertexFloat[c][r], localToProjection.m[r][c]) << r << c;
        }
        // The scale register is the same for both versions: the patch scale 4 in x and z, the
        // height scale 2 in y and the height offset 5 in w.
        const S_VECTOR4 scale = Register(constants->vertexFloat[kRegisterScale]);
        EXPECT_EQ(scale.x, 4.0f);
        EXPECT_EQ(scale.y, 2.0f);
        EXPECT_EQ(scale.z, 4.0f);
        EXPECT_EQ(scale.w, 5.0f);
        ASSERT_EQ(shader->Release(), 0);
        shader->Destroy();
        shader = nullptr;
    }
}

TEST_F(TerrainShaderTest, AnArchiveWhoseRequiredAccessoryHasNoCreatorMakesNoShader) {
    content::SShaderFile file = content::SampleTerrainShaderFile();
    // The accessory is marked as required and nothing creates that name, so both factories have to
    // give up as a whole.
    file.accessories = {{"NoSuchAccessory", zuno::kAccessoryRequired, {}}};
    zuno::CShaderFile* archive = Archive(file);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(zuno::CreateBlendMapTerrainShader(device, archive, nullptr), nullptr);
    EXPECT_EQ(zuno::CreatePhysicallyBasedBlendMapTerrainShader(device, archive, nullptr), nullptr);
    // The count of 1 is the test's own reference, so whatever the failed attempts took has been
    // given back.
    EXPECT_EQ(archive->GetRefCount(), 1) << "no reference kept";
    archive->Release();
}

TEST_F(TerrainShaderTest, ABlockSizeTooLargeForOneAllocationMakesNoShader) {
    zuno::CShaderFile* archive = Archive(content::SampleTerrainShaderFile());
    ASSERT_NE(archive, nullptr);
    // Only a file of gigabytes carries such blocks past the archive's check: the size is written in place.
    auto& header = const_cast<zuno::S_SHADER_FILE_HEADER&>(archive->Header());
    // Measured after the archive exists, so a difference later on can only come from the attempts
    // to create a shader.
    const std::int32_t before = system->GetAllocator()->BytesInUse();
    // The archive has four blocks. Four times 0x80000000 wraps to 0 in 32 bits, and four times
    // 0xFFFFFFF8 wraps to 0xFFFFFFE0. Four times 0x3FFFFFF8 gives the same 0xFFFFFFE0 without
    // wrapping, but as a signed 32-bit size it is negative.
    for (const std::uint32_t blockSize : {0x80000000u, 0xFFFFFFF8u, 0x3FFFFFF8u}) {
        SCOPED_TRACE(blockSize);
        header.blockSize = blockSize;
        EXPECT_EQ(zuno::CreateBlendMapTerrainShader(device, archive, nullptr), nullptr);
        EXPECT_EQ(zuno::CreatePhysicallyBasedBlendMapTerrainShader(device, archive, nullptr), nullptr);
        EXPECT_EQ(system->GetAllocator()->BytesInUse(), before);
        EXPECT_EQ(archive->GetRefCount(), 1) << "no reference kept";
    }
    // A small size is put back before the archive goes, so that its clean-up does not meet the
    // oversized value.
    header.blockSize = 4;
    archive->Release();
}

TEST_F(TerrainShaderTest, ThePhysicallyBasedVariantHoldsItsEnvironmentTextureUntilDestroyed) {
    content::SShaderFile file = content::SampleTerrainShaderFile();
    // The count given here is the number the pixel program must receive as its integer constant
    // further down.
    file.accessories = {{"MultiAmbientSpecularMap", 0, {{"Count", 3}}}};
    Make(file, true);
    EXPECT_TRUE(shader->IsPhysicallyBasedKind());
    // The count is taken before the texture is handed over, so the test can follow the one
    // reference the shader adds and later returns.
    const std::int32_t references = pack1->GetRefCount();
    shader->SetEffectParameter(zuno::CPhysicallyBasedBlendMapTerrainShader::kEffectEnvironment,
                               pack1->GetRecord(0), pack1);
    EXPECT_EQ(pack1->GetRefCount(), references + 1);
    BeginPass(0);
    shader->SetPatchConstants(1.0f, layerSet.data(), kIdentity);
    Draw(Batch(kTwoLayerBlock, 0, {0, 1}));
    EndPass();
    const auto constants = Constants(0);
    EXPECT_EQ(constants->pixelFloat[kPixelAmbientParameters][0], 1.0f) << "environment present";
    EXPECT_EQ(constants->pixelInt[0][0], 3) << "maps counted";
    // The passes and the shader's last Release come before the final count, but it is read only
    // after Destroy, the step by which the texture's reference must be back.
    ASSERT_EQ(shader->Release(), 0);
    shader->Destroy();
    shader = nullptr;
    EXPECT_EQ(pack1->GetRefCount(), references);
}

}  // namespace
}  // namespace zuno_test
