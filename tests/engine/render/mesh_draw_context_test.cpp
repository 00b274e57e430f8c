// The mesh draw helpers over a written model on the headless device: the submesh walk, the skipped
// material and block bindings, the alpha-test forms, instance counts, morph records and refused indexes.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/dx9_graphics_device.h"
#include "engine/render/mesh_draw_context.h"
#include "engine/render/shader.h"
#include "engine/render/shader_state_manager.h"
#include "engine/scene/model_data.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/engine/render/shader_constants_fixture.h"
#include "tools/content/model_writer.h"
#include "tools/content/shader_file_writer.h"

namespace zuno_test {
namespace {

using zuno::CMeshDrawContext;
using zuno::S_MESH_MATERIAL;
using zuno::S_MESH_SET;
using zuno::S_SUBMESH;

// Records what the owner's steps see: the submesh, the matrix cursor, the morph record, and the feature word
// and the block's default entry bound when the object constants are set (after the material steps of the submesh).
class CRecordingContext : public CMeshDrawContext {
public:
    // One recorded callback. The name in what tells the three kinds apart, and a submesh that is
    // drawn leaves "skin" followed by "constants", so the tests can count two steps for each.
    struct SStep {
        std::string what;
        std::uint32_t submesh;  // its layout index doubles as its name in these models
        // The cursor as it stood on entry to the skinning step, before Skin moves it on.
        const std::uint8_t* cursor;
        const void* morph;
    };

    void Prepare(zuno::CScene*) override { steps.push_back({"prepare", 0, nullptr, nullptr}); }
    void SetupSkinning(const S_SUBMESH& submesh, zuno::CShader* shader, const S_MESH_SET&, const S_MESH_SET*,
                       const std::uint8_t** cursor) override {
        Skin(submesh, shader, cursor, nullptr);
    }
    void SetupSkinningMorph(const S_SUBMESH& submesh, zuno::CShader* shader, const S_MESH_SET&,
                            const S_MESH_SET*, const std::uint8_t** cursor, const void* morph) override {
        Skin(submesh, shader, cursor, morph);
    }
    // Reads the feature word and the block's default entry as they stand now. If the material
    // steps ran after Skin, their values are seen here; if they were skipped, the marks left by
    // Skin are still there.
    void SetupObjectConstants(const S_SUBMESH& submesh, zuno::CShader* shader, const S_MESH_SET&) override {
        steps.push_back({"constants", submesh.paletteIndex, nullptr, nullptr});
        boundFeatures.push_back(shader->stateManager->materialFeatureWord);
        boundBlockWords.push_back(static_cast<std::uint32_t>(shader->materialBlock.defaultEntry));
    }

    std::vector<SStep> steps;
    std::vector<std::uint32_t> boundFeatures;
    std::vector<std::uint32_t> boundBlockWords;

private:
    // Marks what the material steps would overwrite, so that a skipped binding shows as the mark.
    void Skin(const S_SUBMESH& submesh, zuno::CShader* shader, const std::uint8_t** cursor, const void* morph) {
        // The cursor is copied before the advance below, so the step shows where this submesh's
        // matrices begin.
        steps.push_back({"skin", submesh.paletteIndex, *cursor, morph});
        // Neither mark can be mistaken for a real value: the fixture's feature words are 0, 0x11
        // and 0x21, and its default entries are small numbers counted from 1.
        shader->stateManager->materialFeatureWord = 0xDEAD;
        shader->materialBlock.defaultEntry = 0x7EEF;
        // The cursor belongs to the caller, so the next submesh starts 64 bytes further on. A null
        // cursor means no matrices were given and stays null.
        if (*cursor != nullptr) *cursor += 64;
    }
};

// Owns one shader, one model and one recording context for each test. Load and List fill the
// context's inputs, then Draw runs one of its draw forms and returns the device calls of interest.
class MeshDrawContextTest : public ShaderConstantsTest {
protected:
    void SetUp() override {
        ShaderConstantsTest::SetUp();
        content::SShaderFile file;
        file.materialRecords = {{0, 0x0}, {0, 0x11}, {0, 0x21}};
        built = BuildShader(device, content::WriteShaderFile(file));
        ASSERT_TRUE(built->setUp);
        shader = built->shader.get();
        // Word 7 alternates 0x11, 0x21, 0x11, 0x21, the same values as the second and third
        // material records of the shader above. Byte 62 runs from 0x40 to 0x43, so it tells all
        // four records apart where word 7 only tells odd from even.
        for (std::uint32_t i = 0; i < 4; ++i) {
            records[i].words[7] = 0x11 + 0x10 * (i % 2);
            reinterpret_cast<std::uint8_t*>(records[i].words)[62] = static_cast<std::uint8_t>(0x40 + i);
        }
    }

