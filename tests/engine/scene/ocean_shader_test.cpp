// The ocean shaders on the headless device: the water parameters from an ocean and a light set, the
// frame of the animated normal maps, the reflection and refraction cameras and their texture matrices,
// and the samplers a commit binds.
#include "engine/scene/ocean_shader.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_program_entry.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shader_view.h"
#include "engine/scene/camera.h"
#include "engine/scene/ocean.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/shader_file_writer.h"
#include "tools/content/texture_writer.h"

namespace {

using zuno::COceanShader;
using zuno::S_MATRIX44;
using zuno::S_VECTOR4;

// A stand-still ocean: nothing is simulated, so tests set the base class fields directly and the
// shader reads them back. Destroy does nothing because the ocean is a member of the fixture and
// not a block of its own.
class CTestOcean : public zuno::COcean {
public:
    void Update(float) override {}
    void Draw(zuno::COceanShader*, zuno::CCamera*) override {}
    float WaterHeightAt(S_VECTOR4*) override { return waterHeight; }
    float SurfaceAt(S_VECTOR4*, S_VECTOR4*) override { return waterHeight; }
    float GetWaveHeight() override { return waveHeight; }
    void Destroy() override {}

    float waveHeight = 0.0f;
};

// Copies raw parameter floats so that EXPECT_EQ can compare a whole vector at once, exactly and
// without tolerance.
std::vector<float> Floats(const float* values, int count) {
    return std::vector<float>(values, values + count);
}

// (x, y, z, 1) times the first three rows of a transposed matrix: the three texture coordinates.
S_VECTOR4 ApplyRows(const S_MATRIX44& transposed, const S_VECTOR4& p) {
    float out[3];
    for (int r = 0; r < 3; ++r) {
        out[r] = transposed.m[r][0] * p.x + transposed.m[r][1] * p.y + transposed.m[r][2] * p.z +
                 transposed.m[r][3];
    }
    // Nothing is divided here; the caller divides by w to get the final texture coordinates.
    return {out[0], out[1], out[2], 0.0f};
}

// Sets up a device, a shader state manager, a view with one sun, and the ocean shader. A test
// fills in the ocean's fields, runs DrawSetUp() and reads the results from the shader's parameter
// table, its matrices or its sampler records. The table and the shader view hold pointers into the
// fixture, so the members must stay in place while the shader lives.
class OceanShaderTest : public zuno_test::GraphicsDeviceTest {
protected:
    static constexpr std::int64_t kHeap = 1 << 22;

    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        heap.Setup(heapBuffer.get(), kHeap, 16);
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);
        const S_VECTOR4 eye = {100.0f, 800.0f, -300.0f, 1.0f};
        const S_VECTOR4 target = {400.0f, 0.0f, 900.0f, 1.0f};
        const S_VECTOR4 up = {0.0f, 1.0f, 0.0f, 0.0f};
        // The vertical field of view is 1 radian, with near 10, far 20000 and a 16:9 aspect. The
        // expected depth and matrix values in the tests are worked out from these numbers.
        view.SetLookAtAndUpdate(&eye, &target, &up, 0.0f, 1.0f, 10.0f, 20000.0f, 16.0f / 9.0f, 0.0f);
        shaderView.camera = &view.camera;
        shaderView.ambient = {0.2f, 0.3f, 0.4f, 1.0f};
        shaderView.lightCounts[zuno::kLightDirectional] = 1;
        // Stored as a pointer, so a test that changes the sun member changes the light without
        // setting the view up again.
        shaderView.directionalLights = &sun;
        manager->viewBlock = &shaderView;
        shader = CreateShader();
        ASSERT_NE(shader, nullptr);
    }

    void TearDown() override {
        // The shader was built by placement new in a heap block, so its destructor is called by
        // hand before the block is freed. It goes before the ocean's textures because it holds
        // references to them as well.
        if (shader != nullptr) {
            shader->~CStatisticalOceanShaderCommon();
            heap.Free(shader);
        }
        for (zuno::CDX9Texture*& texture : ocean.singleTextures) {
            if (texture != nullptr) texture->Release();
            texture = nullptr;
        }
        if (ocean.frameSequence != nullptr) ocean.frameSequence->Release();
        ocean.frameSequence = nullptr;
        if (ocean.secondFrameSequence != nullptr) ocean.secondFrameSequence->Release();
        ocean.secondFrameSequence = nullptr;
        // An ASSERT that fails in the middle of a frame leaves the scene open, and it has to be
        // closed before the device goes away.
        if (device != nullptr && device->IsInScene()) device->EndFrame();
        // The manager must not be left pointing at the fixture's view while it is released.
        manager->viewBlock = &manager->defaultView;
        // A count of 0 shows that nobody else still holds the manager, and the empty heap below
        // shows that the shader, its archive and its programs gave back their memory.
        EXPECT_EQ(manager->Release(), 0);
        EXPECT_EQ(heap.BytesInUse(), 0);
        GraphicsDeviceTest::TearDown();
    }

    // The statistical ocean shader over the sample water archive, in one block with its tables.
    zuno::CStatisticalOceanShaderCommon* CreateShader() {
        const std::vector<std::uint8_t> bytes =
            content::WriteShaderFile(content::SampleShaderFile(content::kSampleOceanShaderId));
        zuno::CByteArrayInputStream stream;
        stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        zuno::CShaderFile* archive = zuno::CShaderFile::CreateShaderFile(&stream, &heap, &heap);
        if (archive == nullptr) return nullptr;
        const zuno::S_SHADER_FILE_HEADER& h = archive->Header();
        // Rounds up to the next multiple of 16 so that the parameter table behind the object
        // starts aligned; a size of 100 would become 112.
        const std::size_t object = (sizeof(zuno::CStatisticalOceanShaderCommon) + 15) & ~std::size_t{15};
        const std::size_t table = sizeof(zuno::CShaderParameterTable) +
                                  COceanShader::kParameterCount * sizeof(zuno::S_SHADER_PARAMETER_ENTRY);
        // One pointer for each vertex program followed by one for each pixel program. The same
        // split is used when Setup gets vertex and vertex + vertexProgramCount.
        const std::size_t programs = (h.vertexProgramCount + h.pixelProgramCount) * sizeof(void*);
        const std::size_t total = object + ((table + 15) & ~std::size_t{15}) + programs;
        auto* memory = static_cast<std::uint8_t*>(
            heap.AllocateAligned(static_cast<std::int32_t>(total), 16, &zuno::CShader::kAllocInfo));
        // The object sits at the start of the block, which is why TearDown can free the block
        // through the shader pointer.
        auto* made = ::new (memory) zuno::CStatisticalOceanShaderCommon();
        auto* parameters = ::new (memory + object) zuno::CShaderParameterTable();
        auto** vertex =
            reinterpret_cast<zuno::CShaderProgramEntry**>(memory + object + ((table + 15) & ~15u));
        // Programs are created only after Setup has succeeded, because && stops at the first
        // failure.
        const bool ok =
            made->Setup(device, &heap, archive, parameters, COceanShader::GetParameterDescription(), 0,
                        nullptr, vertex, vertex + h.vertexProgramCount, nullptr) &&
            made->CreateAllPrograms();
        // The local reference is dropped on success and on failure alike, so from here on the
        // archive lives only through references that others hold.
        archive->Release();
        if (!ok) {
            made->~CStatisticalOceanShaderCommon();
            heap.Free(memory);
            return nullptr;
        }
        return made;
    }

    // A sequence of `frames` 4 x 4 images.
    zuno::CDX9TexContext* Sequence(int frames) {
        content::STextureImage image;
        image.kind = 0;
        image.log2Width = 2;
        image.log2Height = 2;
        // The size is worked out from the kind and dimensions, so these must be set first. Every
        // frame gets the same bytes, and tests tell frames apart by their records and not by their
        // pixels.
        image.levelData.assign(content::TextureLevelDataSize(image), 0x40);
        const std::vector<std::uint8_t> file =
            content::WriteTextureFile("0200", std::vector<content::STextureImage>(frames, image));
        zuno::CByteArrayInputStream stream;
        stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
        return device->CreateTextureFromStream(&stream, 0, 0xFFFFFFFFu);
    }

    // Slots count from 1, matching the sampler a texture ends up in: slot 1 is singleTextures[0]
    // and goes to sampler 1. The ocean owns the new texture until TearDown, so filling the same
    // slot twice would lose the first one.
    void GiveTexture(int slot, int width, int height) {
        ocean.singleTextures[slot - 1] = device->CreateRenderTarget(width, height, 1, 5, 0, 0);
        ASSERT_NE(ocean.singleTextures[slot - 1], nullptr);
    }

    // Valid only for parameters stored as floats; the texture matrices are bound as buffers and
    // are read from the shader's own members.
    const float* Parameter(std::int32_t index) const {
        return shader->parameterTables[0]->Entry(index).value.floats;
    }

    // Runs the steps a draw needs before the shader begins, and can be repeated after the ocean
    // changes. A failed step skips the remaining ones, but ASSERT returns only from this helper,
    // so the calling test carries on.
    void DrawSetUp() {
        ASSERT_TRUE(shader->SetTextures(&ocean));
        ASSERT_TRUE(shader->SetupReflectionCameras(&ocean, &view));
        ASSERT_TRUE(shader->SetViewParameters(&ocean, &view));
        ASSERT_TRUE(shader->BindWaterMaterial(&ocean));
    }

    // Declared before the heap that works inside it, so it is destroyed after the heap.
    std::unique_ptr<std::uint8_t[]> heapBuffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CShaderStateManager* manager = nullptr;
    zuno::CCamera view;
    // The direction is the way the light travels, so y = -0.5 comes from above and lights the flat
    // water at half strength.
    zuno::S_DIRECTIONAL_LIGHT sun = {{0.0f, -0.5f, 0.0f, 0.0f}, {0.6f, 0.6f, 0.8f, 1.0f}};
    zuno::S_SHADER_VIEW shaderView{};
    CTestOcean ocean;
    zuno::CStatisticalOceanShaderCommon* shader = nullptr;
};

