// A model draw manager with its instance pool and nothing else: units spawned while it lives take a pooled
// instance (no parts, no bone map: nothing is loaded for their models), so that what their code writes into
// the model's per-frame halves is kept, and the flip of its parity word moves them to the next frame.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "game/render/model_draw_manager.h"
#include "game/render/model_instance.h"

class CInstanceOnlyDrawManager {
public:
    explicit CInstanceOnlyDrawManager(zuno::IMemoryAllocator* heap) {
        manager = CreateModelDrawManager(heap);
        EXPECT_NE(manager, nullptr);
        if (manager == nullptr) return;
        EXPECT_EQ(manager->instancePool.Init(heap), 1);
        for (std::uint32_t i = 0; i < manager->instancePool.capacity; ++i)
            manager->instancePool.elements[i].parity = &manager->frameParity;
    }
    ~CInstanceOnlyDrawManager() { ReleaseModelDrawManager(); }
    CInstanceOnlyDrawManager(const CInstanceOnlyDrawManager&) = delete;
    CInstanceOnlyDrawManager& operator=(const CInstanceOnlyDrawManager&) = delete;

    void Flip() {
        if (manager != nullptr) manager->frameParity ^= 1u;
    }

    CModelDrawManager* manager = nullptr;
};
