// The sample stage drawn in the battle run: each player view's frame draws the visible map objects'
// sub-meshes layer by layer with the stage's material shaders and the sky model around its camera, and the
// wall between a view's camera and its unit fades.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "battle_play_fixture.h"
#include "engine/core/dx9_index_stream.h"
#include "engine/core/dx9_shader.h"
#include "engine/render/shader.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_program_entry.h"
#include "engine/scene/model_data.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_materials.h"
#include "game/stage/stage_object.h"
#include "game/stage/stage_object_lists.h"
#include "game/stage/stage_sky_view.h"
#include "tools/content/sample_stage.h"

namespace {

// A draw as the frame log keeps it: the index buffer and first index it read.
using DrawKey = std::pair<const void*, std::uint32_t>;

class BattleStageDrawRunTest : public CBattlePlayFixture {
protected:
    // What one view drew of the stage in the frame being rendered.
    struct SViewDraws {
        // The map objects' draws in order, each with the material kind its vertex program belongs to (-1:
        // none of the material set's).
        std::vector<std::pair<DrawKey, int>> mapObjects;
        std::int32_t skyDraws = 0;
    };

    // The battle on `views` views entered: the players' leaders are on the field, not yet playing.
    void EnterBattle(int views) {
        LoadBattle(views);
        if (HasFatalFailure()) return;
        ExpectSetUpPlayerSquads();
        if (HasFatalFailure()) return;
        EnterBattleState();
    }

    static CStageObject* Stage() { return GetStageManager()->stageObject; }

    // The follow camera of player p looking along `yaw` from `distance` behind its unit: the sample unit's
    // character data give the camera no distance of its own.
    static void AimFollowCamera(std::int32_t p, float yaw, float distance) {
        CCameraDirector* director = GetBattleManager()->cameraDirector;
        ASSERT_NE(director, nullptr);
        ASSERT_TRUE(director->HasPlayerCamera(p));
        director->ResetPlayerCameras(p, PlayerUnit(static_cast<std::uint32_t>(p)), 16.0f / 9.0f, nullptr);
        CFollowCamera& follow = director->GetPlayerCameraSet(p)->followCamera;
        for (float* copy : {follow.current, follow.smoothed, follow.target, follow.previousTarget}) {
            copy[CFollowCamera::kYaw] = yaw;
            copy[CFollowCamera::kDistance] = distance;
        }
    }

    // The draws of the frame rendered so far, sorted to the views by the viewport they drew into.
    static std::vector<SViewDraws> ViewDraws(std::int32_t views) {
        CStageObject* object = Stage();
        std::map<const void*, int> programKinds;
        CStageMaterialSet* set = object->context.materialSet;
        for (int kind = 0; kind < 256; ++kind) {
            const zuno::CShader* shader = set->GetTechnique(static_cast<std::uint8_t>(kind))->shader;
            if (shader == nullptr || shader->archive == nullptr) continue;
            for (std::uint32_t i = 0; i < shader->archive->Header().vertexProgramCount; ++i) {
                if (shader->vertexPrograms[i] == nullptr) continue;
                const auto* program = static_cast<const zuno::CDX9HLVertexShader*>(shader->vertexPrograms[i]->program);
                programKinds[program->GetD3DShader()] = kind;
            }
        }
        std::set<const void*> mapObjectBuffers;
        const CStageObjectLists* lists = object->context.objectLists;
        for (std::uint32_t s = 0; s < lists->modelCount; ++s) {
            const zuno::CModelData* model = lists->slots[s].model;
            if (model == nullptr || model->indexBuffers == nullptr) continue;
            for (std::uint32_t i = 0; i < model->indexBuffers->count; ++i)
                mapObjectBuffers.insert((*model->indexBuffers)[i].stream->GetBuffer());
        }
        std::set<const void*> skyBuffers;
        if (object->extraModel != nullptr && object->extraModel->indexBuffers != nullptr) {
            for (std::uint32_t i = 0; i < object->extraModel->indexBuffers->count; ++i)
                skyBuffers.insert((*object->extraModel->indexBuffers)[i].stream->GetBuffer());
        }
        std::vector<SViewDraws> out(static_cast<std::size_t>(views));
        const d3d9::CFrameLog& log = d3d9::GetCurrentFrameLog(zuno::CDX9GraphicsDevice::GetDevice()->GetD3DDevice());
        for (const d3d9::SDrawRecord& draw : log.Draws()) {
            if (draw.kind != d3d9::EDrawKind::IndexedPrimitive) continue;
            const d3d9::SBindingBlock& bindings = log.Bindings(draw);
            // Two views split the screen left and right.
            const std::int32_t view =
                views == 2 && draw.area.left >= GetGameSystemManager()->playerViews[1].viewport.x ? 1 : 0;
            SViewDraws& drawn = out[static_cast<std::size_t>(view)];
            if (skyBuffers.count(bindings.indices) != 0) ++drawn.skyDraws;
            if (mapObjectBuffers.count(bindings.indices) == 0) continue;
            const auto kind = programKinds.find(bindings.vertexShader);
            drawn.mapObjects.push_back({{bindings.indices, draw.startIndex}, kind != programKinds.end() ? kind->second : -1});
        }
        return out;
    }