    void TearDown() override {
        owned.reset();  // gives back the index buffer it bound
        // The model is null in a test that never loaded one or whose load failed. From the reset
        // above onwards the context reference is dangling and must not be used.
        if (model != nullptr) model->Release();
        built.reset();
        ShaderConstantsTest::TearDown();
    }

    // The sample quad with submeshes drawing it: palette index i names submesh i; block b gets default entry b + 1.
    void Load(const std::vector<content::SModelSubmesh>& submeshes, std::uint32_t blocks = 2) {
        content::SModelContent content = content::SampleModelContent();
        content::SModelGeometry& g = content.geometry;
        g.materials.assign(blocks, g.materials[0]);
        for (std::uint32_t b = 0; b < blocks; ++b) g.materials[b].defaultEntry = b + 1;
        g.palettes.resize(submeshes.size() + 1, g.palettes[0]);
        g.submeshes = submeshes;
        const std::vector<std::uint8_t> image = content::WriteModel(content::ModelFileOf(content));
        model = zuno::LoadModelDataFromMemory(image.data(), static_cast<std::uint32_t>(image.size()), nullptr);
        ASSERT_NE(model, nullptr);
        primary.model = model;
        // Both sets share the model but split the four records: the primary set sees records 0 and
        // 1, the secondary set records 2 and 3. Record 0 of the secondary set is therefore
        // records[2], and index 2 lies outside either set.
        primary.materials = records;
        primary.materialCount = 2;
        secondary.model = model;
        secondary.materials = records + 2;
        secondary.materialCount = 2;
        context.primarySet = &primary;
        context.secondarySet = &secondary;
    }

    // Builds a submesh that draws the whole quad. Its range of 4 vertices and 6 indices shows up
    // in the log as DrawIndexedPrimitive(4, 0, 0, 4, 0, 2), six indices making two triangles.
    // Passing flags of 0 takes the material from the secondary set instead of the primary one.
    static content::SModelSubmesh Submesh(std::uint32_t name, std::uint32_t record, std::uint32_t block,
                                          std::uint32_t flags = S_SUBMESH::kPrimaryMaterial) {
        content::SModelSubmesh s;
        s.flags = flags;
        s.palette = name;
        s.materialRecord = record;
        s.material = block;
        s.drawRanges = {{3, 0, 4, 0, 6}};
        return s;
    }

    // The context keeps only a pointer and a count, so the indices are copied into a member that
    // outlives the caller's temporary. The pointer is set again on each call because the
    // assignment may move the storage.
    void List(const std::vector<std::uint32_t>& indices) {
        list = indices;
        context.submeshes = list.data();
        context.submeshCount = static_cast<std::uint32_t>(list.size());
    }

    // Takes the draw form as a member pointer, so the plain, alpha-test and morph forms share one
    // path. The scene is null, which the recording Prepare ignores.
    std::vector<std::string> Draw(void (CMeshDrawContext::*form)(zuno::CScene*, zuno::CShader*)) {
        d3d9::IDirect3DDevice9* d3d = device->GetD3DDevice();
        // Logging is on only around the draw, which keeps the calls of loading and setup out of
        // the result.
        d3d9::EnableCallLog(d3d, true);
        (context.*form)(nullptr, shader);
        d3d9::EnableCallLog(d3d, false);
        std::vector<std::string> draws;
        for (const std::string& call : d3d9::TakeCallLog(d3d)) {
            // A search with rfind from position 0 matches only at the start of the string. State
            // and constant calls are dropped, so the expected lists hold just draws, index buffer
            // bindings and stream frequencies.
            if (call.rfind("Draw", 0) == 0 || call.rfind("SetIndices", 0) == 0 ||
                call.rfind("SetStreamSourceFreq", 0) == 0) {
                draws.push_back(call);
            }
        }
        return draws;
    }

