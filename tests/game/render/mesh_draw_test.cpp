/*
 * Runs DrawMeshRange over small arrays of entries and checks which shader calls, draws and cull
 * modes come out. Logging shaders placed in the scene's slots append their calls to one shared
 * list of strings, so that the order of begin, pass, draw and end can be compared as a whole. The
 * fixture builds the device, heap, scene and one model part, and hands out entries that point into
 * its own storage. The shaders are locals of the tests, so the scene must not use its pointers to
 * them once a test or case is over.
 */
#include "game/render/mesh_draw.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/input_stream.h"
#include "engine/core/memory_allocator.h"
#include "engine/scene/model_data.h"
#include "engine/scene/scene.h"
#include "game/render/mesh_shader_binder.h"
#include "game/render/model_draw_pass.h"
#include "game/render/pooled_model_object.h"
#include "tests/game/render/model_draw_fixture.h"
#include "tests/support/graphics_device_fixture.h"
#include "tools/content/model_writer.h"

namespace {

using render_test::CLoggingShader;

// Equals D3DCULL_CW and differs from the 1 and 3 used in the cull cases, so a mode left behind by
// a range would show.
constexpr std::uint32_t kDefaultCull = 2;

class MeshDrawTest : public zuno_test::GraphicsDeviceTest {
protected:
    static constexpr std::int64_t kHeap = 1 << 20;

    void SetUp() override {
        GraphicsDeviceTest::SetUp();
        heap.Setup(buffer.get(), kHeap, 16);
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        scene = zuno::CScene::Create(device, &heap);
        ASSERT_NE(scene, nullptr);
        scene->pass = 1;
        device->SetCullMode(kDefaultCull);
        // The drawn part: the sample model, whose one primitive every entry draws.
        const std::vector<std::uint8_t> bytes = content::WriteSampleModel();
        zuno::CByteArrayInputStream stream;
        stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        zuno::CModelData* data = zuno::CModelData::CreateModelData(&stream, device, &heap, nullptr);
        ASSERT_NE(data, nullptr);
        part.SetModel(data, nullptr);
        // Gives up the creator's reference. SetModel took one of its own, which keeps the model
        // alive until ReleaseModel in TearDown.
        data->Release();
        item.modelObject = &part;
    }

    // The part and the scene have to give back their memory before the heap is checked for leaks,
    // and the device they were made with goes last.
    void TearDown() override {
        // The shaders live on the stack: the scene must not release them.
        for (zuno::CShader*& slot : scene->shaderSlots) slot = nullptr;
        scene->currentShader = nullptr;
        part.ReleaseModel();
        scene->Release();
        EXPECT_EQ(heap.BytesInUse(), 0);
        GraphicsDeviceTest::TearDown();
    }

