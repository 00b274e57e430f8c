// The stage's sky model view and its mesh-list drawing, on the headless device with models written by the
// content writers.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spine/game_system_manager.h"
#include "engine/render/shader_param_setters.h"
#include "engine/scene/model_data.h"
#include "engine/scene/scene.h"
#include "game/stage/stage_mesh_coordinator.h"
#include "game/stage/stage_param_table.h"
#include "game/stage/stage_sky_view.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/game/stage/stage_shader_fixture.h"
#include "tools/content/model_writer.h"
#include "tools/content/stage_param_writer.h"

namespace {

// Checks the sky view and the mesh-list drawing it shares a fixture with, using small quad models
// built in memory. The sky half runs Setup for a stage, lets the sky camera follow a view camera,
// draws, and then reads the yaw, cameras and world matrix left in the view. The mesh-list half
// puts two logging shaders in the scene's slots and compares the exact sequence of shader calls,
// cull modes and draws. Both shaders write to one log and share one count of draws seen, which
// keeps the draws in order between their calls.
constexpr float kPi = 3.14159265f;

// A model of the sample quad whose first mesh group holds one entry per given cull byte, each drawing
// sub-mesh 0, inside the given bounds.
std::vector<std::uint8_t> QuadModel(const std::vector<std::uint8_t>& culls, float extent) {
    // Starts from the sample model and replaces its bounds and its mesh groups. The bounds need
    // not match the quad's real size: the far plane tests use them to pose as a huge sky.
    content::SModelContent model = content::SampleModelContent();
    model.geometry.boundsMin = {-extent, -extent, -extent};
    model.geometry.boundsMax = {extent, extent, extent};
    std::vector<content::SModelMeshEntry> entries;
    for (std::uint8_t cull : culls) entries.push_back({"ObjectSTD", 0, cull, 0, 0, {0}});
    model.geometry.groups = {{0, 0, {}, entries, {}}};
    return content::WriteModel(content::ModelFileOf(model));
}

// Writes Begin, End, BeginPass p, EndPass and EndPasses, each commit with the device's cull mode, and a
// "draw" for every draw the device recorded since the last line of either shader.
class CLoggingShader final : public zuno::CShader {
public:
    CLoggingShader(std::string name, std::vector<std::string>* log, std::size_t* seenDraws)
        : name(std::move(name)), log(log), seenDraws(seenDraws) {
        // The shader is a member of the fixture and not a heap object, so its count starts high
        // enough that releases made through the scene do not bring it to zero.
        refCount = 1000;
    }

    bool Begin() override {
        Note(".Begin");
        return beginAnswer;
    }
    void End() override { Note(".End"); }
    std::int32_t GetPassCount() override { return passes; }
    void EndPasses() override { Note(".EndPasses"); }
    bool BeginPass(std::int32_t pass) override {
        Note(".BeginPass " + std::to_string(pass));
        return true;
    }
    void EndPass() override { Note(".EndPass"); }
    bool CommitChanges() override {
        // Reads the mode from the device at the moment of the commit, so the line shows what the
        // next draw will use.
        Note(".Commit cull " + std::to_string(zuno::CDX9GraphicsDevice::GetDevice()->GetCullMode()));
        return true;
    }

    // Tests set these two before drawing: a false answer makes the shader refuse to begin, and
    // passes is what GetPassCount reports.
    bool beginAnswer = true;
    std::int32_t passes = 1;

private:
    // Draws have no callback, so they are noticed late: before writing its own line, this adds one
    // "draw" for each draw recorded since the last call. With one draw seen and two in the frame
    // log, one "draw" goes in first. A draw shows up only once a later shader call is made, and a
    // frame must have been begun.
    void Note(const std::string& what) {
        const zuno::CDX9GraphicsDevice* device = zuno::CDX9GraphicsDevice::GetDevice();
        const std::size_t draws = d3d9::GetCurrentFrameLog(device->GetD3DDevice()).Draws().size();
        for (; *seenDraws < draws; ++*seenDraws) log->push_back("draw");
        log->push_back(name + what);
    }

