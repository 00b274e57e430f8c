// A shader with a vertex and a pixel program made from compiled code commits its constants, first by
// constant handle through the programs' constant tables, then by register through a shared register
// table; either way the stand-in's registers hold what was set.
#include "engine/render/shader.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/render/shader_register_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_param_setters.h"
#include "platform/d3d9/d3d9.h"
#include "tests/engine/render/shader_constants_fixture.h"

namespace zuno_test {
namespace {

using zuno::CShaderStateManager;
using zuno::S_MATRIX44;
using zuno::S_VECTOR4;
using zuno::ShaderParamBit;

// The second field is a stage mask and the last an element count: "tint" goes to both stages as a
// single value (count 0), "weights" to the vertex stage as an array of three.
constexpr zuno::S_SHADER_PARAMETER_DESC kOwn[] = {
    {"tint", 3, zuno::kShaderParamFloat4, 0},
    {"weights", 1, zuno::kShaderParamFloat4, 3},
};
// The 2 must match both the length of kOwn and the capacity of the storage that the fixture
// initializes from it.
constexpr zuno::S_SHADER_PARAMETER_DESC_NODE kOwnNode = {nullptr, 0, 2, kOwn};

void ExpectRegister(const S_VECTOR4& actual, const S_VECTOR4& expected, const char* what) {
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
    EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
    EXPECT_FLOAT_EQ(actual.w, expected.w) << what;
}

// Sets up one shader, one state manager and two programs; the tests differ just in how the
// constants are bound, and share the values set and the registers expected.
class ShaderCommitTest : public ShaderConstantsTest {
protected:
    void SetUp() override {
        ShaderConstantsTest::SetUp();
        manager = CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);
        own.table.Initialize(&kOwnNode);
        // The table reads this array when it uploads, so later writes to it must be followed by a
        // dirty mark, as SetValues does.
        ASSERT_TRUE(own.table.BindArrayKind2(1, weights, sizeof(weights)));
        shader.stateManager = manager;
        shader.parameterTables[0] = &own.table;
        // The mask names the draw parameters these programs use: loop count, jitter and shadow map
        // flags.
        zuno::CShaderFile* archive = MaskArchive(ShaderParamBit(zuno::kDrawBoneLoop) |
                                                 ShaderParamBit(zuno::kDrawJitter) |
                                                 ShaderParamBit(zuno::kDrawShadowMap));
        GiveArchive(&shader, archive);
        // The shader has the archive by now, so the local reference is given up.
        if (archive != nullptr) archive->Release();
        manager->BindShader(&shader);
        // The float constants fill registers 0 to 14 without overlap: six bone rows, four matrix
        // columns, then 10, 11 and 12 to 14. The loop count sits apart in integer register 2.
        vertex = MakeVertexProgram({VectorConstant("mL2W", 0, 6), MatrixConstant("mW2P", 6),
                                    VectorConstant("cDiff", 10), VectorConstant("tint", 11),
                                    VectorConstant("weights", 12, 3), IntConstant("nBLoop", 2)});
        pixel = MakePixelProgram({VectorConstant("cDiff", 0), VectorConstant("jitter", 1),
                                  VectorConstant("tint", 2), BoolConstant("bSM", 4, 3),
                                  VectorConstant("vEye", 3)});
        // Records follow the order of these slot names, which list the manager's tables and the
        // shader's own for one stage.
        vertexList = Bind(vertex, ManagerSlotNames(manager, shader.parameterTables, true));
        pixelList = Bind(pixel, ManagerSlotNames(manager, shader.parameterTables, false));
    }

    // The manager lets go of the register table, the programs and the shader while the lists and
    // the shader still exist; they are members and go later.
    void TearDown() override {
        if (manager != nullptr) {
            manager->SetRegisterTable(nullptr);
            manager->BindVertexProgram(nullptr);
            manager->BindPixelProgram(nullptr);
            manager->BindShader(nullptr);
        }
        GiveArchive(&shader, nullptr);
        ShaderConstantsTest::TearDown();
    }