    // The draws view v's queue asks for, in the order the material passes make them: layer 1 then 0 in
    // the first pass, then the plain layer, 2 and 3; each with its item's material kind.
    static std::vector<std::pair<DrawKey, int>> QueuedDraws(std::int32_t v) {
        const CStageMaterialQueue* queue = Stage()->views[v]->materialQueue;
        const StageRenderItem* items = queue->RenderItems();
        std::vector<std::pair<DrawKey, int>> out;
        for (std::int32_t layer : {1, 0, CStageMaterialSet::kPlainLayer, 2, 3}) {
            const std::int32_t end = layer + 1 < CStageMaterialQueue::kLayerCount ? queue->layerBoundaries[layer + 1]
                                                                                 : queue->renderItems.count;
            // A run of one material kind draws pass by pass, each pass all of the run's items.
            for (std::int32_t i = queue->layerBoundaries[layer]; i < end;) {
                const std::uint8_t kind = items[i].materialKind;
                std::int32_t runEnd = i + 1;
                while (runEnd < end && items[runEnd].materialKind == kind) ++runEnd;
                const zuno::CShader* shader = Stage()->context.materialSet->GetTechnique(kind)->shader;
                const std::uint32_t passes = shader != nullptr ? shader->archive->Header().passCount : 0;
                for (std::uint32_t pass = 0; pass < passes; ++pass) {
                    for (std::int32_t k = i; k < runEnd; ++k) {
                        const auto* submesh = static_cast<const zuno::S_SUBMESH*>(items[k].subMesh->mesh);
                        const zuno::S_INDEX_BUFFER& indices = (*items[k].subMesh->model->indexBuffers)[submesh->indexBufferIndex];
                        for (std::uint32_t r = 0; r < submesh->drawRangeCount; ++r) {
                            out.push_back({{indices.stream->GetBuffer(), submesh->DrawRanges()[r].firstIndex + indices.baseIndex},
                                           kind});
                        }
                    }
                }
                i = runEnd;
            }
        }
        return out;
    }

    // One frame whose render is looked at before the update kicks the next stage pass: the queues then
    // hold what the frame drew.
    template <class TLook>
    static void FrameLookingAtRender(TLook look) {
        CApplication& application = GetApplication();
        win32::AdvanceFakeClock(kFrameUnits);
        application.Render(nullptr, true);
        look();
        application.Update();
        application.Present();
    }