    std::string name;
    std::vector<std::string>* log;
    // Points to the fixture's counter, shared by both shaders, so a draw noted by one is not
    // written again by the other.
    std::size_t* seenDraws;
};

class StageSkyViewTest : public stage_test::StageShaderTest {
protected:
    void SetUp() override {
        StageShaderTest::SetUp();
        sky = CStageSkyView::Create(&heap);
        ASSERT_NE(sky, nullptr);
        scene = zuno::CScene::Create(device, &heap);
        ASSERT_NE(scene, nullptr);
    }

    // Runs even when an assertion stopped SetUp early, hence the null checks. Models, scene and
    // sky go before the base tears down the device and heap they use.
    void TearDown() override {
        for (zuno::CModelData* model : models) model->Release();
        if (scene != nullptr) scene->Release();
        if (sky != nullptr) sky->Release();
        // Only some tests create the system manager, so it is released here if it exists.
        if (GetGameSystemManager() != nullptr) ReleaseGameSystemManager();
        StageShaderTest::TearDown();
    }

    zuno::CModelData* Load(const std::vector<std::uint8_t>& bytes) {
        zuno::CModelData* model =
            zuno::LoadModelDataFromMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &heap);
        // A failed load is left out of the list, so TearDown can release each entry without
        // checking it. Callers test the returned pointer themselves and must not release it.
        if (model != nullptr) models.push_back(model);
        return model;
    }

    static zuno::S_MESH_GROUP* FirstGroup(zuno::CModelData* model) { return model->meshGroups->Groups()[0]; }

    // A view camera at eye looking along +z, far plane 50000.
    static CGameCamera ViewCamera(const zuno::S_VECTOR4& eye) {
        CGameCamera camera;
        // The target lies 100 units ahead of the eye on z, which the follow test relies on.
        SetupLookAtCamera(camera, 16.0f / 9.0f, eye, {eye.x, eye.y, eye.z + 100.0f, 1.0f});
        camera.camera.farClip = 50000.0f;
        return camera;
    }

    CStageSkyView* sky = nullptr;
    zuno::CScene* scene = nullptr;
    std::vector<zuno::CModelData*> models;
};

TEST_F(StageSkyViewTest, SetupTurnsTheSkyByStageAndTakesTheStagesSkyValues) {
    // Sized so that the settings section is the last index; the sections before it stay empty.
    std::vector<std::vector<std::uint8_t>> sections(kStageSettingsSection + 1);
    for (std::uint32_t stage = 0; stage < kStageSettingsRows; ++stage) {
        content::SStageSettingsRow row;
        // Only row 12 gets its own sky values. The other rows keep the writer's defaults, which
        // stages 0 and 10 must read back as 0 and 30.
        if (stage == 12) {
            row.skyValue1 = 0.25f;
            row.skyValue2 = 45.0f;
        }
        const std::vector<std::uint8_t> bytes = content::WriteStageSettingsRow(row);
        // Rows are appended in stage order, so a row's position in the section is its stage
        // number.
        sections[kStageSettingsSection].insert(sections[kStageSettingsSection].end(), bytes.begin(), bytes.end());
    }
    const std::vector<std::uint8_t> image = content::WriteStageParamTable(sections);
    CStageParamTable* table = CStageParamTable::Create(&heap, image.data(), static_cast<std::uint32_t>(image.size()), false);
    ASSERT_NE(table, nullptr);

    struct SCase {
        std::int32_t stage;
        const CStageParamTable* table;
        float yaw;
        float skyValues[2];
    };
    // Stage 10 turns by -94 degrees, about -1.6406 radians, and stage 12 by a quarter turn. The
    // last case passes no table right after stage 12 took 0.25 and 45 from one, so Setup must put
    // 0 and 30 back instead of leaving the earlier values.
    const SCase cases[] = {
        {0, table, 0.0f, {0.0f, 30.0f}},
        {10, table, -94.0f * kPi / 180.0f, {0.0f, 30.0f}},
        {12, table, kPi / 2.0f, {0.25f, 45.0f}},
        {12, nullptr, kPi / 2.0f, {0.0f, 30.0f}},
    };
    for (const SCase& c : cases) {
        sky->Setup(c.stage, c.table);
        EXPECT_NEAR(sky->yaw, c.yaw, 1e-5f) << c.stage;
        EXPECT_EQ(sky->skyValues[0], c.skyValues[0]) << c.stage;
        EXPECT_EQ(sky->skyValues[1], c.skyValues[1]) << c.stage;
        EXPECT_EQ(sky->nearClip, 128.0f);
        EXPECT_EQ(sky->farClip, 50000.0f);
        EXPECT_EQ(sky->camera.camera.eye.z, 0.0f);
        EXPECT_EQ(sky->camera.camera.target.z, 100.0f);
        EXPECT_FLOAT_EQ(sky->camera.camera.aspect, 16.0f / 9.0f);
    }
    table->Release();
}

