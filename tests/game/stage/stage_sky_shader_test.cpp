// The stage sky: its shell constants from the camera's height, the ray matrix, the constants its set-up
// fixes, the block rule, and the draw of its quad on the headless device.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/shader_parameter_table.h"
#include "game/stage/stage_shaders.h"
#include "game/stage/stage_sky_shader.h"
#include "platform/d3d9/d3d9_frame_log.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/game/stage/stage_shader_fixture.h"
#include "tools/content/sample_shaders.h"

namespace {

// Checks the sky shader first through its two static functions, which turn a camera height into
// the shell constants and a camera into the ray matrix, and then as an object built from the
// sample archive. The fixture creates that object after the base set-up, because creation needs
// the device and heap, and drops it before the base tears them down. The object tests read the
// constants back from the shader's first parameter table, so they see what set-up and each draw
// wrote there.
class StageSkyShaderTest : public stage_test::StageShaderTest {
protected:
    void SetUp() override {
        StageShaderTest::SetUp();
        sky = CreateStageSkyShader(device, Archive(content::SampleShaderFile(content::kSampleSkyShaderId)),
                                   &heap);
        ASSERT_NE(sky, nullptr);
    }
    void TearDown() override {
        Drop(sky);
        StageShaderTest::TearDown();
    }

    // Returns a pointer into the table's own storage, not a copy, so calling it again after Draw
    // shows the new values.
    const float* Parameter(std::int32_t index) const {
        return sky->parameterTables[0]->Entry(index).value.floats;
    }

    CStageSkyShader* sky = nullptr;
};

TEST(StageSkyShellTest, TheShellTermFollowsTheCameraHeight) {
    struct SCase {
        float height;
        // The expected r and a are doubles, so the squares near 4e13 are rounded to float once, at
        // the comparison.
        double r;
        double a;
    };
    const SCase cases[] = {
        {0.0f, 6378000.0, 10000.0}, {2500.0f, 6380500.0, 7500.0}, {25000.0f, 6403000.0, -15000.0}};
    for (const SCase& c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.height));
        // r is the planet radius plus the height, and a is the atmosphere height minus the height.
        // At 2500 that gives 6380500 and 7500. The third component, 2ar + a², equals (r + a)² -
        // r², and r + a stays 6388000 at each height, so the sign follows a: at 25000 it is about
        // -1.9e11.
        const zuno::S_VECTOR4 shell = CStageSkyShader::ShellTerm(6378000.0f, 10000.0f, c.height);
        EXPECT_FLOAT_EQ(shell.x, static_cast<float>(-c.r));
        EXPECT_FLOAT_EQ(shell.y, static_cast<float>(c.r * c.r));
        EXPECT_FLOAT_EQ(shell.z, static_cast<float>(2.0 * c.a * c.r + c.a * c.a));
        EXPECT_EQ(shell.w, 0.0f);
        EXPECT_EQ(shell.z < 0.0f, c.a < 0.0) << "above the atmosphere the shell term turns negative";
    }
}

TEST(StageSkyShellTest, TheRayMatrixIsTheInverseProjectionTimesTheViewWithTheEyeNegatedAsItsTranslation) {
    zuno::S_CAMERA camera{};
    camera.eye = {1.0f, 2.0f, 3.0f, 1.0f};
    camera.projection = {{{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    camera.view = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {7, 8, 9, 1}}};
    zuno::S_MATRIX44 ray{};
    // The inverse projection scales the view's rows by 1/2, 1/4 and 1, so the 1 in the first row
    // becomes 0.5 and the one in the second 0.25. The view's own translation 7, 8, 9 must not
    // survive: the last row is the negated eye.
    CStageSkyShader::BuildRayMatrix(camera, &ray);
    const zuno::S_MATRIX44 expected = {{{0, 0, 0.5f, 0}, {0, 0.25f, 0, 0}, {-1, 0, 0, 0}, {-1, -2, -3, 1}}};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            EXPECT_FLOAT_EQ(ray.m[row][column], expected.m[row][column]) << row << "," << column;
    }
}