TEST_F(OceanShaderTest, SetUpBindsTheThreeTextureMatricesAndFindsNoEnvMap) {
    for (const std::int32_t index :
         {COceanShader::kReflectionMatrix, COceanShader::kRefractionMatrix, COceanShader::kViewMatrix}) {
        // The entry points at the shader's own matrix instead of holding a copy, so a later change
        // to the matrix needs no new binding.
        const zuno::S_SHADER_PARAMETER_ENTRY& entry = shader->parameterTables[0]->Entry(index);
        EXPECT_EQ(entry.source, zuno::kShaderSourceBuffer2) << index;
        // Three rows of four floats, 3 * 4 * 4 = 48 bytes; the fourth row is not sent.
        EXPECT_EQ(entry.value.buffer.bytes, 48u) << index;
    }
    EXPECT_EQ(shader->parameterTables[0]->Entry(COceanShader::kReflectionMatrix).value.buffer.data,
              &shader->reflectionMatrix);
    EXPECT_EQ(shader->envMap, 0);
}

TEST_F(OceanShaderTest, TheRefractiveIndexShapesTheReflectionAndRefractionTerms) {
    // The reflection and refraction terms are set only when their textures are present, in slots 1
    // and 2.
    GiveTexture(1, 256, 256);
    GiveTexture(2, 256, 256);
    struct SCase {
        float index;
        float fresnel;
    };
    // The second value is the reflectance at a straight view, ((n - 1) / (n + 1)) squared. For n =
    // 2 that is (1 / 3) squared = 1 / 9, and for n = 1 there is no boundary and it is 0.
    for (const SCase c : {SCase{1.0f, 0.0f}, SCase{1.33299f, 0.0203721f}, SCase{2.0f, 1.0f / 9.0f}}) {
        SCOPED_TRACE("index " + std::to_string(c.index));
        ocean.refractiveIndex = c.index;
        ocean.refractionDistance = 50.0f;
        DrawSetUp();
        EXPECT_EQ(Parameter(COceanShader::kReflection)[0], 1.0f);
        EXPECT_NEAR(Parameter(COceanShader::kReflection)[1], c.fresnel, 1e-6f);
        EXPECT_FLOAT_EQ(Parameter(COceanShader::kReflection)[2], 0.1f);
        EXPECT_FLOAT_EQ(Parameter(COceanShader::kRefraction)[0], 1.0f / c.index);
        EXPECT_FLOAT_EQ(Parameter(COceanShader::kRefraction)[1], std::fabs(c.index - 1.0f));
        EXPECT_EQ(Parameter(COceanShader::kRefraction)[2], 400.0f);
        // The negative inverse of the distance, here -0.02, set from refractionDistance on the
        // same pass.
        EXPECT_EQ(Parameter(COceanShader::kRefraction)[3], -1.0f / 50.0f);
        EXPECT_EQ(Parameter(COceanShader::kRefractiveIndex)[0], c.index);
        EXPECT_EQ(Parameter(COceanShader::kRefractionDistance)[0], 50.0f);
    }
}

