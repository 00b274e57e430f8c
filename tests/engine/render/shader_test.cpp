/*
 * Tests how a shader translates material parameter names into table codes and how it becomes the
 * manager's current shader. The fixture builds two small parameter tables on a private heap; tests
 * place them in the shader's table slots, slot 0 for its own table and later slots for extra ones,
 * and read back the resulting codes or the manager's state.
 */
#include "engine/render/shader.h"

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/model_data.h"
#include "tests/support/graphics_device_fixture.h"

namespace zuno_test {
namespace {

using zuno::CShader;
using zuno::CShaderParameterTable;
using zuno::S_MATERIAL_PARAMETER;
using zuno::S_SHADER_PARAMETER_DESC;
using zuno::S_SHADER_PARAMETER_DESC_NODE;

constexpr S_SHADER_PARAMETER_DESC kOwn[] = {{"cDiff", 3, 4, 0}, {"fLen", 3, 1, 0}, {"fBW", 3, 1, 0}};
constexpr S_SHADER_PARAMETER_DESC kExtra[] = {{"vWind", 3, 4, 0}, {"fScroll", 3, 1, 0}};
constexpr S_SHADER_PARAMETER_DESC_NODE kOwnDescription = {nullptr, 0, 3, kOwn};
constexpr S_SHADER_PARAMETER_DESC_NODE kExtraDescription = {nullptr, 0, 2, kExtra};

// A material parameter set of four parameters as the model reader lays it out.
struct SParameterSet {
    // The items must directly follow the head, because BindSamplerNames gets the head's address
    // alone.
    zuno::S_MATERIAL_PARAMETER_SET head{};
    S_MATERIAL_PARAMETER items[4] = {};
};

class ShaderTest : public GraphicsDeviceTest {
protected:
    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        heap.Setup(buffer.get(), kHeap, 16);
        own = CShaderParameterTable::Create(&heap, &kOwnDescription, 0);
        extra = CShaderParameterTable::Create(&heap, &kExtraDescription, 0);
        ASSERT_NE(own, nullptr);
        ASSERT_NE(extra, nullptr);
    }

    void TearDown() override {
        heap.Free(own);
        heap.Free(extra);
        // The two tables are the fixture's own allocations here, so zero bytes in use means that
        // both were returned whole.
        EXPECT_EQ(heap.BytesInUse(), 0);
        GraphicsDeviceTest::TearDown();
    }

    static constexpr std::int64_t kHeap = 1 << 16;
    // Declared before the heap, so the memory outlives the heap object that manages it.
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    CShaderParameterTable* own = nullptr;
    CShaderParameterTable* extra = nullptr;
};

TEST_F(ShaderTest, ParameterNamesResolveToTheirTablesCodes) {
    SParameterSet set;
    set.head.count = 4;
    const char* names[4] = {"fBW", "fLen", "fScroll", "nNone"};
    for (int i = 0; i < 4; ++i) {
        set.items[i].name = names[i];
        set.items[i].wordA = 0x0002;  // the low half is the model's and stays
    }
    // The hint names index 1 without a place; binding completes it to 0x0101.
    set.items[1].SetCode(0x0001);  // a right hint
    CShader shader;
    shader.parameterTables[0] = own;
    shader.parameterTables[2] = extra;
    shader.BindSamplerNames(&set.head);
    EXPECT_EQ(set.items[0].Code(), 0x0202) << "found by name: index 2, place 2 in its node";
    EXPECT_EQ(set.items[1].Code(), 0x0101);
    // The tag is the slot of the extra table, here 2, times 16384. The same table in slot 1 gives
    // 1 + 16384 further down.
    EXPECT_EQ(set.items[2].Code(), 1 + 2 * 16384) << "extra table 1: index 1 tagged with table 1 + 1";
    EXPECT_EQ(set.items[3].Code(), CShader::kUnboundParameter);
    EXPECT_EQ(set.items[0].wordA & 0xFFFF, 2u);

    // Without an own table only the extra tables are searched.
    CShader bare;
    // Slot 0 stays empty, so fBW, found before, now ends up unbound.
    bare.parameterTables[1] = extra;
    bare.BindSamplerNames(&set.head);
    EXPECT_EQ(set.items[2].Code(), 1 + 1 * 16384);
    EXPECT_EQ(set.items[0].Code(), CShader::kUnboundParameter);
}

TEST_F(ShaderTest, BeginMakesTheShaderCurrent) {
    CShader shader;
    EXPECT_FALSE(shader.Begin()) << "no state manager";
    zuno::CDX9GraphicsDevice* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    zuno::CShaderStateManager* manager = zuno::CShaderStateManager::CreateInstance(device, nullptr);
    ASSERT_NE(manager, nullptr);
    shader.stateManager = manager;
    shader.parameterTables[0] = own;
    EXPECT_TRUE(shader.Begin());
    EXPECT_EQ(manager->currentShader, &shader);
    EXPECT_EQ(manager->shaderTables[0], own);
    shader.End();
    // The manager must forget the shader and its table before the local shader is destroyed and
    // the fixture frees the table.
    manager->BindShader(nullptr);
    manager->Release();
}

}  // namespace
}  // namespace zuno_test