TEST_F(StageSkyViewTest, TheSkyCameraFollowsTheViewCamera) {
    sky->Setup(0, nullptr);
    CGameCamera view = ViewCamera({300.0f, 50.0f, -20.0f, 1.0f});
    // Aspect and field of view are changed from what the view camera was built with, so the sky
    // camera can match them only by taking them over. Neither enters the view matrix, so the
    // matrices can still be compared.
    view.camera.aspect = 8.0f / 9.0f;
    view.camera.fieldOfView = 0.7f;
    sky->FollowCamera(view);
    const zuno::S_CAMERA& c = sky->camera.camera;
    EXPECT_EQ(c.eye.x, 300.0f);
    // The eye's z of -20 plus the 100 units to the target.
    EXPECT_EQ(c.target.z, 80.0f);
    EXPECT_EQ(c.fieldOfView, 0.7f);
    EXPECT_EQ(c.farClip, 50000.0f);
    EXPECT_FLOAT_EQ(c.aspect, 8.0f / 9.0f);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(c.view.m[r][k], view.camera.view.m[r][k]) << "rebuilt at the new eye";
}

TEST_F(StageSkyViewTest, AModelBeyondTheFarPlaneWidensItToTheScaledDiagonal) {
    // The sky's scale and height offset are read from the manager's first player view, so the
    // manager must exist before the draws.
    ASSERT_NE(CreateGameSystemManager(&heap), nullptr);
    CSceneEnvironmentController& player = GetGameSystemManager()->playerViews[0];
    player.skyScale = 2.0f;
    player.skyHeightOffset = 500.0f;
    sky->Setup(0, nullptr);
    sky->FollowCamera(ViewCamera({1000.0f, 200.0f, 3000.0f, 1.0f}));

    struct SCase {
        float extent;
        float far;
    };
    // A cube of half size e scaled by 2 has the diagonal 4 e sqrt(3).
    const SCase cases[] = {{20000.0f, 80000.0f * std::sqrt(3.0f)}, {100.0f, 50000.0f}};
    for (const SCase& c : cases) {
        zuno::CModelData* model = Load(QuadModel({0}, c.extent));
        ASSERT_NE(model, nullptr);
        DrawStageSky(sky, nullptr, scene, model, 0);
        EXPECT_NEAR(sky->drawCamera.camera.farClip, c.far, 1.0f) << c.extent;
        EXPECT_EQ(sky->drawCamera.camera.nearClip, 1024.0f);
        // The widening goes into drawCamera, so a large model drawn once does not change the far
        // plane for the next one: the small model comes second and still gets 50000.
        EXPECT_EQ(sky->camera.camera.farClip, 50000.0f) << "the sky camera itself keeps its far plane";
    }
    // Stage 0's sky is not turned: the model is scaled and stands at the eye, raised by the offset.
    EXPECT_FLOAT_EQ(sky->world.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(sky->world.m[3][0], 1000.0f);
    // The eye's 200 plus the offset of 500. The scale of 2 is not applied to the offset, which
    // would have given 1200.
    EXPECT_FLOAT_EQ(sky->world.m[3][1], 700.0f);
    EXPECT_FLOAT_EQ(sky->world.m[3][2], 3000.0f);
}

TEST_F(StageSkyViewTest, TheStagesYawTurnsTheModel) {
    zuno::CModelData* model = Load(QuadModel({0}, 10.0f));
    ASSERT_NE(model, nullptr);
    // Covers a turn in each direction. No system manager exists in this test, and the first row
    // then has length 1, so the model is not scaled.
    for (const std::int32_t stage : {12, 10}) {
        sky->Setup(stage, nullptr);
        DrawStageSky(sky, nullptr, scene, model, 0);
        // The model's +x axis turned by the yaw about +y.
        EXPECT_NEAR(sky->world.m[0][0], std::cos(sky->yaw), 1e-4f) << stage;
        EXPECT_NEAR(sky->world.m[0][1], 0.0f, 1e-6f) << stage;
        // For stage 10 the row is about (-0.07, 0, 0.998), from the cosine and negated sine of -94
        // degrees. A turn in the wrong direction would flip the sign of this component.
        EXPECT_NEAR(sky->world.m[0][2], -std::sin(sky->yaw), 1e-4f) << stage;
    }
    // A quarter turn takes +x to -z.
    sky->Setup(12, nullptr);
    DrawStageSky(sky, nullptr, scene, model, 0);
    EXPECT_NEAR(sky->world.m[0][2], -1.0f, 1e-4f);
}

TEST_F(StageSkyViewTest, AModelWhoseFirstGroupHoldsTwoEntriesIsNotDrawn) {
    // The extent is large enough that a drawn sky would have widened the far plane past 346000, so
    // the zeros below mean that the draw stopped before making a camera or a world matrix.
    zuno::CModelData* model = Load(QuadModel({0, 0}, 100000.0f));
    ASSERT_NE(model, nullptr);
    sky->Setup(0, nullptr);
    DrawStageSky(sky, nullptr, scene, model, 0);
    EXPECT_EQ(sky->drawCamera.camera.farClip, 0.0f) << "no draw camera was made";
    // A built world matrix would have 1 here.
    EXPECT_EQ(sky->world.m[3][3], 0.0f);
}

TEST_F(StageSkyViewTest, EulerQuaternionsOfOneAngle) {
    // A turn about one axis has the sine of half the angle on that axis and its cosine in w: for
    // pi / 2 both are about 0.7071. The fourth angle is stage 10's -94 degrees.
    for (const float angle : {0.0f, 0.5f, kPi / 2.0f, -1.6406095f, 3.0f}) {
        const float s = std::sin(angle / 2.0f);
        const float c = std::cos(angle / 2.0f);
        // The arguments are the angles about x, y and z in that order; here only y is turned.
        const zuno::S_VECTOR4 yaw = MakeEulerQuaternion(0.0f, angle, 0.0f);
        EXPECT_NEAR(yaw.x, 0.0f, 1e-6f);
        EXPECT_NEAR(yaw.y, s, 1e-5f) << angle;
        EXPECT_NEAR(yaw.z, 0.0f, 1e-6f);
        EXPECT_NEAR(yaw.w, c, 1e-5f) << angle;
        const zuno::S_VECTOR4 pitch = MakeEulerQuaternion(angle, 0.0f, 0.0f);
        EXPECT_NEAR(pitch.x, s, 1e-5f) << angle;
        EXPECT_NEAR(pitch.w, c, 1e-5f) << angle;
        const zuno::S_VECTOR4 roll = MakeEulerQuaternion(0.0f, 0.0f, angle);
        EXPECT_NEAR(roll.z, s, 1e-5f) << angle;
        EXPECT_NEAR(roll.w, c, 1e-5f) << angle;
    }
}

TEST_F(StageSkyViewTest, TheViewMatrixIsWrittenTransposedAndMarkedForUpload) {
    zuno::S_MATRIX44 matrix{};
    // Fills the matrix with 1 to 16, all different, so a matrix copied without transposing fails:
    // the 2 at row 0, column 1 must land at row 1, column 0.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) matrix.m[r][c] = static_cast<float>(4 * r + c + 1);
    zuno::S_SHADER_PARAMETER_ENTRY& entry = manager->drawTable->Entry(zuno::kDrawWorldView);
    // Clears the entry's dirty range and the table's dirty bits, so the marks checked below come
    // from this one upload.
    entry.dirtyFirst = 0;
    entry.dirtyLength = 0;
    manager->drawTable->dirty = 0;
    UploadViewMatrix(manager, matrix);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(manager->constantBuffers->mWV.m[r][c], matrix.m[c][r]) << r << c;
    EXPECT_NE(manager->drawTable->dirty & zuno::ShaderParamBit(zuno::kDrawWorldView), 0u);
    EXPECT_GE(entry.dirtyLength, 3);
}

// Opens a frame, since the log lines count draws in the current one, and places the two logging
// shaders in slots 3 and 4. Tests bind a mesh to a shader by giving its entry one of these slot
// numbers.
class StageMeshListTest : public StageSkyViewTest {
protected:
    void SetUp() override {
        StageSkyViewTest::SetUp();
        ASSERT_TRUE(device->BeginFrame(0, 0, 1.0f));
        scene->pass = 1;
        scene->shaderSlots[3] = &first;
        scene->shaderSlots[4] = &second;
    }

    void TearDown() override {
        // A drawn list leaves its last shader current, so that is ended first. The slots are then
        // emptied, so that the scene is released without pointers to shaders that are members of
        // this fixture.
        scene->EndCurrentShader();
        for (zuno::CShader*& slot : scene->shaderSlots) slot = nullptr;
        StageSkyViewTest::TearDown();
    }

    // The model's entries bound to the given shader slots.
    zuno::CModelData* Model(const std::vector<std::int16_t>& slots, const std::vector<std::uint8_t>& culls) {
        zuno::CModelData* model = Load(QuadModel(culls, 10.0f));
        if (model == nullptr) return nullptr;
        // There must be at least as many culls as slots, because each cull byte creates one entry
        // and this loop indexes the entries by slot.
        for (std::size_t e = 0; e < slots.size(); ++e) FirstGroup(model)->Entries()[e]->shaderSlot = slots[e];
        return model;
    }

    std::vector<std::string> log;
    std::size_t seenDraws = 0;
    CLoggingShader first{"A", &log, &seenDraws};
    CLoggingShader second{"B", &log, &seenDraws};
};

// The five meshes form the runs 3,3 then 4,4 then 3. A is begun twice, once per run, and is ended
// only when the next shader is due. B answers false to Begin, so it gets no pass and no End.
TEST_F(StageMeshListTest, ShadersChangeOnlyBetweenRunsAndARefusedShaderSkipsItsMeshes) {
    second.beginAnswer = false;
    zuno::CModelData* model = Model({3, 3, 4, 4, 3}, {0, 0, 0, 0, 0});
    ASSERT_NE(model, nullptr);
    device->SetCullMode(2);
    DrawMeshList(scene, FirstGroup(model), SStageMeshDrawParams{}, model);
    const std::vector<std::string> expected = {
        "A.Begin", "A.BeginPass 0", "A.Commit cull 2", "draw", "A.Commit cull 2", "draw", "A.EndPass",
        "A.EndPasses", "A.End", "B.Begin",
        // The second mesh of the refused shader is passed over without a second Begin.
        "A.Begin", "A.BeginPass 0", "A.Commit cull 2", "draw", "A.EndPass", "A.EndPasses"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(scene->currentShader, &first) << "the last shader stays current for the caller to end";
}

TEST_F(StageMeshListTest, PassesRunOverTheShadersMeshesOrEachMeshOverThePasses) {
    // With two passes and two meshes, the default order opens each pass once and draws both meshes
    // in it: two BeginPass lines and four draws.
    first.passes = 2;
    zuno::CModelData* model = Model({3, 3}, {0, 0});
    ASSERT_NE(model, nullptr);
    device->SetCullMode(2);
    DrawMeshList(scene, FirstGroup(model), SStageMeshDrawParams{}, model);
    const std::vector<std::string> passMajor = {
        "A.Begin",         "A.BeginPass 0", "A.Commit cull 2", "draw", "A.Commit cull 2", "draw", "A.EndPass",
        "A.BeginPass 1",   "A.Commit cull 2", "draw", "A.Commit cull 2", "draw", "A.EndPass", "A.EndPasses"};
    EXPECT_EQ(log, passMajor);

    log.clear();
    scene->EndCurrentShader();
    // Ending the shader wrote an A.End line, which must go so that the second sequence starts from
    // an empty log.
    log.clear();
    // Turns the loops inside out: each mesh now runs through both passes before the next mesh
    // starts, so the same four draws need four BeginPass lines.
    first.perObjectPasses = true;
    DrawMeshList(scene, FirstGroup(model), SStageMeshDrawParams{}, model);
    const std::vector<std::string> meshMajor = {
        "A.Begin",       "A.BeginPass 0", "A.Commit cull 2", "draw", "A.EndPass", "A.BeginPass 1",
        "A.Commit cull 2", "draw",        "A.EndPass",       "A.BeginPass 0", "A.Commit cull 2", "draw",
        "A.EndPass",     "A.BeginPass 1", "A.Commit cull 2", "draw", "A.EndPass", "A.EndPasses"};
    EXPECT_EQ(log, meshMajor);
}

TEST_F(StageMeshListTest, CullModesFollowTheMeshAndTwoSidedDrawingAndAreRestored) {
    // Cull bytes: 3 is the mesh's own mode, 0 and 7 keep the mode at entry.
    zuno::CModelData* model = Model({3, 3, 3}, {3, 0, 7});
    ASSERT_NE(model, nullptr);
    struct SCase {
        std::uint32_t drawFlags;
        std::uint32_t drawMode;
        std::vector<std::uint32_t> culls;
    };
    // The first two-sided flag acts in draw mode 0 and the second in draw mode 1. When the flag
    // matches the mode, all three meshes are drawn with mode 1, Direct3D's no culling, whatever
    // their cull byte. When it does not, the list is 3, 2, 2 as without flags.
    const SCase cases[] = {
        {0, 0, {3, 2, 2}},
        {SStageMeshDrawParams::kTwoSidedFirst, 0, {1, 1, 1}},
        {SStageMeshDrawParams::kTwoSidedFirst, 1, {3, 2, 2}},
        {SStageMeshDrawParams::kTwoSidedSecond, 1, {1, 1, 1}},
    };
    for (const SCase& c : cases) {
        log.clear();
        // Mode 2 is the mode at entry. It is set again for each case, so the check after the draw
        // tests this list's own restoring.
        device->SetCullMode(2);
        SStageMeshDrawParams params;
        params.drawFlags = c.drawFlags;
        params.drawMode = c.drawMode;
        DrawMeshList(scene, FirstGroup(model), params, model);
        std::vector<std::uint32_t> culls;
        for (const std::string& line : log) {
            // The prefix is 14 characters long, so the number starts at offset 14.
            if (line.rfind("A.Commit cull ", 0) == 0) culls.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(14))));
        }
        EXPECT_EQ(culls, c.culls) << c.drawFlags << " " << c.drawMode;
        EXPECT_EQ(device->GetCullMode(), 2u);
    }
}