    // An entry drawn with the shader in the slot (-1: no draw item) and the sub-draw's cull byte and kind.
    // Each sub-draw lists the part's primitive 0.
    SMeshRangeEntry Entry(std::int32_t slot, std::uint8_t cull = 0, std::uint16_t kind = kMeshKindPlain) {
        // One word more than the header needs, for the single primitive index that is written
        // through Submeshes() below.
        subDraws.push_back(std::make_unique<std::uint32_t[]>(sizeof(zuno::S_MESH_ENTRY) / 4 + 1));
        // For slot -1 the header holds slot 0, and the null item in the returned entry is what
        // marks it as having nothing to draw.
        auto* subDraw = ::new (subDraws.back().get())
            zuno::S_MESH_ENTRY{0, static_cast<std::int16_t>(slot < 0 ? 0 : slot), kind, cull, 0, 0, 0, 0, 1};
        const_cast<std::uint32_t*>(subDraw->Submeshes())[0] = 0;
        return {subDraw, slot < 0 ? nullptr : &item};
    }

    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    zuno::CDX9GraphicsDevice* device = nullptr;
    zuno::CScene* scene = nullptr;
    // Owns the blocks behind the entries. Each is a separate allocation, so pointers already
    // handed out by Entry stay valid when the vector grows.
    std::vector<std::unique_ptr<std::uint32_t[]>> subDraws;
    CPooledModelObject part;
    SDrawBatchRecord item{};
    std::vector<std::string> log;
};

// Slot 1 holds shader a, slot 2 shader b, and slot 3 stays empty. The expected lists show no End
// for the last shader, since a range leaves that one begun.
TEST_F(MeshDrawTest, RunsOfOneShaderShareItsBeginAndItsPasses) {
    using Log = std::vector<std::string>;
    struct SCase {
        const char* what;
        std::vector<std::int32_t> slots;  // per entry; -1 without a draw item
        std::int32_t passesOfA;
        // Sets the nesting of the loops. With two entries and two passes, false gives pass 0 for
        // both entries and then pass 1 for both, while true gives both passes of the first entry
        // before the second entry starts.
        bool perObject;
        // A value of -1 lets each pass begin. When pass 1 of 3 fails, it gets no EndPass and pass
        // 2 is not tried, but EndPasses still follows.
        std::int32_t failingPassOfA;
        bool beginOfA;
        Log expected;
    };
    // In the first case entries 0 and 1 share a, entries 2 to 4 share b, and entry 5 begins a
    // again. Entry 3 has no item: it draws nothing and does not split the run of b, so six entries
    // give five draws.
    const SCase cases[] = {
        {"shader changes only where the index changes",
         {1, 1, 2, -1, 2, 1},
         1,
         false,
         -1,
         true,
         Log{"a.Begin", "a.BeginPass 0", "draw", "draw", "a.EndPass", "a.EndPasses", "a.End", "b.Begin",
             "b.BeginPass 0", "draw", "draw", "b.EndPass", "b.EndPasses", "b.End", "a.Begin", "a.BeginPass 0",
             "draw", "a.EndPass", "a.EndPasses"}},
        {"pass-major",
         {1, 1},
         2,
         false,
         -1,
         true,
         Log{"a.Begin", "a.BeginPass 0", "draw", "draw", "a.EndPass", "a.BeginPass 1", "draw", "draw",
             "a.EndPass", "a.EndPasses"}},
        {"per-object passes",
         {1, 1},
         2,
         true,
         -1,
         true,
         Log{"a.Begin", "a.BeginPass 0", "draw", "a.EndPass", "a.BeginPass 1", "draw", "a.EndPass",
             "a.BeginPass 0", "draw", "a.EndPass", "a.BeginPass 1", "draw", "a.EndPass", "a.EndPasses"}},
        {"a later pass that fails ends the passes",
         {1},
         3,
         false,
         1,
         true,
         Log{"a.Begin", "a.BeginPass 0", "draw", "a.EndPass", "a.BeginPass 1", "a.EndPasses"}},
        {"a failed first pass skips the run",
         {1, 2},
         1,
         false,
         0,
         true,
         Log{"a.Begin", "a.BeginPass 0", "a.EndPasses", "a.End", "b.Begin", "b.BeginPass 0", "draw",
             "b.EndPass", "b.EndPasses"}},
        {"a shader without passes skips the run",
         {1, 1, 2},
         0,
         false,
         -1,
         true,
         Log{"a.Begin", "a.EndPasses", "a.End", "b.Begin", "b.BeginPass 0", "draw", "b.EndPass",
             "b.EndPasses"}},
        {"a failed begin skips the run",
         {1, 1, 2},
         1,
         false,
         -1,
         false,
         Log{"a.Begin", "a.End", "b.Begin", "b.BeginPass 0", "draw", "b.EndPass", "b.EndPasses"}},
        {"no shader in the slot",
         {3, 2},
         1,
         false,
         -1,
         true,
         Log{"b.Begin", "b.BeginPass 0", "draw", "b.EndPass", "b.EndPasses"}},
        {"entries without a draw item draw nothing", {-1, -1}, 1, false, -1, true, Log{}},
    };
    for (const SCase& c : cases) {
        log.clear();
        CLoggingShader a("a", &log, c.passesOfA);
        CLoggingShader b("b", &log);
        a.perObjectPasses = c.perObject;
        a.failingPass = c.failingPassOfA;
        a.beginAnswer = c.beginOfA;
        scene->shaderSlots[1] = &a;
        scene->shaderSlots[2] = &b;
        scene->currentShader = nullptr;
        std::vector<SMeshRangeEntry> entries;
        for (std::int32_t slot : c.slots) entries.push_back(Entry(slot));
        CMeshShaderBinder context;
        DrawMeshRange(scene, static_cast<std::uint32_t>(entries.size()), entries.data(), &context);
        EXPECT_EQ(log, c.expected) << c.what;
        if (c.expected.empty()) {
            EXPECT_EQ(scene->currentShader, nullptr) << c.what;
        }
        EXPECT_EQ(device->GetCullMode(), kDefaultCull) << c.what;
        // Both shaders end with this iteration. If the scene kept one as its current shader, a new
        // shader at the same address could look as if it had been begun already.
        scene->currentShader = nullptr;
    }
}

// The binder and the scene carry over between the calls: since the first range leaves a current,
// the second draws with it at once and logs no further Begin.
TEST_F(MeshDrawTest, TheShaderStaysBegunAfterTheRange) {
    CLoggingShader a("a", &log);
    scene->shaderSlots[4] = &a;
    const SMeshRangeEntry entries[] = {Entry(4), Entry(4)};
    CMeshShaderBinder context;
    DrawMeshRange(scene, 2, entries, &context);
    EXPECT_EQ(scene->currentShader, &a);
    EXPECT_EQ(std::count(log.begin(), log.end(), "draw"), 2);
    EXPECT_EQ(context.item, &item);
    EXPECT_EQ(context.previousItem, &item);
    DrawMeshRange(scene, 1, entries, &context);
    EXPECT_EQ(std::count(log.begin(), log.end(), "a.Begin"), 1) << "the current shader is not begun again";
}

// The range puts the default back before it returns, so the mode in force while drawing is read by
// a probe whose text is logged with EndPass.
TEST_F(MeshDrawTest, EachEntryDrawsWithItsCullModeAndTheRangeRestoresTheDefault) {
    struct SCase {
        const char* what;
        std::uint32_t rangeFlag;
        std::uint16_t drawFlags;
        std::uint8_t cull;
        std::uint32_t expected;
    };
    // Bit 0x20 counts only with range flag 0 and bit 0x40 only with range flag 1. The bit that
    // counts turns a cull byte of 3 into mode 1, and without it the byte itself applies. Bytes 0
    // and 7 both leave the default 2.
    const SCase cases[] = {
        {"the default", 0, 0, 0, kDefaultCull},
        {"the sub-draw's own", 0, 0, 3, 3},
        {"double-sided in the first range", 0, 0x20, 3, 1},
        {"0x20 does not count in the second range", 1, 0x20, 3, 3},
        {"double-sided in the second range", 1, 0x40, 3, 1},
        {"0x40 does not count in the first range", 0, 0x40, 0, kDefaultCull},
        {"a cull byte the device does not know", 0, 0, 7, kDefaultCull},
    };
    CLoggingShader a("a", &log);
    a.endProbe = [this] { return "cull=" + std::to_string(device->GetCullMode()); };
    scene->shaderSlots[1] = &a;
    for (const SCase& c : cases) {
        log.clear();
        item.drawFlags = c.drawFlags;
        const SMeshRangeEntry entries[] = {Entry(1, c.cull)};
        CMeshShaderBinder context;
        context.rangeFlag = c.rangeFlag;
        DrawMeshRange(scene, 1, entries, &context);
        EXPECT_NE(std::find(log.begin(), log.end(), "a.EndPass cull=" + std::to_string(c.expected)),
                  log.end())
            << c.what;
        EXPECT_EQ(device->GetCullMode(), kDefaultCull) << c.what;
        EXPECT_EQ(RenderState(device, d3d9::D3DRS_CULLMODE), kDefaultCull) << c.what;
    }
}

// The four entries differ only in kind, 0 to 3, and the last adds no draw to the three before it.
TEST_F(MeshDrawTest, OnlyMeshKindsZeroToTwoDraw) {
    CLoggingShader a("a", &log);
    scene->shaderSlots[1] = &a;
    const SMeshRangeEntry entries[] = {Entry(1, 0, 0), Entry(1, 0, 1), Entry(1, 0, 2), Entry(1, 0, 3)};
    CMeshShaderBinder context;
    DrawMeshRange(scene, 4, entries, &context);
    EXPECT_EQ(log, (std::vector<std::string>{"a.Begin", "a.BeginPass 0", "draw", "draw", "draw", "a.EndPass",
                                             "a.EndPasses"}));
}

// A character material picks the technique row of the status look its flags ask for; the draw word no
// longer moves it, and rows from 61 on are no character techniques.
TEST_F(MeshDrawTest, CharacterMaterialsDrawWithTheTechniqueOfTheirStatusLook) {
    struct SCase {
        const char* what;
        std::uint8_t techniqueFlags;
        std::uint8_t secondFlags;
        std::int16_t row;
        std::int16_t drawWord;
        std::int32_t expected;
    };
    // In the first case row 9 plus draw word 3 gives slot 12. Flag 0x1 sends row 9 to slot 34 and
    // ignores the word, unless second flag 0x2 keeps it on 9. Flag 0x2 wins over 0x1, so flags 0x3
    // give 47 just as 0x2 does. Rows 34 and 61 come out unchanged.
    const SCase cases[] = {
        {"no technique flags: the row plus the draw word", 0, 0, 9, 3, 12},
        {"rim", 0x1, 0, 9, 3, 34},
        {"rim kept on its own row by the second flags", 0x1, 0x2, 9, 3, 9},
        {"the second flags keep only a rim look", 0x2, 0x2, 9, 0, 47},
        {"stone over rim", 0x3, 0, 9, 0, 47},
        {"ice", 0x4, 0, 12, 0, 50},
        {"a row without a look keeps its row", 0x1, 0, 34, 0, 34},
        {"no character technique", 0x2, 0, 61, 0, 61},
    };
    for (const SCase& c : cases) {
        content::SModelContent model = content::SampleModelContent();
        model.geometry.materials[0].techniqueFlags = c.techniqueFlags;
        model.geometry.materials[0].secondFlags = c.secondFlags;
        const std::vector<std::uint8_t> bytes = content::WriteModel(content::ModelFileOf(model));
        zuno::CByteArrayInputStream stream;
        stream.SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        zuno::CModelData* data = zuno::CModelData::CreateModelData(&stream, device, &heap, nullptr);
        ASSERT_NE(data, nullptr) << c.what;
        EXPECT_EQ((*data->materials)[0].techniqueFlags, c.techniqueFlags) << c.what;
        CPooledModelObject part;
        part.SetModel(data, nullptr);
        zuno::S_MESH_ENTRY* subDraw = data->meshGroups->ListGroup(0, 0)->Entries()[0];
        subDraw->shaderSlot = c.row;
        SDrawBatchRecord drawn{};
        drawn.modelObject = &part;
        drawn.drawWord = c.drawWord;

        log.clear();
        // Each shader is named after its slot, so the first log entry tells which slot was chosen:
        // 34.Begin means slot 34. The list covers the slots that the cases expect and those their
        // rows start from.
        std::vector<std::unique_ptr<CLoggingShader>> shaders;
        for (std::int32_t slot : {9, 12, 34, 47, 50, 61}) {
            shaders.push_back(std::make_unique<CLoggingShader>(std::to_string(slot), &log));
            scene->shaderSlots[slot] = shaders.back().get();
        }
        const SMeshRangeEntry entries[] = {{subDraw, &drawn}};
        CMeshShaderBinder context;
        DrawMeshRange(scene, 1, entries, &context);
        ASSERT_FALSE(log.empty()) << c.what;
        EXPECT_EQ(log.front(), std::to_string(c.expected) + ".Begin") << c.what;
        for (zuno::CShader*& slot : scene->shaderSlots) slot = nullptr;
        scene->currentShader = nullptr;
        part.ReleaseModel();
        EXPECT_EQ(data->Release(), 0) << c.what;
    }
}

}  // namespace
