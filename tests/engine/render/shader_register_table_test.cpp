/*
 * Tests the table that merges the constant registers of several compiled programs, so that one set
 * of registers can serve every program of a shader. The fixture binds a shader, creates the table
 * and prepares the matching context. Tests feed it constant lists through the resolve calls, which
 * fill one record per slot or mark the side unusable on a conflict. The last test hands a resolved
 * table to the state manager, which copies the registers into the parameter entries.
 */
#include "engine/render/shader_register_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_system.h"
#include "engine/render/shader_state_manager.h"
#include "engine/render/shader.h"
#include "engine/render/shader_file.h"
#include "tests/engine/render/shader_constants_fixture.h"

namespace zuno_test {
namespace {

using zuno::CShader;
using zuno::CShaderRegisterTable;
using zuno::CShaderStateManager;
using zuno::S_REGISTER_CONTEXT;
using zuno::S_SHADER_PARAMETER_DESC;
using zuno::S_SHADER_PARAMETER_DESC_NODE;
using zuno::ShaderParamBit;

// The shader's own table: two vertex arrays and a pixel value.
constexpr S_SHADER_PARAMETER_DESC kOwn[] = {
    {"arr", 1, zuno::kShaderParamFloat4, 4},
    {"more", 1, zuno::kShaderParamFloat4, 4},
    {"tint", 2, zuno::kShaderParamFloat4, 0},
};
// "arr" and "more" take vertex slots and "tint" a pixel slot, so this node adds two vertex records
// and one pixel record to the totals.
constexpr S_SHADER_PARAMETER_DESC_NODE kOwnNode = {nullptr, 0, 3, kOwn};

// Holds one reference to the register table and one to the archive, and TearDown gives both back.
class RegisterTableTest : public ShaderConstantsTest {
protected:
    void SetUp() override {
        ShaderConstantsTest::SetUp();
        manager = CShaderStateManager::CreateInstance(device, nullptr);
        ASSERT_NE(manager, nullptr);
        own.table.Initialize(&kOwnNode);
        shader.stateManager = manager;
        shader.parameterTables[0] = &own.table;
        // The mask selects one draw parameter for each side: the bone loop lands among the vertex
        // records and the jitter among the pixel records.
        archive = MaskArchive(ShaderParamBit(zuno::kDrawBoneLoop) | ShaderParamBit(zuno::kDrawJitter));
        GiveArchive(&shader, archive);
        // The shader is bound before the table and context are made, so the manager's draw slots
        // match this shader's mask when slot names are looked up later.
        manager->BindShader(&shader);
        table = CShaderRegisterTable::Create(&shader, nullptr);
        ASSERT_NE(table, nullptr);
        CShaderRegisterTable::PrepareContext(&context, &shader);
        // A new table starts with both sides unusable, as a flag bit kept inside the record count.
        // Clearing it here lets the tests see whether a resolve call sets it again.
        table->vertexRecordCount &= ~CShaderRegisterTable::kUnusable;
        table->pixelRecordCount &= ~CShaderRegisterTable::kUnusable;
    }

    // GoogleTest runs this even after a failed assertion in SetUp, hence the null checks.
    void TearDown() override {
        if (manager != nullptr) {
            // The manager may still hold a reference to the table. It has to be dropped first, or
            // the Release below would not reach 0.
            manager->SetRegisterTable(nullptr);
            manager->BindShader(nullptr);
        }
        if (table != nullptr) {
            EXPECT_EQ(table->Release(), 0);
        }
        // The archive is detached from the shader before the fixture gives up its own reference.
        GiveArchive(&shader, nullptr);
        if (archive != nullptr) archive->Release();
        ShaderConstantsTest::TearDown();
    }

    // The record of a parameter on a side.
    zuno::S_REGISTER_RECORD& Record(const char* name, bool vertex) {
        // Slot names come in slot order, so a name's position is also the index of its record.
        // Positions can hold null, which the search skips.
        const std::vector<const char*> names = ManagerSlotNames(manager, shader.parameterTables, vertex);
        const auto at = std::find_if(names.begin(), names.end(), [&](const char* n) {
            return n != nullptr && std::strcmp(n, name) == 0;
        });
        EXPECT_NE(at, names.end()) << name;
        return (vertex ? table->VertexRecords() : table->PixelRecords())[at - names.begin()];
    }

    // The returned object owns the list that the resolve call reads, so callers keep it in a
    // variable for as long as they use the list.
    std::unique_ptr<SProgramBinding> VertexList(const std::vector<content::SShaderConstant>& constants) {
        return Bind(MakeVertexProgram(constants), ManagerSlotNames(manager, shader.parameterTables, true));
    }