TEST_F(OceanShaderTest, ParametersThatNeedATextureWaitForIt) {
    ocean.clock = 12.5;
    ocean.textureAngle = 90.0f;
    DrawSetUp();
    const zuno::CShaderParameterTable* table = shader->parameterTables[0];
    for (const std::int32_t index : {COceanShader::kFrameSequence, COceanShader::kReflection,
                                     COceanShader::kRefraction, COceanShader::kTextureTransform}) {
        // A clear dirty bit shows that the parameter was not written at all, which a look at its
        // value could not tell.
        EXPECT_EQ(table->dirty & zuno::ShaderParamBit(index), 0u) << index;
    }
    EXPECT_EQ(shader->time, 12.5f);
    // The extra colours always go, with the weight as w.
    EXPECT_EQ(Floats(Parameter(COceanShader::kFirstExtraColour), 4),
              (std::vector<float>{0.2f, 0.2f, 0.5f, 0.1f}));
    EXPECT_EQ(Floats(Parameter(COceanShader::kEye), 3), (std::vector<float>{100.0f, 800.0f, -300.0f}));

    // With both sequences in place the same set-up now writes the parameters it left alone before.
    ocean.frameSequence = Sequence(4);
    ocean.secondFrameSequence = Sequence(2);
    ocean.frameSequenceRate = 15.0f;
    ocean.textureScaleU = 4.0f;
    ocean.textureScaleV = 0.5f;
    ocean.textureOffsetU = 0.25f;
    DrawSetUp();
    EXPECT_EQ(shader->frameRate, 15.0f);
    EXPECT_NEAR(Parameter(COceanShader::kFrameSequence)[0], 1.0f, 1e-6f);
    EXPECT_NEAR(Parameter(COceanShader::kFrameSequence)[1], 0.0f, 1e-6f);
    EXPECT_EQ(Parameter(COceanShader::kFrameSequence)[2], 1.0f / 1000.0f);
    // Scales are stored as inverses, 1 / 4 = 0.25 and 1 / 0.5 = 2, followed by the U and V offsets
    // unchanged.
    EXPECT_EQ(Floats(Parameter(COceanShader::kTextureTransform), 4),
              (std::vector<float>{0.25f, 2.0f, 0.25f, 0.0f}));
}