    // One draw's values, seeded so that two draws differ; what the second draw leaves unchanged keeps the
    // first draw's upload.
    void SetValues(float seed) {
        // Written straight into the manager's buffer, past any setter, so the six rows have to be
        // marked dirty by hand.
        S_VECTOR4* bones = manager->constantBuffers->mL2W;
        for (int i = 0; i < 6; ++i) bones[i] = {seed, static_cast<float>(i), 0, 1};
        zuno::MarkShaderConstantRangeDirty(manager->objectTable, zuno::kObjectL2W, 0, 6);
        // The seed is the x of the translation row, which the transposed upload moves to the w of
        // the first column's register.
        S_MATRIX44 viewProjection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {seed, 2, 3, 1}}};
        zuno::SetShaderParamMatrix(manager->objectTable, zuno::kObjectW2P, &viewProjection);
        const S_VECTOR4 diffuse = {seed, 0.5f, 0.25f, 1};
        zuno::SetShaderParamFloat4(manager->materialTable, 0, &diffuse);
        const S_VECTOR4 tint = {0, seed, 0, 1};
        zuno::SetShaderParamFloat4(&own.table, 0, &tint);
        // The w component holds the index, so a row that lands in the wrong register is noticed.
        for (int i = 0; i < 3; ++i) weights[i] = {seed, seed, seed, static_cast<float>(i)};
        zuno::MarkShaderConstantRangeDirty(&own.table, 1, 0, 3);
        // The seeds 3 and 5 give loop counts 3 and 5, so the second draw must send a new count.
        manager->SetSkinWeightCount(static_cast<std::int32_t>(seed) % 8);
        manager->SetShadowFilter(2, 16);
    }

    void ExpectRegisters(float seed) {
        for (std::uint32_t i = 0; i < 6; ++i)
            ExpectRegister(VertexFloat(i), {seed, static_cast<float>(i), 0, 1}, "mL2W");
        // The view-projection arrives transposed: its translation row is the fourth column.
        ExpectRegister(VertexFloat(6), {1, 0, 0, seed}, "mW2P column 0");
        ExpectRegister(VertexFloat(10), {seed, 0.5f, 0.25f, 1}, "cDiff vertex");
        ExpectRegister(PixelFloat(0), {seed, 0.5f, 0.25f, 1}, "cDiff pixel");
        ExpectRegister(VertexFloat(11), {0, seed, 0, 1}, "tint vertex");
        ExpectRegister(PixelFloat(2), {0, seed, 0, 1}, "tint pixel");
        // The array starts at register 12, so register 14 holds its third element, index 2; a
        // short upload would miss it.
        ExpectRegister(VertexFloat(14), {seed, seed, seed, 2}, "weights");
        // SetValues leaves jitter alone, so this is the value the manager already held, sent to a
        // register that was poisoned before the first draw.
        ExpectRegister(PixelFloat(1), {1, 1, 1, 1}, "jitter");
        int loop[4] = {};
        device->GetD3DDevice()->GetVertexShaderConstantI(2, loop, 1);
        EXPECT_EQ(loop[0], static_cast<int>(seed) % 8);
        // Three boolean registers from 4 on; SetShadowFilter(2, 16) is expected to turn on the
        // first two and leave the third off.
        d3d9::BOOL flags[3] = {};
        device->GetD3DDevice()->GetPixelShaderConstantB(4, flags, 3);
        EXPECT_EQ(flags[0], 1);
        EXPECT_EQ(flags[1], 1);
        EXPECT_EQ(flags[2], 0);
    }

    zuno::CShader shader;
    zuno::TShaderParameterTableStorage<2> own{};
    S_VECTOR4 weights[3] = {};
    zuno::CDX9HLVertexShader* vertex = nullptr;
    zuno::CDX9HLPixelShader* pixel = nullptr;
    std::unique_ptr<SProgramBinding> vertexList;
    std::unique_ptr<SProgramBinding> pixelList;
};

TEST_F(ShaderCommitTest, ByHandleThroughTheProgramsConstantTables) {
    manager->BindVertexProgram(&vertexList->list);
    manager->BindPixelProgram(&pixelList->list);
    // A handle other than zero shows that the commit really goes by handle, which the other test
    // rules out with zero.
    EXPECT_NE(own.table.Entry(0).vertexHandle, 0u);
    // Done once, before both draws: a constant never sent keeps the poison, while one sent in the
    // first draw must survive the second.
    PoisonFloatRegisters();
    for (const float seed : {3.0f, 5.0f}) {
        SetValues(seed);
        shader.CommitChanges();
        ExpectRegisters(seed);
    }
}

TEST_F(ShaderCommitTest, ByRegisterThroughASharedRegisterTable) {
    zuno::CShaderRegisterTable* registers = zuno::CShaderRegisterTable::Create(&shader, nullptr);
    ASSERT_NE(registers, nullptr);
    zuno::S_REGISTER_CONTEXT context;
    zuno::CShaderRegisterTable::PrepareContext(&context, &shader);
    // The mark is a bit inside the record count, so it is masked out and the count itself stays.
    // Both stages are cleared before their registers are resolved.
    registers->vertexRecordCount &= ~zuno::CShaderRegisterTable::kUnusable;
    registers->pixelRecordCount &= ~zuno::CShaderRegisterTable::kUnusable;
    // Both programs are resolved into the one table before the manager gets it.
    ASSERT_TRUE(registers->ResolveVertexRegisters(&context, &vertexList->list));
    ASSERT_TRUE(registers->ResolvePixelRegisters(&context, &pixelList->list));
    manager->BindVertexProgram(&vertexList->list);
    manager->BindPixelProgram(&pixelList->list);
    ASSERT_TRUE(manager->SetRegisterTable(registers));
    // Release answers the references left, so 1 proves that SetRegisterTable took one of its own.
    EXPECT_EQ(registers->Release(), 1) << "the manager holds it";
    EXPECT_EQ(own.table.Entry(0).vertexHandle, 0u);
    // The word holds the register set in its top four bits and the index below: 0x2000 | 11 is
    // float register 11, where "tint" was declared.
    EXPECT_EQ(own.table.Entry(0).vertexRegister, 0x2000 | 11);

    PoisonFloatRegisters();
    for (const float seed : {3.0f, 5.0f}) {
        SetValues(seed);
        // A program switch within the shader keeps the shared layout.
        manager->BindVertexProgram(&vertexList->list);
        shader.CommitChanges();
        ExpectRegisters(seed);
    }
}

}  // namespace
}  // namespace zuno_test