    std::unique_ptr<SBuiltShader> built;
    zuno::CShader* shader = nullptr;
    zuno::CModelData* model = nullptr;
    S_MESH_MATERIAL records[4] = {};
    S_MESH_SET primary;
    S_MESH_SET secondary;
    std::unique_ptr<CRecordingContext> owned = std::make_unique<CRecordingContext>();
    // A reference to the object held by owned, which must stay declared first because members are
    // initialised in order. The pointer exists so that TearDown can destroy the context ahead of
    // the model and the shader.
    CRecordingContext& context = *owned;
    std::vector<std::uint32_t> list;
};

TEST_F(MeshDrawContextTest, TwoSubmeshesSharingMaterialAndBlockBindThemOnceAndDrawEach) {
    // Submeshes 0 and 1 agree in record, block and set. Submesh 2 changes the set and the record
    // but keeps block 1, so the two kinds of binding can be told apart. All three use one index
    // buffer, hence the single SetIndices expected below.
    Load({Submesh(0, 1, 1), Submesh(1, 1, 1), Submesh(2, 0, 1, 0)});
    List({0, 1, 2});
    const std::vector<std::string> draws = Draw(&CMeshDrawContext::DrawWithShader);
    EXPECT_EQ(draws, (std::vector<std::string>{"SetIndices(?)", "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)",
                                                "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)",
                                                "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)"}));
    // The first submesh binds record 1 (0x21) and block 1 (word 2); the second finds both bound; the third
    // takes the secondary set's record 0 (0x11) and keeps the block.
    EXPECT_EQ(context.boundFeatures, (std::vector<std::uint32_t>{0x21, 0xDEAD, 0x11}));
    EXPECT_EQ(context.boundBlockWords, (std::vector<std::uint32_t>{2, 0x7EEF, 0x7EEF}));
    EXPECT_EQ(context.lastShader, shader);
    ASSERT_EQ(context.steps.size(), 6u);
    EXPECT_EQ(context.steps[0].what, "skin") << "no instance counts: no preparation";
    EXPECT_EQ(context.steps[1].what, "constants");

    // A new texture offset binds the block again; the material stays bound.
    context.steps.clear();
    context.boundBlockWords.clear();
    context.textureOffset = 3;
    // Submesh 2 was also the last one drawn, so its block is unchanged and only the new offset can
    // cause the binding. Without it the recorded word would be the mark 0x7EEF.
    List({2});
    Draw(&CMeshDrawContext::DrawWithShader);
    EXPECT_EQ(context.boundBlockWords, (std::vector<std::uint32_t>{2}));
}

// With both counts zero the submesh is drawn plainly, without preparation. Once either is set, the
// count at index passKind decides: {3, 0} draws nothing in kind 1, but prepares and draws in kind
// 0. A count of 3 still gives one draw call, since this test does not turn on the instanced flag.
TEST_F(MeshDrawContextTest, InstanceCountsOfThePassKindDecide) {
    struct SCase {
        std::uint16_t counts[2];
        std::uint32_t passKind;
        bool prepares;
        std::size_t draws;
    };
    const SCase cases[] = {
        {{0, 0}, 1, false, 1},
        {{3, 0}, 1, false, 0},
        {{3, 0}, 0, true, 1},
        {{0, 2}, 1, true, 1},
    };
    Load({Submesh(0, 0, 0)});
    List({0});
    for (const SCase& c : cases) {
        context.steps.clear();
        context.instanceCounts[0] = c.counts[0];
        context.instanceCounts[1] = c.counts[1];
        context.passKind = c.passKind;
        std::size_t draws = 0;
        // Draw returns only names starting with "Draw" or "Set", so the first letter is enough to
        // count the draws.
        for (const std::string& call : Draw(&CMeshDrawContext::DrawWithShader)) draws += call[0] == 'D';
        EXPECT_EQ(draws, c.draws) << c.counts[0] << " " << c.counts[1] << " kind " << c.passKind;
        // The emptiness test comes first because a pass that draws nothing may leave no step to
        // index.
        EXPECT_EQ(!context.steps.empty() && context.steps[0].what == "prepare", c.prepares);
    }
}

TEST_F(MeshDrawContextTest, TheAlphaTestFormsSetTheMaterialsReferenceInPassKindOneOnly) {
    Load({Submesh(0, 0, 0), Submesh(1, 1, 0)});
    List({0, 1});
    // Function 7 and reference 9 differ from the 4 and 0x41 expected after a kind 1 pass, so a
    // changed state cannot pass for an untouched one.
    device->SetAlphaTest(7, 9);
    context.passKind = 0;
    Draw(&CMeshDrawContext::DrawWithShaderAlphaTest);
    EXPECT_EQ(device->GetAlphaReference(), 9u);
    EXPECT_EQ(device->GetAlphaFunc(), 7u);

    // Forgetting the last material makes the next draw bind from the start, whatever the previous
    // draw left bound.
    context.lastMaterial = nullptr;
    context.passKind = 1;
    Draw(&CMeshDrawContext::DrawWithShaderAlphaTest);
    EXPECT_EQ(device->GetAlphaReference(), 0x41u) << "the last material's byte 62";
    EXPECT_EQ(device->GetAlphaFunc(), 4u);

    device->SetAlphaTest(7, 9);
    context.lastMaterial = nullptr;
    Draw(&CMeshDrawContext::DrawWithShader);
    EXPECT_EQ(device->GetAlphaReference(), 9u) << "the plain form leaves the alpha test";
}

TEST_F(MeshDrawContextTest, AnInstancedModelDrawsTheWholeIndexBufferAndResetsTheFrequencies) {
    Load({Submesh(0, 0, 0)});
    List({0});
    context.instanced = true;
    context.instanceCounts[0] = 5;
    const std::vector<std::string> draws = Draw(&CMeshDrawContext::DrawWithShader);
    ASSERT_GE(draws.size(), 4u);
    // In Direct3D 9 the bit 0x40000000 is D3DSTREAMSOURCE_INDEXEDDATA and the low bits hold the
    // instance count, here 5.
    EXPECT_EQ(draws[1], "SetStreamSourceFreq(0, 0x40000005)") << "indexed data times 5";
    EXPECT_EQ(draws[2].rfind("DrawIndexedPrimitive(4, 0, ", 0), 0u);
    EXPECT_EQ(draws[2].substr(draws[2].size() - 4), ", 2)") << "the whole index buffer";
    // A frequency of 1 is the ordinary setting; without this reset later draws from stream 0 would
    // still be instanced.
    EXPECT_EQ(draws[3], "SetStreamSourceFreq(0, 0x1)");
}

TEST_F(MeshDrawContextTest, TheMorphFormsHandTheSkinningTheRecordOfTheMorphCode) {
    Load({Submesh(0, 0, 0)});
    List({0});
    // The contents stay zero because only addresses are compared: the skinning step must receive a
    // pointer to the exact row that the code names.
    std::uint32_t morphs[2][S_MESH_SET::kMorphWords] = {};
    std::uint8_t extended[3][S_MESH_SET::kExtendedMorphSize] = {};
    primary.morphs = morphs[0];
    primary.morphCount = 2;
    primary.extendedMorphs = extended[0];
    primary.extendedMorphCount = 3;
    std::uint32_t secondaryMorphs[S_MESH_SET::kMorphWords] = {};
    secondary.morphs = secondaryMorphs;
    secondary.morphCount = 1;
    struct SCase {
        std::uint16_t code;
        const void* record;
    };
    // Small codes index the primary set's morphs, codes from 0x8000 the secondary set's, and codes
    // from 10000 the primary set's extended morphs, so 10002 means extended record 2. The second
    // row holds the first code past the end of each table: 2 of 2, 1 of 1 and 3 of 3.
    const SCase cases[] = {
        {1, morphs[1]},        {0x8000, secondaryMorphs}, {10002, extended[2]},
        {2, nullptr},          {0x8001, nullptr},         {10003, nullptr},
    };
    for (const SCase& c : cases) {
        context.steps.clear();
        context.morphCode = c.code;
        Draw(&CMeshDrawContext::DrawWithShaderMorph);
        if (c.record == nullptr) {
            EXPECT_TRUE(context.steps.empty()) << "code " << c.code << " lies outside its table";
        } else {
            ASSERT_FALSE(context.steps.empty()) << c.code;
            EXPECT_EQ(context.steps[0].morph, c.record) << c.code;
        }
    }
}

TEST_F(MeshDrawContextTest, TheMatrixCursorStartsAtTheStrideOfTheListAndTheStepsAdvanceIt) {
    Load({Submesh(0, 0, 0), Submesh(1, 0, 0)});
    List({0, 1});
    std::uint8_t matrices[1024] = {};
    context.boneMatrices = matrices;
    context.matrixStride = 3;
    context.matrixStrideFactor = 2;
    Draw(&CMeshDrawContext::DrawWithShader);
    ASSERT_EQ(context.steps.size(), 4u);
    // The start is 3 * 2 * 16 = 96 bytes into the matrices. Step 2 is the second submesh's
    // skinning, step 1 being the first one's constants, and it begins at byte 160 because the
    // recording Skin advanced the cursor by 64.
    EXPECT_EQ(context.steps[0].cursor, matrices + 3 * 2 * 16);
    EXPECT_EQ(context.steps[2].cursor, matrices + 3 * 2 * 16 + 64);
}

TEST_F(MeshDrawContextTest, SubmeshesNamingEntriesOutsideTheirTablesAreSkipped) {
    struct SCase {
        const char* what;
        // A member pointer lets each row damage a single field of an otherwise good submesh.
        std::uint32_t S_SUBMESH::*field;
        std::uint32_t value;
    };
    const SCase cases[] = {
        {"vertex layout", &S_SUBMESH::layoutIndex, 1},
        {"index buffer", &S_SUBMESH::indexBufferIndex, 1},
        {"material block", &S_SUBMESH::materialIndex, 2},
        {"material record", &S_SUBMESH::materialRecordIndex, 2},
        {"secondary record", &S_SUBMESH::flags, 0},  // record 2 of the secondary set with the next case
        {"bone palette", &S_SUBMESH::paletteIndex, 9},
    };
    Load({Submesh(0, 0, 0), Submesh(1, 0, 0)});
    // Refers to the submesh inside the loaded model, so edits here are what the draw reads. The
    // copy below restores it before each case and after the loop.
    S_SUBMESH& bad = *(*model->submeshes)[0];
    const S_SUBMESH good = bad;
    for (const SCase& c : cases) {
        bad = good;
        bad.*c.field = c.value;
        // Clearing the flags alone would select record 0 of the secondary set, which exists and
        // would be drawn. Index 2 is the first one past that set's two records.
        if (c.field == &S_SUBMESH::flags) bad.materialRecordIndex = 2;
        // The list also names submesh 7 of a model that has two, so each case checks that the walk
        // passes over a bad list entry and still reaches submesh 1.
        List({0, 7, 1});
        context.steps.clear();
        const std::vector<std::string> draws = Draw(&CMeshDrawContext::DrawWithShader);
        ASSERT_EQ(context.steps.size(), 2u) << c.what;
        EXPECT_EQ(context.steps[0].submesh, 1u) << c.what << ": only the good submesh is drawn";
        EXPECT_EQ(draws.back(), "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)") << c.what;
    }
    bad = good;

    context.steps.clear();
    List({});
    EXPECT_TRUE(Draw(&CMeshDrawContext::DrawWithShader).empty()) << "no submeshes";
    EXPECT_TRUE(context.steps.empty());

    // Calls the primitive step directly, without the walk and its checks. The submesh is whole
    // again at this point, so the result depends only on the set passed in.
    EXPECT_TRUE(context.DrawSubmeshPrimitives(&bad, device, &primary));
    zuno::CModelData* empty = zuno::CModelData::CreateEmpty(nullptr);
    S_MESH_SET bare;
    bare.model = empty;
    EXPECT_FALSE(context.DrawSubmeshPrimitives(&bad, device, &bare)) << "a set without the layout";
    empty->Release();
}

}  // namespace
}  // namespace zuno_test