TEST_F(OceanShaderTest, WaterColoursAreLitByTheAmbientAndTheSunFromAbove) {
    ocean.firstWaterColour = {1.0f, 1.0f, 1.0f, 0.5f};
    ocean.secondWaterColour = {0.5f, 0.5f, 0.5f, 0.25f};
    DrawSetUp();
    // Ambient (0.2, 0.3, 0.4) + sun (0.6, 0.6, 0.8) x 0.5, limited to 1.
    EXPECT_EQ(Floats(Parameter(COceanShader::kFirstColour), 4), (std::vector<float>{0.5f, 0.6f, 0.8f, 0.5f}));
    // The same light times 0.5 gives (0.25, 0.3, 0.4). The w of a water colour is passed through
    // and not lit.
    EXPECT_EQ(Floats(Parameter(COceanShader::kSecondColour), 4),
              (std::vector<float>{0.25f, 0.3f, 0.4f, 0.25f}));

    // A sun below the horizon adds nothing, and a bright one is limited to 1.
    S_VECTOR4 lit[2];
    const S_VECTOR4 white = {1, 1, 1, 1};
    // The light now travels upwards, so its share would be negative and is held at 0, which leaves
    // the ambient alone.
    sun = {{0.0f, 1.0f, 0.0f, 0.0f}, {5.0f, 5.0f, 5.0f, 1.0f}};
    COceanShader::ComputeLitColors(&shaderView, &white, &white, &lit[0], &lit[1]);
    EXPECT_EQ(Floats(&lit[0].x, 4), (std::vector<float>{0.2f, 0.3f, 0.4f, 1.0f}));
    // Only the direction changes, so the colour is still 5 and each channel runs past 1 before it
    // is limited.
    sun.direction = {0.0f, -1.0f, 0.0f, 0.0f};
    COceanShader::ComputeLitColors(&shaderView, &white, &white, &lit[0], &lit[1]);
    EXPECT_EQ(Floats(&lit[1].x, 4), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
}

TEST_F(OceanShaderTest, CommitBindsTheFrameOfTheTimeAndTheTexturesInTheirSamplers) {
    ocean.frameSequence = Sequence(4);
    ocean.secondFrameSequence = Sequence(3);
    ocean.secondSequenceFrame = 2;
    ocean.frameSequenceRate = 15.0f;
    GiveTexture(1, 64, 64);
    GiveTexture(3, 64, 64);
    shader->extraSequence = Sequence(2);
    shader->extraFrame = 5;  // outside the sequence: no texture
    struct SCase {
        double clock;
        std::uint32_t frame;
    };
    // The frame is the whole part of clock * rate, wrapped at the sequence length: 0.07 * 15 =
    // 1.05 gives 1, and just past 4 / 15 the product is about 4.15, so frame 4 wraps to 0.
    for (const SCase c : {SCase{0.0, 0}, SCase{0.07, 1}, SCase{0.2, 3}, SCase{4.0 / 15.0 + 0.01, 0}}) {
        ocean.clock = c.clock;
        DrawSetUp();
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
        ASSERT_TRUE(shader->Begin());
        ASSERT_TRUE(shader->BeginPass(0));
        // Textures reach the samplers here and not in DrawSetUp(), so the checks below have to
        // come after the commit and inside the pass.
        ASSERT_TRUE(shader->CommitChanges());
        EXPECT_EQ(shader->stageTextures[0], ocean.frameSequence->GetRecord(c.frame)) << c.clock;
        EXPECT_EQ(shader->stageTextures[1], ocean.singleTextures[0]->GetRecord());
        // Slot 2 was never filled, so its sampler must be cleared and not keep an older texture.
        EXPECT_EQ(shader->stageTextures[2], nullptr);
        EXPECT_EQ(shader->stageTextures[3], ocean.singleTextures[2]->GetRecord());
        // The second sequence does not follow the clock; it stays on the frame that
        // secondSequenceFrame names.
        EXPECT_EQ(shader->stageTextures[6], ocean.secondFrameSequence->GetRecord(2));
        EXPECT_EQ(shader->stageTextures[7], nullptr);
        // The low eight bits are samplers 0 to 7. A clear bit means the sampler's state has been
        // sent, and this includes the ones set to no texture.
        EXPECT_EQ(shader->unknownStages & 0xFFu, 0u) << "all eight water samplers are sent";
        shader->EndPass();
        shader->End();
        device->EndFrame();
    }
    // The shader holds its own references until it goes.
    EXPECT_EQ(ocean.singleTextures[0]->GetRefCount(), 2);
    // One reference is the fixture's and one the shader's. The count is still 2 after four rounds
    // of DrawSetUp(), so setting the same texture again does not pile up references.
    EXPECT_EQ(ocean.frameSequence->GetRefCount(), 2);
}

TEST_F(OceanShaderTest, TheRefractionCameraIsTheViewItselfWhenTheOceanSaysSo) {
    GiveTexture(2, 512, 256);
    GiveTexture(5, 512, 256);
    // With this flag the refraction pass uses the view camera as it is, without stretching
    // heights, so the matrix below can be compared exactly.
    ocean.cameraFlags[0] = 1;
    DrawSetUp();
    S_MATRIX44 expected;
    COceanShader::BuildTextureMatrix(&expected, view.camera, 512.0f, 256.0f);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(shader->refractionMatrix.m[r][c], expected.m[r][c]) << r << c;
    }
    // The view-camera matrix is the same camera rebuilt at scale 1.
    for (int r = 0; r < 3; ++r) {
        // A tolerance is needed here because rebuilding the camera repeats the arithmetic and may
        // round differently.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(shader->viewMatrix.m[r][c], expected.m[r][c], 1e-6f) << r << c;
    }
    EXPECT_EQ(Floats(Parameter(COceanShader::kRefractionEye), 3),
              (std::vector<float>{100.0f, 800.0f, -300.0f}));
    // Depth range 0 to 1: c = 1 / near, e = (near - far) / (near far).
    EXPECT_FLOAT_EQ(Parameter(COceanShader::kRefractionDepth)[0], 1.0f / 10.0f);
    // Together the two numbers turn a stored depth z into one over the view distance, c + e * z.
    // At z = 0 this is 0.1 = 1 / near, and at z = 1 it is 0.1 - 0.09995 = 0.00005 = 1 / far.
    EXPECT_FLOAT_EQ(Parameter(COceanShader::kRefractionDepth)[1], (10.0f - 20000.0f) / (10.0f * 20000.0f));
    // The view's target lands in the middle of the target, half a texel in.
    const S_VECTOR4 middle = ApplyRows(shader->refractionMatrix, view.camera.target);
    // Vectors are rows here, so w comes from the fourth column of the view projection. The texture
    // matrix keeps only three rows, which is why w is worked out separately.
    const float w = view.camera.target.x * view.camera.viewProjection.m[0][3] +
                    view.camera.target.y * view.camera.viewProjection.m[1][3] +
                    view.camera.target.z * view.camera.viewProjection.m[2][3] +
                    view.camera.viewProjection.m[3][3];
    EXPECT_NEAR(middle.x / w, 0.5f + 0.5f / 512.0f, 1e-5f);
    EXPECT_NEAR(middle.y / w, 0.5f + 0.5f / 256.0f, 1e-5f);
}

