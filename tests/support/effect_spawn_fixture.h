// Effect spawns without a graphics device: the effect manager's table 0 over resource slot 1 of the
// effect pools, whose effects are empty effect objects that never end by themselves. Row r of the table
// names the column the test gives it; the fixture detaches what is still there when it goes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/input_stream.h"
#include "engine/effect/effect_object.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/effect_resource_slot.h"
#include "tools/content/effect_file_writer.h"
#include "tools/content/effect_table_writer.h"

class CEffectSpawnFixture {
public:
    static constexpr std::uint16_t kSlot = 1;

    // False when an effect object could not be made. Rows past `rowColumns` do not exist.
    bool SetUp(CEffectManager* effectManager, CEffectInstancePool* effectPools, zuno::IMemoryAllocator* heap,
               const std::vector<std::uint16_t>& rowColumns, std::uint32_t columns) {
        manager = effectManager;
        pools = effectPools;
        const std::vector<std::uint8_t> file = content::EffectFileWriter().Build();
        for (std::uint32_t i = 0; i < columns; ++i) {
            zuno::CByteArrayInputStream stream;
            stream.SetData(file.data(), static_cast<std::uint32_t>(file.size()));
            zuno::CEffectObject* effect = zuno::CEffectObject::Load(&stream, heap, nullptr);
            if (effect == nullptr) return false;
            effects.push_back(effect);
        }
        info.resize(columns);
        for (SEffectInfo& record : info) record.flags = SEffectInfo::kFlagEndless;
        slots[kSlot].effectCount = columns;
        slots[kSlot].effects = effects.data();
        slots[kSlot].info = info.data();
        pools->resourceSlots = slots;

        std::vector<content::EffectTableRow> rows(rowColumns.size());
        for (std::size_t r = 0; r < rows.size(); ++r) rows[r].column = rowColumns[r];
        table = content::WriteEffectTable(rows);
        manager->tables[0].data = table.data();
        manager->tables[0].dataSize = static_cast<std::uint32_t>(table.size());
        manager->tables[0].PrepareRows();
        manager->tables[0].slot = kSlot;
        return true;
    }

    ~CEffectSpawnFixture() { Release(); }

    // Detaches the table and the slot and frees the effect objects; nothing the second time.
    void Release() {
        // The manager and the pools may have gone before the fixture.
        if (manager != nullptr && GetEffectManager() == manager) {
            manager->tables[0].data = nullptr;
            manager->tables[0].dataSize = 0;
            manager->tables[0].slot = CEffectTable::kNoSlot;
        }
        if (pools != nullptr && GetEffectInstancePool() == pools && pools->resourceSlots == slots)
            pools->resourceSlots = nullptr;
        slots[kSlot].effects = nullptr;
        slots[kSlot].info = nullptr;
        slots[kSlot].effectCount = 0;
        for (zuno::CEffectObject* effect : effects) effect->Release();
        effects.clear();
        manager = nullptr;
        pools = nullptr;
    }

    // The live instances of pool 0, the world pool table spawns of kinds 0 and 1 go to.
    std::vector<CEffectInstance*> LiveWorldEffects() const {
        std::vector<CEffectInstance*> live;
        const CEffectInstanceList& list = pools->lists[0];
        for (CEffectInstance* i = list.activeHead; i != nullptr && i != list.freeHead; i = i->next)
            live.push_back(i);
        return live;
    }

    CEffectManager* manager = nullptr;
    CEffectInstancePool* pools = nullptr;
    std::vector<zuno::CEffectObject*> effects;
    std::vector<SEffectInfo> info;
    CEffectResourceSlot slots[CEffectInstancePool::kSlotCount];
    std::vector<std::uint8_t> table;
};