    static const CMapObject* MapObjectOfType(std::uint32_t type) {
        const CMapObjectTable* table = Stage()->context.mapObjectTable;
        for (std::uint32_t i = 0; i < table->objectCount; ++i)
            if (table->objects[i] != nullptr && table->objects[i]->GetTypeId() == type) return table->objects[i];
        return nullptr;
    }
};

TEST_F(BattleStageDrawRunTest, EachViewDrawsTheVisibleMapObjectsLayerByLayerAndTheSkyAroundItsCamera) {
    EnterBattle(2);
    if (HasFatalFailure()) return;
    // Away from the camera-zone object, whose line camera would take the view.
    MovePlayerUnit(0, 3000.0f, 3000.0f);
    MovePlayerUnit(1, 3000.0f, 2000.0f);
    if (HasFatalFailure()) return;
    PlayUntilItPlays();
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the stage draw run");
    GetBattleManager()->SetTwoViewMode(1, PlayerUnit(1));
    AimFollowCamera(0, 0.7853982f, 600.0f);
    AimFollowCamera(1, 2.3561945f, 600.0f);
    if (HasFatalFailure()) return;
    // The cameras settle behind their units in a few frames; from then on each view draws what its queue
    // holds.
    for (int frame = 0; frame < 20; ++frame) Frame();
    for (int frame = 0; frame < 10; ++frame) {
        SCOPED_TRACE(frame);
        FrameLookingAtRender([&] {
            const std::vector<SViewDraws> drawn = ViewDraws(2);
            for (std::int32_t v = 0; v < 2; ++v) {
                SCOPED_TRACE(v);
                const CStageMaterialQueue* queue = Stage()->views[v]->materialQueue;
                // Parts in view: items in both layers of the sample's material kinds, 'o' in layer 0 and 'e' in 1.
                EXPECT_GT(queue->instanceList.count, 0);
                EXPECT_GT(queue->layerBoundaries[1], queue->layerBoundaries[0]);
                EXPECT_GT(queue->layerBoundaries[2], queue->layerBoundaries[1]);
                for (std::int32_t i = 0; i < queue->renderItems.count; ++i) {
                    const StageRenderItem& item = queue->RenderItems()[i];
                    EXPECT_EQ(item.materialKind, (item.key >> StageRenderItem::kLayerShift) == 1 ? 'e' : 'o') << i;
                }
                // The view's part of the frame log: exactly those sub-meshes, layer 1 then layer 0, each drawn
                // with a program of its material kind's shader.
                EXPECT_EQ(drawn[v].mapObjects, QueuedDraws(v));
                // The sky model, drawn around the view's camera as the stage's update last saw it (a frame's
                // move behind).
                EXPECT_GT(drawn[v].skyDraws, 0);
                const CStageSkyView* sky = Stage()->extraDisplays[v];
                const zuno::S_CAMERA& camera = GetGameSystemManager()->playerViews[v].currentCamera.camera;
                EXPECT_NEAR(sky->world.m[3][0], camera.eye.x, 25.0f);
                EXPECT_NEAR(sky->world.m[3][2], camera.eye.z, 25.0f);
            }
        });
    }
}

// The occlusion fade is on while the view's eye stands in an area-2 cell: the owned base's gate cell east of
// the wall, from where the camera looks west along the wall's row at its unit.
TEST_F(BattleStageDrawRunTest, AUnitWalkingBehindTheSampleWallFadesTheWallsPartAndBackOutRestoresIt) {
    EnterBattle(1);
    if (HasFatalFailure()) return;
    using Sample = content::SSampleStage;
    // From the gate cell's eye (about (3650, 3575)) through the wall, 550 short of it and 300 past it; the
    // camera's distance keeps the eye in the gate cell.
    const float toWall[2] = {-0.9986f, 0.0526f};
    const auto standAt = [&](float along, float distance) {
        MovePlayerUnit(0, Sample::kBreakable[0] + along * toWall[0], Sample::kBreakable[1] + along * toWall[1]);
        if (HasFatalFailure()) return;
        AimFollowCamera(0, std::atan2(toWall[0], toWall[1]), distance);
    };
    standAt(-550.0f, 2386.0f);
    if (HasFatalFailure()) return;
    PlayUntilItPlays();
    if (HasFatalFailure()) return;
    CWatchdog watchdog("the wall fade run");
    const CMapObject* wall = MapObjectOfType(7);
    ASSERT_NE(wall, nullptr);
    // The fade is the stage pass's, which runs beside the frame's update: it is looked at once the next
    // frame's render has waited for that pass.
    const auto frameFade = [&] {
        float seen = 0.0f;
        FrameLookingAtRender([&] { seen = wall->parts[0].viewFade[0]; });
        return seen;
    };
    // In front of the wall the unit is seen: the wall stays whole.
    standAt(-550.0f, 2386.0f);
    if (HasFatalFailure()) return;
    for (int frame = 0; frame < 40; ++frame) ASSERT_EQ(frameFade(), 1.0f) << frame;
    const auto eyeCell = [] {
        const zuno::S_VECTOR4& eye = GetGameSystemManager()->playerViews[0].currentCamera.camera.eye;
        return std::pair<int, int>(static_cast<int>(eye.x / 500.0f), static_cast<int>(eye.z / 500.0f));
    };
    const std::pair<int, int> kGateCell(static_cast<int>(Sample::kBaseGateCells[0][0]),
                                        static_cast<int>(Sample::kBaseGateCells[0][1]));
    EXPECT_EQ(eyeCell(), kGateCell);

    // Behind it the wall's part fades, first to 0.62, then down to its floor, and stays there.
    standAt(300.0f, 3250.0f);
    if (HasFatalFailure()) return;
    std::vector<float> fades;
    float fade = 1.0f;
    for (int frame = 0; frame < 60; ++frame) {
        fade = frameFade();
        if (fade != 1.0f) fades.push_back(fade);
    }
    EXPECT_EQ(eyeCell(), kGateCell);
    ASSERT_FALSE(fades.empty()) << "the wall never faded";
    EXPECT_NEAR(fades.front(), 0.62f, 1e-5f);
    EXPECT_FLOAT_EQ(fade, 0.125f);
    EXPECT_TRUE(std::is_sorted(fades.rbegin(), fades.rend())) << "it only fades out";
    // The faded wall is still drawn.
    bool listed = false;
    FrameLookingAtRender([&] {
        const CStageMaterialQueue* queue = Stage()->views[0]->materialQueue;
        for (std::int32_t i = 0; i < queue->renderItems.count; ++i)
            listed = listed || queue->RenderItems()[i].drawRecord->partIndex == wall->instance->firstPart;
    });
    EXPECT_TRUE(listed);

    // Out in front again, it comes back whole.
    standAt(-550.0f, 2386.0f);
    if (HasFatalFailure()) return;
    for (int frame = 0; frame < 60 && fade != 1.0f; ++frame) fade = frameFade();
    EXPECT_EQ(fade, 1.0f);
}

}  // namespace