TEST_F(OceanShaderTest, TheReflectionCameraMirrorsTheEyeInTheWater) {
    GiveTexture(1, 128, 128);
    ocean.waterHeight = 10.0f;
    DrawSetUp();
    // A point of the water plane is seen by the mirrored camera where the mirrored ray meets it: straight
    // below the view's target the mirror camera looks at (x, 20 - 0, z), so the water point under the
    // mirrored target projects to the middle.
    zuno::CCamera mirrored;
    // Mirroring in the plane y = h maps y to 2h - y. With the water at 10 the eye goes from 800 to
    // -780 and the target from 0 to 20, while x, z and the up vector stay.
    const S_VECTOR4 eye = {100.0f, 2.0f * 10.0f - 800.0f, -300.0f, 1.0f};
    const S_VECTOR4 target = {400.0f, 20.0f, 900.0f, 1.0f};
    const S_VECTOR4 up = {0, 1, 0, 0};
    mirrored.SetLookAtAndUpdate(&eye, &target, &up, 0.0f, 1.0f, 10.0f, 20000.0f, 16.0f / 9.0f, 0.0f);
    S_MATRIX44 expected;
    COceanShader::BuildTextureMatrix(&expected, mirrored.camera, 128.0f, 128.0f);
    for (int r = 0; r < 3; ++r) {
        // The tolerance grows with the size of the element, since the entries differ widely, and
        // the small constant covers those that are 0.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(shader->reflectionMatrix.m[r][c], expected.m[r][c],
                        1e-4f * std::fabs(expected.m[r][c]) + 1e-6f);
    }
}

