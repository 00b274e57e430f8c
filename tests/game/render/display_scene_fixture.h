// A display scene over a heap of its own, with a fake event-scene context, parameter rows and part tables:
// two characters (keys 3 and 5) whose body models 100 and 101 share the attached head model 300.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/memory_allocator.h"
#include "game/data/param_database.h"
#include "game/data/table_entry_lookup.h"
#include "game/render/model_display_scene.h"
#include "game/scene/event_scene_context.h"
#include "game/scene/presentation_motion_list_format.h"
#include "tools/content/display_part_table_writer.h"
#include "tools/content/param_file_writer.h"

class CDisplaySceneFixture {
public:
    static constexpr std::int64_t kHeap = 8 << 20;
    static constexpr std::int32_t kKeyA = 3;
    static constexpr std::int32_t kKeyB = 5;

    CDisplaySceneFixture() {
        heap.Setup(buffer.get(), kHeap, 16);
        // The parameter database's display rows: entry rows 3 and 5 (no character) wear model rows 0 and 1,
        // key 5's costume 1 is row 2; the stage-variant columns give key 3 row 0 (row 2 in column 22) and key
        // 5 row 1; model rows 0..2 are models 100..102 with their part and texture variants.
        std::vector<content::SParamValue> entries;
        for (const std::uint32_t key : {std::uint32_t{kKeyA}, std::uint32_t{kKeyB}}) {
            entries.push_back({1, key, 2, 47});
            entries.push_back({1, key, 16, key == kKeyA ? 0u : 1u});
        }
        entries.push_back({1, kKeyB, 18, 2});
        const std::uint32_t models[3][3] = {{100, 2, 1}, {101, 0, 0}, {102, 1, 3}};
        for (std::uint32_t row = 0; row < 3; ++row) {
            entries.push_back({5, row, 0, models[row][0]});
            entries.push_back({5, row, 6, models[row][1]});
            entries.push_back({5, row, 7, models[row][2]});
        }
        std::vector<content::SParamValue> stages;
        for (std::uint32_t column = 0; column < 23; ++column) {
            stages.push_back({4, kKeyA, 4 * column, column == 22 ? 2u : 0u});
            stages.push_back({4, kKeyB, 4 * column, 1});
        }
        for (const auto& [file, values] : {std::pair{12852u, entries}, std::pair{12862u, stages}}) {
            const std::vector<std::uint8_t> image = content::BuildParamFile(file, values);
            EXPECT_EQ(database->ParseFile(file, image.data(), static_cast<std::uint32_t>(image.size())), 1);
        }
        scene.database = database.get();
        for (std::uint16_t id : {100, 101, 102, 300}) {
            content::SDisplayPartTableRecord& record = Part(id);
            for (std::uint32_t i = 0; i < SDisplayPartTable::kColumnWords; ++i) {
                record.variants[i] = 0xFFu << i;
                record.add[i] = i == 0 ? 0u : 0x10000u << i;
                record.remove[i] = i == 0 ? 0u : 1u << i;
            }
        }
        ApplyPartTables();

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
        SetDisplayPartTables(nullptr);
    }

    // The part table record of a model, added when it has none.
    content::SDisplayPartTableRecord& Part(std::uint16_t id) {
        for (content::SDisplayPartTableRecord& record : partRecords)
            if (record.modelId == id) return record;
        partRecords.push_back({});
        partRecords.back().modelId = id;
        return partRecords.back();
    }
    // Writes the part records and reads them back as the tables the scene uses.
    void ApplyPartTables() {
        partImage = content::WriteDisplayPartTables(partRecords);
        ASSERT_EQ(partTables.Parse(partImage.data(), static_cast<std::uint32_t>(partImage.size())), 1);
        SetDisplayPartTables(&partTables);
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
    std::unique_ptr<CParamDatabase> database{new CParamDatabase()};
    std::vector<content::SDisplayPartTableRecord> partRecords;
    std::vector<std::uint8_t> partImage;
    CDisplayPartTables partTables;
    std::vector<std::uint8_t> modelTable;
    std::vector<std::uint8_t> attachments;
    CEventSceneContext context;
    CModelDisplayScene scene;
};