TEST_F(StageMeshListTest, TheShaderEndCoordinatorsEndTheCurrentShader) {
    CShaderEndCoordinatorSet set;
    set.Initialize();
    for (int i = 0; i < CShaderEndCoordinatorSet::kCoordinatorCount; ++i) EXPECT_EQ(set.coordinators[i].index, i);
    zuno::CModelData* model = Model({3}, {0});
    ASSERT_NE(model, nullptr);
    DrawMeshList(scene, FirstGroup(model), SStageMeshDrawParams{}, model);
    // Drops the lines of the draw itself, so that only what the coordinators cause is compared.
    log.clear();
    set.coordinators[1].Execute(scene);
    EXPECT_EQ(log, std::vector<std::string>{"A.End"});
    EXPECT_EQ(scene->currentShader, nullptr);
    // The first coordinator left no current shader, so a second one must make no call; the log
    // keeps its single line.
    set.coordinators[2].Execute(scene);
    EXPECT_EQ(log.size(), 1u) << "nothing to end";
}

// The first coordinator gives its block back when it goes out of scope, the second through an
// explicit ReleaseMeshBlock. The heap's byte count is the measure in both cases.
TEST_F(StageSkyViewTest, AMeshCoordinatorFreesItsBlock) {
    class CCoordinator final : public CStageMeshCoordinator {
    public:
        void Execute(zuno::CScene*) override {}
    };
    const std::int64_t before = heap.BytesInUse();
    {
        CCoordinator coordinator;
        coordinator.allocator = &heap;
        coordinator.block = heap.Allocate(256, nullptr);
        coordinator.index = 0;
        ASSERT_NE(coordinator.block, nullptr);
        EXPECT_GT(heap.BytesInUse(), before);
    }
    EXPECT_EQ(heap.BytesInUse(), before);
    CCoordinator emptied;
    emptied.allocator = &heap;
    emptied.block = heap.Allocate(64, nullptr);
    emptied.index = 2;
    emptied.ReleaseMeshBlock();
    // The pointer is cleared as well as the memory freed, so the destructor that runs at the end
    // of the test has no block left to free.
    EXPECT_EQ(emptied.block, nullptr);
    EXPECT_EQ(emptied.index, -1);
    EXPECT_EQ(heap.BytesInUse(), before);
}

}  // namespace