// viewNear marks the cases where the camera keeps the near distance of the view because the
// stretched eye is not above the wave top.
struct SRefractionCase {
    const char* name;
    float eyeHeight;
    float waveHeight;
    bool viewNear;
};

TEST(OceanRefractionCameraTest, TheNearPlaneTouchesTheWaveTopFromAboveOnly) {
    // With the water at 0 and an index of 1.33299, the eye at 800 is stretched to about 1066, far
    // over the wave top at 20. The eye at 30 lands exactly on its wave top, and the one at 14
    // reaches only 18.7 of 20.
    const SRefractionCase cases[] = {
        {"high above the waves", 800.0f, 20.0f, false},
        // Heights above the water are stretched by the index before they meet the wave top.
        {"at the wave top", 30.0f, 30.0f * 1.33299f, true},
        {"below the wave top", 14.0f, 20.0f, true},
    };
    for (const SRefractionCase& c : cases) {
        SCOPED_TRACE(c.name);
        zuno::CCamera view;
        const S_VECTOR4 eye = {0.0f, c.eyeHeight, 0.0f, 1.0f};
        const S_VECTOR4 target = {0.0f, c.eyeHeight - 300.0f, 1000.0f, 1.0f};
        const S_VECTOR4 up = {0, 1, 0, 0};
        view.SetLookAtAndUpdate(&eye, &target, &up, 0.0f, 1.0f, 10.0f, 20000.0f, 16.0f / 9.0f, 0.0f);
        zuno::CCamera refraction;
        COceanShader::BuildRefractionCamera(&refraction, view, 0.0f, c.waveHeight, 1.0f, 1.33299f);
        EXPECT_FLOAT_EQ(refraction.camera.eye.y, c.eyeHeight * 1.33299f);
        EXPECT_FLOAT_EQ(refraction.camera.target.y, (c.eyeHeight - 300.0f) * 1.33299f);
        if (c.viewNear) {
            EXPECT_EQ(refraction.camera.nearClip, 10.0f);
            // The far distance is stretched by the index as well, to about 26660, so the
            // deeper-looking scene is not cut off.
            EXPECT_FLOAT_EQ(refraction.camera.farClip, 20000.0f * 1.33299f);
            continue;
        }
        // The lowest corner ray of the near plane reaches the wave top: the near distance along the view
        // direction times the corner ray's length over it is the slant distance to y = waveHeight.
        const float q = refraction.camera.eye.y - c.waveHeight;
        // The angle between the view direction and a corner of the frustum. The 0.5 is half the
        // field of view, and the root is the corner's distance from the centre for a half height
        // of 1.
        const float beta = std::atan(std::sqrt((16.0f / 9.0f) * (16.0f / 9.0f) + 1.0f) * std::tan(0.5f));
        S_VECTOR4 d = {0.0f, (c.eyeHeight - 300.0f) * 1.33299f - refraction.camera.eye.y, 1000.0f, 0.0f};
        const float length = std::sqrt(d.y * d.y + d.z * d.z);
        // The angle between the view direction and straight down, so alpha - beta is the angle of
        // the lowest corner ray from straight down.
        const float alpha = std::acos(-d.y / length);
        // The ray drops q over its slant length, which is q / cos(alpha - beta), and cos(beta)
        // projects that onto the view direction. Here this is about 0.668 * 1046.4 / 0.939 = 744.
        EXPECT_NEAR(refraction.camera.nearClip, std::cos(beta) * q / std::cos(alpha - beta), 1e-2f);
        EXPECT_GT(refraction.camera.nearClip, 10.0f);
        EXPECT_GT(refraction.camera.farClip, refraction.camera.nearClip);
    }
}

