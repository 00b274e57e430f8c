// A stage's gimmick system for the gimmick benchmarks: the game's pools, a stage manager whose map-object
// table lists objects the rig owns (each with four parts and its own part matrices), the gimmick manager on a
// counting heap, and the controllers of an event table written by the content writer.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "app/application.h"
#include "bench/support/counting_heap.h"
#include "bench/support/game_rig.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_path_table.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object_lists_format.h"
#include "tests/support/map_object_test_table.h"
#include "tools/content/gimmick_path_writer.h"
#include "tools/content/gimmick_table_writer.h"

// An object at the origin with four identity parts, its part matrices in a buffer of its own.
class CGimmickBenchObject final : public CMapObject {
public:
    static constexpr std::uint32_t kParts = 4;
    // The base class's node, definition, part and matrix pointers are aimed at arrays inside this
    // same object, so it has to stay at one address for as long as it is used.
    explicit CGimmickBenchObject(std::uint8_t kind) : CMapObject(std::uint16_t{0}) {
        // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, which makes this the identity.
        for (int i = 0; i < 16; ++i) instance->worldMatrix[i] = (i % 5) == 0 ? 1.0f : 0.0f;
        nodeBytes[SStageNodeLayout::kGimmick] = kind;
        node = nodeBytes.data();
        for (std::uint32_t p = 0; p < kParts; ++p)
            for (int k = 0; k < 16; ++k) {
                const float v = (k % 5) == 0 ? 1.0f : 0.0f;
                // Definitions are raw bytes addressed by layout offsets, so the float is copied in
                // rather than stored through a cast pointer. For p = 2, k = 5 the 1.0 lands 20
                // bytes into the third definition's matrix.
                std::memcpy(definitions.data() + p * SStageMeshLayout::kBytes + SStageMeshLayout::kMatrix + 4 * k, &v, 4);
            }
        partDefs = definitions.data();
        parts = partRecords.data();
        instance->partCount = kParts;
        // The bound is inclusive: four parts get five matrices, 80 floats, and the last write is
        // matrices[79].
        for (std::uint32_t i = 0; i <= kParts; ++i)
            for (int k = 0; k < 16; ++k) matrices[16 * i + k] = (k % 5) == 0 ? 1.0f : 0.0f;
        partMatrices = matrices.data();
    }
    std::array<std::uint8_t, SStageNodeLayout::kBytes> nodeBytes = {};
    std::array<std::uint8_t, kParts * SStageMeshLayout::kBytes> definitions = {};
    std::array<MapObjectPart, kParts> partRecords = {};
    std::array<float, 16 * (kParts + 1)> matrices = {};
};

// Start builds the gimmick system from the pools up and Stop takes it down. The rig owns the
// objects, table bytes and heap buffer that the system is handed pointers to, so it must outlive
// their use.
class CGimmickRig {
public:
    static constexpr std::int64_t kHeapBytes = 32 << 20;

    // Objects of the given gimmick kinds, each with its controller; paths when given.
    bool Start(const std::vector<content::GimmickKindBlock>& kinds, const std::vector<std::uint8_t>& objectKinds,
               const std::vector<content::GimmickPath>& paths = {}) {
        const zuno::S_SYSTEM_DESC description = {0, 5, 0, 1, 0, 0, nullptr};
        if (!pools.Start(description)) return false;
        GetApplication().frameRateMode = CApplication::kFrameRate60;
        heap.Setup(buffer.get(), kHeapBytes, 64);
        SetStageManager(&stage);
        // Both allocators are the counting heap, so requests made during set-up are already in its
        // count; a loop is checked by the difference across it.
        manager = CGimmickEventManager::Create(&heap, &heap);
        if (manager == nullptr) return false;
        // The bytes are kept in a member because the manager is given a pointer to them, not the
        // vector.
        table = content::WriteGimmickTable(kinds);
        if (manager->TakeEventTable(table.data(), static_cast<std::uint32_t>(table.size()), false) != 1) return false;
        if (!paths.empty()) {
            pathImage = content::WriteGimmickPaths(paths);
            if (CGimmickPathTable::CreateFrom(&heap, pathImage.data(), static_cast<std::uint32_t>(pathImage.size()),
                                              false) == nullptr)
                return false;
        }
        std::vector<CMapObject*> list;
        for (const std::uint8_t kind : objectKinds) {
            // Each object has its own allocation, so growth of the vector moves only the owning
            // pointers and the raw ones in the list stay valid.
            objects.push_back(std::make_unique<CGimmickBenchObject>(kind));
            list.push_back(objects.back().get());
        }
        stage.mapObjects = CreateTestMapObjectTable(&heap, list);
        if (stage.mapObjects == nullptr) return false;
        for (std::uint32_t i = 0; i < list.size(); ++i) {
            // The index passed is the object's position in the list that the map-object table was
            // made from.
            if (manager->AddController(list[i], i) != 1) return false;
            list[i]->SetDisplayState(0);
        }
        return manager->GetControllerCount() == list.size();
    }

    // The manager, path table and map-object table go while the objects and heap buffer still
    // exist; the pools go last.
    void Stop() {
        CGimmickEventManager::Destroy();
        CGimmickPathTable::Destroy();
        ReleaseTestMapObjectTable(stage.mapObjects);
        stage.mapObjects = nullptr;
        SetStageManager(nullptr);
        objects.clear();
        pools.Stop();
    }

    CGimmickEventManager* manager = nullptr;
    CCountingHeap heap;

private:
    CGamePools pools;
    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeapBytes]};
    CStageManager stage;
    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> pathImage;
    std::vector<std::unique_ptr<CGimmickBenchObject>> objects;
};