TEST_F(StageSkyShaderTest, SetUpFixesTheRadiiTheConstantParametersAndTheQuad) {
    EXPECT_EQ(sky->planetRadius, 6378000.0f);
    EXPECT_EQ(sky->atmosphereHeight, 10000.0f);
    EXPECT_NE(sky->declaration, nullptr);
    EXPECT_NE(sky->quad, nullptr);
    EXPECT_EQ(sky->firstTexture, nullptr);
    EXPECT_EQ(sky->secondTexture, nullptr);
    EXPECT_EQ(std::vector<float>(Parameter(1), Parameter(1) + 4), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<float>(Parameter(4), Parameter(4) + 4), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(std::vector<float>(Parameter(5), Parameter(5) + 4), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<float>(Parameter(6), Parameter(6) + 2), (std::vector<float>{-0.2f, 1.0f}));
    EXPECT_EQ(sky->parameterTables[0]->Entry(CStageSkyShader::kRayMatrix).source, zuno::kShaderSourceBuffer2)
        << "parameter 0 reads the shader's own matrix";
}

TEST_F(StageSkyShaderTest, BlocksAgreeWhenEachWordIsZeroInBothOrInNeither) {
    struct SCase {
        std::uint32_t a[2];
        std::uint32_t b[2];
        bool compatible;
    };
    // The rule compares zero with non-zero and ignores the values: {1, 2} and {5, 9} agree, while
    // {0, 2} and {1, 2} differ because only one first word is zero.
    const SCase cases[] = {
        {{0, 0}, {0, 0}, true}, {{1, 2}, {5, 9}, true}, {{0, 2}, {1, 2}, false}, {{1, 0}, {1, 3}, false}};
    for (const SCase& c : cases) {
        EXPECT_EQ(sky->IsParameterBlockCompatible(reinterpret_cast<const std::uint8_t*>(c.a),
                                                  reinterpret_cast<const std::uint8_t*>(c.b)),
                  c.compatible)
            << c.a[0] << "," << c.a[1] << " / " << c.b[0] << "," << c.b[1];
    }
}

TEST_F(StageSkyShaderTest, TheDrawFillsTheCameraConstantsAndDrawsTheQuadAsOneStripWithEmptySamplers) {
    struct SCase {
        float height;
        std::uint32_t cameraFlags;
        float depthMode;
    };
    // The second case also reverses the depth, which must turn parameter 2 from 1 into 0.
    const SCase cases[] = {{0.0f, 0, 1.0f}, {12000.0f, zuno::kCameraReversedDepth, 0.0f}};
    for (const SCase& c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.height));
        camera.eye = {100.0f, c.height, -50.0f, 1.0f};
        camera.flags = c.cameraFlags;
        camera.projection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        camera.view = camera.projection;
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
        // The log belongs to the current frame, so it is fetched after BeginFrame, and the draw is
        // found by counting from here.
        const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(device->GetD3DDevice());
        const std::size_t before = log.Draws().size();
        sky->Draw();
        ASSERT_EQ(log.Draws().size(), before + 1);
        const d3d9::SDrawRecord& draw = log.Draws().back();
        EXPECT_EQ(draw.type, d3d9::D3DPT_TRIANGLESTRIP);
        // Two triangles in a strip use four vertices.
        EXPECT_EQ(draw.primitiveCount, 2u);
        EXPECT_EQ(draw.firstVertex, 0u);
        EXPECT_EQ(log.StreamStride(draw, 0), 8u);
        EXPECT_EQ(log.Textures(draw).textures[0], nullptr);
        EXPECT_EQ(log.Textures(draw).textures[1], nullptr);
        device->EndFrame();

        const zuno::S_VECTOR4 shell = CStageSkyShader::ShellTerm(6378000.0f, 10000.0f, c.height);
        EXPECT_EQ(std::vector<float>(Parameter(3), Parameter(3) + 4),
                  (std::vector<float>{shell.x, shell.y, shell.z, shell.w}));
        EXPECT_EQ(Parameter(2)[0], c.depthMode);
        // Projection and view are identities here, so the matrix's last row holds just the negated
        // eye; its y is -12000 in the second case.
        EXPECT_FLOAT_EQ(sky->rayMatrix.m[3][1], -c.height);
    }
}

}  // namespace