// With the target right below the eye, the view direction has no horizontal part, which is the
// edge case for the angles used to place the near and far planes. The test asks only for usable
// distances, not for exact ones.
TEST(OceanRefractionCameraTest, AViewStraightDownKeepsFiniteDistances) {
    zuno::CCamera view;
    const S_VECTOR4 eye = {0.0f, 500.0f, 0.0f, 1.0f};
    const S_VECTOR4 target = {0.0f, 0.0f, 0.0f, 1.0f};
    // Up is z because y would be parallel to the view direction and could not define a side axis.
    const S_VECTOR4 up = {0, 0, 1, 0};
    view.SetLookAtAndUpdate(&eye, &target, &up, 0.0f, 1.0f, 10.0f, 20000.0f, 1.0f, 0.0f);
    zuno::CCamera refraction;
    COceanShader::BuildRefractionCamera(&refraction, view, 0.0f, 10.0f, 1.0f, 1.33299f);
    // Rejects both infinity and NaN, either of which would spoil the projection matrix.
    EXPECT_TRUE(std::isfinite(refraction.camera.nearClip));
    EXPECT_TRUE(std::isfinite(refraction.camera.farClip));
    EXPECT_GT(refraction.camera.farClip, refraction.camera.nearClip);
}

}  // namespace