    CShader shader;
    zuno::CShaderFile* archive = nullptr;
    zuno::TShaderParameterTableStorage<3> own{};
    CShaderRegisterTable* table = nullptr;
    S_REGISTER_CONTEXT context{};
};

TEST_F(RegisterTableTest, CreatedForTheShadersSlotsWithBothSidesUnusable) {
    CShaderRegisterTable* fresh = CShaderRegisterTable::Create(&shader, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetRefCount(), 1);
    EXPECT_EQ(fresh->drawMask, archive->GetConstantMask());
    // With null as the second argument, the table ends up with the system allocator.
    EXPECT_EQ(fresh->allocator, system->GetAllocator());
    EXPECT_FALSE(fresh->IsVertexUsable());
    EXPECT_FALSE(fresh->IsPixelUsable());
    // Object 4, material 7, light 9, camera 2, draw: nBLoop, own: arr and more.
    EXPECT_EQ(fresh->VertexRecordCount(), 4u + 7 + 9 + 2 + 1 + 2);
    EXPECT_EQ(fresh->VertexRecordCount(), context.vertexTotal);
    EXPECT_EQ(fresh->PixelRecordCount(), context.pixelTotal);
    // Pixel records follow the vertex records directly in memory, so one index starting at the
    // vertex records runs through both sides.
    for (std::uint32_t i = 0; i < fresh->VertexRecordCount() + fresh->PixelRecordCount(); ++i) {
        EXPECT_EQ(fresh->VertexRecords()[i].registerWord, zuno::kNoShaderRegister);
        EXPECT_EQ(fresh->VertexRecords()[i].registerCount, 0);
    }
    EXPECT_EQ(fresh->Release(), 0);
}

TEST_F(RegisterTableTest, AShaderWithoutSlotsGetsNoTable) {
    for (zuno::CShaderParameterTable* t :
         {manager->objectTable, manager->materialTable, manager->lightTable, manager->cameraTable}) {
        // The shared tables contribute slots to every shader, so they are emptied here. The bare
        // shader has no tables of its own, which leaves a total of zero and nothing to create.
        t->vertexSlots = 0;
        t->pixelSlots = 0;
    }
    CShader bare;
    bare.stateManager = manager;
    EXPECT_EQ(CShaderRegisterTable::Create(&bare, nullptr), nullptr);
}

TEST_F(RegisterTableTest, EqualRegistersTakeTheLargerCount) {
    // Both programs place "arr" at register 20, which is no conflict. The first uses 2 registers
    // and the second 4, and the record keeps 4 so that it covers both.
    auto small = VertexList({VectorConstant("arr", 20, 2)});
    auto large = VertexList({VectorConstant("arr", 20, 4), VectorConstant("cDiff", 5)});
    EXPECT_TRUE(table->ResolveVertexRegisters(&context, &small->list));
    EXPECT_EQ(Record("arr", true).registerCount, 2);
    EXPECT_TRUE(table->ResolveVertexRegisters(&context, &large->list));
    // The word combines 0x2000 with the register number, so register 20 gives 0x2014.
    EXPECT_EQ(Record("arr", true).registerWord, 0x2000 | 20);
    EXPECT_EQ(Record("arr", true).registerCount, 4);
    EXPECT_EQ(Record("cDiff", true).registerWord, 0x2000 | 5);

    // A program that does not use a parameter keeps its record as it is.
    auto without = VertexList({VectorConstant("cDiff", 5)});
    EXPECT_TRUE(table->ResolveVertexRegisters(&context, &without->list));
    EXPECT_EQ(Record("arr", true).registerCount, 4);
    EXPECT_TRUE(table->IsVertexUsable());
}

TEST_F(RegisterTableTest, ConflictsMakeTheSideUnusable) {
    struct SCase {
        const char* label;
        std::vector<content::SShaderConstant> second;
    };
    // Each case is resolved after "arr" has taken registers 20 and 21. The second case puts "more"
    // on 21 and 22, which shares 21. The third grows "arr" to 20 through 23, which runs over
    // "more" at 22.
    const SCase cases[] = {
        {"another register", {VectorConstant("arr", 24, 2)}},
        {"inside another parameter's registers", {VectorConstant("more", 21, 2)}},
        {"growing into another parameter", {VectorConstant("arr", 20, 4), VectorConstant("more", 22, 1)}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        CShaderRegisterTable* fresh = CShaderRegisterTable::Create(&shader, nullptr);
        ASSERT_NE(fresh, nullptr);
        // The new table's flag is cleared first, so that finding it set at the end is due to the
        // conflict alone.
        fresh->vertexRecordCount &= ~CShaderRegisterTable::kUnusable;
        auto first = VertexList({VectorConstant("arr", 20, 2)});
        EXPECT_TRUE(fresh->ResolveVertexRegisters(&context, &first->list));
        auto second = VertexList(c.second);
        EXPECT_FALSE(fresh->ResolveVertexRegisters(&context, &second->list));
        EXPECT_FALSE(fresh->IsVertexUsable());
        // The record count stays readable after a conflict, because the accessor leaves out the
        // flag bit.
        EXPECT_EQ(fresh->VertexRecordCount(), context.vertexTotal);
        EXPECT_EQ(fresh->Release(), 0);
    }
}

TEST_F(RegisterTableTest, AMismatchedContextIsRefusedWithoutMarking) {
    auto list = VertexList({VectorConstant("arr", 20, 2)});
    // A context must agree with the table in slot totals and draw mask. One that does not was
    // prepared for a different layout, so the call returns false before any record is written and
    // the side stays usable.
    S_REGISTER_CONTEXT other = context;
    other.vertexTotal = static_cast<std::uint16_t>(context.vertexTotal + 1);
    EXPECT_FALSE(table->ResolveVertexRegisters(&other, &list->list));
    other = context;
    other.drawMask = 0;
    EXPECT_FALSE(table->ResolveVertexRegisters(&other, &list->list));
    EXPECT_TRUE(table->IsVertexUsable());
    EXPECT_EQ(Record("arr", true).registerWord, zuno::kNoShaderRegister);
}

TEST_F(RegisterTableTest, TheManagerTakesOnlyATableThatFitsTheCurrentShader) {
    // Resolve both sides so that the table is usable.
    auto vertexList = VertexList({VectorConstant("arr", 20, 4), VectorConstant("cDiff", 5)});
    auto pixelList = Bind(MakePixelProgram({VectorConstant("tint", 3), VectorConstant("jitter", 4)}),
                          ManagerSlotNames(manager, shader.parameterTables, false));
    ASSERT_TRUE(table->ResolveVertexRegisters(&context, &vertexList->list));
    ASSERT_TRUE(table->ResolvePixelRegisters(&context, &pixelList->list));

    // Each refusal below is set up with no shader bound: the other shader's archive or tables
    // change first, and binding it afterwards makes the manager work from the new state.
    manager->BindShader(nullptr);
    EXPECT_FALSE(manager->SetRegisterTable(table)) << "no current shader";
    CShader other;
    other.stateManager = manager;
    other.parameterTables[0] = &own.table;
    zuno::CShaderFile* otherArchive = MaskArchive(0);
    GiveArchive(&other, otherArchive);
    manager->BindShader(&other);
    EXPECT_FALSE(manager->SetRegisterTable(table)) << "another draw mask";
    manager->BindShader(nullptr);
    GiveArchive(&other, archive);
    // The archive now matches, so the draw mask is equal, but without its own table this shader
    // lacks the slots of "arr", "more" and "tint".
    other.parameterTables[0] = nullptr;
    manager->BindShader(&other);
    EXPECT_FALSE(manager->SetRegisterTable(table)) << "other slot totals";
    manager->BindShader(nullptr);
    GiveArchive(&other, nullptr);
    otherArchive->Release();
    // None of the refused calls kept a reference.
    EXPECT_EQ(table->GetRefCount(), 1);

    manager->BindShader(&shader);
    EXPECT_TRUE(manager->SetRegisterTable(table));
    // Setting the table that is already set succeeds without a second reference, so the count is 2
    // and not 3.
    EXPECT_TRUE(manager->SetRegisterTable(table));
    EXPECT_EQ(table->GetRefCount(), 2);
    // Accepting the table copies its records into the entries: "arr" gets its vertex register and
    // count, "tint" its pixel register, and the shared draw table is filled in the same way.
    const zuno::S_SHADER_PARAMETER_ENTRY& arr = own.table.Entry(0);
    EXPECT_EQ(arr.vertexHandle, 0u);
    EXPECT_EQ(arr.vertexRegister, 0x2000 | 20);
    EXPECT_EQ(arr.vertexRegisterCount, 4);
    EXPECT_EQ(own.table.Entry(2).pixelRegister, 0x2000 | 3);
    EXPECT_NE(own.table.enabled & ShaderParamBit(0), 0u);
    EXPECT_EQ(manager->drawTable->Entry(zuno::kDrawJitter).pixelRegister, 0x2000 | 4);

    // Null is accepted as a way to clear the table, and the manager's reference is released with
    // it.
    EXPECT_TRUE(manager->SetRegisterTable(nullptr));
    EXPECT_EQ(table->GetRefCount(), 1);
}

}  // namespace
}  // namespace zuno_test
