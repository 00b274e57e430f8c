// A display scene over a heap of its own, with a fake event-scene context and display-model tables: two
// characters (keys 3 and 5) whose body models 100 and 101 share the attached head model 300.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "game/data/table_entry_lookup.h"
#include "game/render/model_display_scene.h"
#include "game/scene/event_scene_context.h"
#include "game/scene/presentation_motion_list_format.h"

class CDisplaySceneFixture {
public:
    static constexpr std::int64_t kHeap = 8 << 20;
    static constexpr std::int32_t kKeyA = 3;
    static constexpr std::int32_t kKeyB = 5;

    CDisplaySceneFixture() {
        heap.Setup(buffer.get(), kHeap, 16);
        characters.resize(8);
        for (SDisplayCharacterRow& row : characters) {
            for (std::int16_t& column : row.columns) column = -1;
            row.costumeRow = -1;
            row.groupRow = -1;
        }
        characters[kKeyA].columns[0] = 0;
        characters[kKeyB].columns[0] = 1;
        characters[kKeyB].columns[SDisplayCharacterRow::kFirstCostumeColumn + 1] = 2;
        characters[kKeyA].costumeRow = 0;
        costumes.resize(1);
        for (std::int32_t v = 0; v < SDisplayCostumeRow::kVariants; ++v)
            costumes[0].modelRows[v] = static_cast<std::int16_t>(v == 22 ? 2 : 0);
        models = {{100, 1, 2}, {101, 0, 0}, {102, 3, 1}};
        partTables.resize(400);
        groups.resize(400);
        for (SDisplayGroupRow& group : groups) group = {0, 0, -1};
        for (std::uint32_t id : {100u, 101u, 102u, 300u}) {
            for (std::int32_t i = 0; i < SDisplayPartTable::kColumnWords; ++i) {
                partTables[id].variants[i] = 0xFFu << i;
                partTables[id].add[i] = i == 0 ? 0u : 0x10000u << i;
                partTables[id].remove[i] = i == 0 ? 0u : 1u << i;
            }
        }
        tables.characters = characters.data();
        tables.characterCount = static_cast<std::uint32_t>(characters.size());
        tables.costumes = costumes.data();
        tables.costumeCount = 1;
        tables.models = models.data();
        tables.modelCount = static_cast<std::uint32_t>(models.size());
        tables.partTables = partTables.data();
        tables.partTableCount = static_cast<std::uint32_t>(partTables.size());
        tables.groups = groups.data();
        tables.groupCount = static_cast<std::uint32_t>(groups.size());
        SetDisplayModelTables(&tables);

        // Motion list: models 100, 101, 102 and the head 300 (which has a part table), each body with the
        // head on bone 7.
        AddModelRecord(100, 0, 0, 1.25f, 1.6f);
        AddModelRecord(101, 0, 0, 1.0f, 1.7f);
        AddModelRecord(102, 0, 0, 1.0f, 1.7f);
        AddModelRecord(300, 0, 0, 1.0f, 0.0f);
        AddAttachment(100, 7, 300, 0, 643, 2);
        AddAttachment(101, 7, 300, 0, 643, 2);
        AddAttachment(102, 7, 300, 0, 643, 2);
        context.motionModels = modelTable.data();
        context.motionModelsSize = static_cast<std::uint32_t>(modelTable.size());
        context.motionAttachments = attachments.data();
        context.motionAttachmentCount = static_cast<std::uint32_t>(attachments.size() / 12);
        for (std::int32_t i = 0; i < 2; ++i) {
            SPresentationMotionSet& set = context.motionSets[i];
            set.key = i == 0 ? kKeyA : kKeyB;
            // Body motion m variant v lasts (10 + m) frames at 10 per second; expressions 20 frames.
            for (std::int32_t m = 0; m < SPresentationMotionSet::kBodyMotions; ++m)
                for (std::int32_t v = 0; v < SPresentationMotionSet::kBodyVariants; ++v)
                    set.body[m][v] = {static_cast<std::uint32_t>(10 + m), 10.0f};
            for (std::int32_t e = 0; e < SPresentationMotionSet::kExpressions; ++e)
                for (std::int32_t v = 0; v < SPresentationMotionSet::kExpressionVariants; ++v)
                    set.expressions[e][v] = {20, 10.0f};
        }
        scene.context = &context;
    }
    ~CDisplaySceneFixture() {
        scene.Release();
        SetDisplayModelTables(nullptr);
    }

    void AddModelRecord(std::uint16_t id, std::uint16_t add, std::uint16_t remove, float speed,
                        float height) {
        if (modelTable.empty()) modelTable.resize(kKeyedTableHeadSize);
        std::uint8_t record[24] = {};
        std::memcpy(record + SMotionModelRecordLayout::kModelId, &id, 2);
        std::memcpy(record + SMotionModelRecordLayout::kAddColumn, &add, 2);
        std::memcpy(record + SMotionModelRecordLayout::kRemoveColumn, &remove, 2);
        std::memcpy(record + SMotionModelRecordLayout::kSpeed, &speed, 4);
        std::memcpy(record + SMotionModelRecordLayout::kCameraHeight, &height, 4);
        modelTable.insert(modelTable.end(), record, record + 24);
        const auto count = static_cast<std::uint32_t>((modelTable.size() - kKeyedTableHeadSize) / 24);
        std::memcpy(modelTable.data(), &count, 4);
    }
    void AddAttachment(std::uint16_t id, std::uint16_t bone1, std::uint16_t model1, std::uint16_t bone2,
                       std::uint16_t model2, std::uint16_t priority) {
        const std::uint16_t fields[6] = {id, bone1, model1, bone2, model2, priority};
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(fields);
        attachments.insert(attachments.end(), bytes, bytes + 12);
    }

    // Cast entries for both characters, their masks, and both loaded into slots 0 (left) and 1 (right).
    void LoadBoth() {
        ASSERT_TRUE(scene.Initialize(&heap));
        scene.AddCastEntry(kKeyA, 11);
        scene.AddCastEntry(kKeyB, 12);
        scene.ComputeCastPartMasks();
        ASSERT_TRUE(scene.LoadSlot(0, kKeyA, 0, {-2.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}));
        ASSERT_TRUE(scene.LoadSlot(1, kKeyB, 1, {2.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}));
    }
    // Frames of step seconds.
    void RunFrames(float seconds, float step = 1.0f / 60.0f) {
        for (float t = 0.0f; t < seconds - 1e-6f; t += step) scene.Update(step);
    }
    void Talk(float level) {
        context.voiceBusy[1] = 1;
        context.voiceLevels[1] = level;
    }

    std::unique_ptr<std::uint8_t[]> buffer{new std::uint8_t[kHeap]};
    zuno::CMemoryAllocator heap;
    std::vector<SDisplayCharacterRow> characters;
    std::vector<SDisplayCostumeRow> costumes;
    std::vector<SDisplayModelEntry> models;
    std::vector<SDisplayPartTable> partTables;
    std::vector<SDisplayGroupRow> groups;
    SDisplayModelTables tables;
    std::vector<std::uint8_t> modelTable;
    std::vector<std::uint8_t> attachments;
    CEventSceneContext context;
    CModelDisplayScene scene;
};
